#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowick {

using Clock = std::chrono::system_clock;

// How long snapshots are kept: every one of the last `all_hours`, then the
// newest of each day for `daily_days`, then the newest of each month for
// `monthly_months` months counting this one (forever when unset). Days and months are those of
// the local calendar. The newest snapshot is always kept, and nothing is
// removed while the clock looks wrong: behind a snapshot already kept, more
// than three months past the newest, or less than a day past a step longer
// than `all_hours` and `daily_days` together from one snapshot to the next.
struct Retention {
    int all_hours = 24;
    int daily_days = 30;
    std::optional<int> monthly_months;
};

// Which of `times` the retention keeps at `now`, in the same order.
std::vector<bool> retained(const std::vector<Clock::time_point>& times, const Retention& retention,
                           Clock::time_point now);

// A snapshot's or a trash entry's name: the UTC time it was taken, to the
// nanosecond, "2026-12-15T05-19-06.123456789Z" (a plain name that sorts by time).
std::string time_name(Clock::time_point t);
std::optional<Clock::time_point> parse_time_name(std::string_view name);

// Whether `age` is at most `days` days; the settings allow more days than the
// clock counts, and those hold every duration.
bool within_days(Clock::duration age, int days);

// Renames `from` into `dir` under the first time name from `t` on that is
// free there, a nanosecond later at each try, a thousand at most; the name
// taken, or nothing when every one was. Not flushed. Throws as the rename does.
std::optional<std::string> rename_to_free_time_name(const std::filesystem::path& from,
                                                    const std::filesystem::path& dir,
                                                    Clock::time_point t);

}  // namespace marrowick
