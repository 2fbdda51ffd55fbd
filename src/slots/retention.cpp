#include "slots/retention.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// Whether `d` is at most `limit`. The settings allow more days than the clock
// counts (about 106 000): those hold every duration.
bool at_most(Clock::duration d, std::chrono::hours limit) {
    return limit >= std::chrono::duration_cast<std::chrono::hours>(Clock::duration::max()) ||
           d <= limit;
}

// How long a step ahead of the clock is doubted: a clock set far ahead is most
// often seen and put right the same day, and the snapshots kept meanwhile then
// lie ahead of it.
constexpr std::chrono::hours clock_doubted{24};
// The longest absence pruned at once: past it, a start looks more like a clock
// set a year ahead than like a player back after a few months.
constexpr std::chrono::hours long_absence = std::chrono::hours(24) * 92;

// Whether ages counted to `now` can be trusted, over times sorted oldest first.
// A time after `now` means the clock went back since it was taken: counted to
// that clock, every age is too short or too long, and nothing is removed until
// the clock is past it again. A step longer than the windows from one snapshot
// to the next, taken less than a day ago, is a long absence or a clock set far
// ahead: the older ones are kept whole for that day, so a clock put right
// within it finds them all. So is a `now` more than three months past the
// newest: nothing is removed until a snapshot taken since is a day old. A
// shorter time without a snapshot is an absence and prunes as one.
bool clock_agrees(const std::vector<Clock::time_point>& sorted, const Retention& r,
                  Clock::time_point now) {
    if (sorted.empty()) return true;
    if (sorted.back() > now) return false;
    // At least a day: shorter settings keep little by choice, not by the clock.
    const std::chrono::hours windows = std::max(
        clock_doubted, std::chrono::hours(r.all_hours) + std::chrono::hours(24) * r.daily_days);
    if (!at_most(now - sorted.back(), std::max(windows, long_absence))) return false;
    for (std::size_t i = sorted.size() - 1; i > 0 && now - sorted[i] < clock_doubted; --i)
        if (!at_most(sorted[i] - sorted[i - 1], windows)) return false;
    return true;
}

int local_day(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

int local_month_index(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    return (tm.tm_year + 1900) * 12 + tm.tm_mon;
}

}  // namespace

bool within_days(Clock::duration age, int days) {
    return at_most(age, std::chrono::hours(24) * days);
}

std::vector<bool> retained(const std::vector<Clock::time_point>& times, const Retention& r,
                           Clock::time_point now) {
    using std::chrono::hours;
    std::vector<Clock::time_point> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    if (!clock_agrees(sorted, r, now)) return std::vector<bool>(times.size(), true);
    std::vector<bool> keep(times.size(), false);
    // The newest is the save before the slot's own, the one a player who
    // regrets the last save wants back: kept whatever the settings say.
    if (!times.empty())
        keep[std::size_t(std::max_element(times.begin(), times.end()) - times.begin())] = true;
    // The newest snapshot of each day, and of each month, in their windows.
    std::map<int, std::size_t> newest_of_day, newest_of_month;
    const int this_month = local_month_index(now);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto age = now - times[i];
        if (age <= hours(r.all_hours)) {
            keep[i] = true;
        } else if (within_days(age, r.daily_days)) {
            auto [it, fresh] = newest_of_day.emplace(local_day(times[i]), i);
            if (!fresh && times[i] > times[it->second]) it->second = i;
        } else if (!r.monthly_months ||
                   this_month - local_month_index(times[i]) < *r.monthly_months) {
            auto [it, fresh] = newest_of_month.emplace(local_month_index(times[i]), i);
            if (!fresh && times[i] > times[it->second]) it->second = i;
        }
    }
    for (const auto& [day, i] : newest_of_day) keep[i] = true;
    for (const auto& [month, i] : newest_of_month) keep[i] = true;
    return keep;
}

std::string time_name(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
    const std::time_t s = std::time_t(std::chrono::floor<std::chrono::seconds>(ns).count());
    const long frac = long((ns - std::chrono::floor<std::chrono::seconds>(ns)).count());
    const std::tm tm = platform::utc_time(s);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d.%09ldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return text;
}

std::optional<Clock::time_point> parse_time_name(std::string_view name) {
    static constexpr std::string_view shape = "0000-00-00T00-00-00.000000000Z";
    if (name.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == '0' ? !digit : name[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t len) {
        long n = 0;
        for (std::size_t i = at; i < at + len; ++i) n = n * 10 + (name[i] - '0');
        return n;
    };
    std::tm tm{};
    tm.tm_year = int(number(0, 4)) - 1900;
    tm.tm_mon = int(number(5, 2)) - 1;
    tm.tm_mday = int(number(8, 2));
    tm.tm_hour = int(number(11, 2));
    tm.tm_min = int(number(14, 2));
    tm.tm_sec = int(number(17, 2));
    const std::tm asked = tm;
    const std::time_t s = platform::time_from_utc(tm);
    // A date that does not exist (a 31st of February) is no name of ours.
    if (tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon || tm.tm_hour != asked.tm_hour ||
        tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec)
        return std::nullopt;
    // Nor a time the clock cannot count (before 1678 or after 2262 with
    // nanoseconds), nor one the system cannot convert (Windows stops at 3000):
    // what comes back then names another time.
    const auto limit = std::chrono::floor<std::chrono::seconds>(Clock::duration::max()).count();
    if (s >= limit || s <= -limit) return std::nullopt;
    const Clock::time_point t(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(s) + std::chrono::nanoseconds(number(20, 9))));
    if (time_name(t) != name) return std::nullopt;
    return t;
}

std::optional<std::string> rename_to_free_time_name(const fs::path& from, const fs::path& dir,
                                                    Clock::time_point t) {
    for (int i = 0; i < 1000; ++i) {
        std::string id = time_name(t + std::chrono::nanoseconds(i));
        if (platform::rename_no_replace(from, dir / platform::path_from_utf8(id))) return id;
    }
    return std::nullopt;
}

}  // namespace marrowick
