#include "slots/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "base/refusal.h"
#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "slots/home_id.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

constexpr char synced_file[] = "synced";
// In a history folder on its way to the trash, and in a trash entry.
constexpr char erased_slot[] = "slot";
constexpr char name_file[] = "name";
constexpr char restore_to_file[] = "restore-to";
constexpr int name_tries = 1000;

// Creates the folder when missing; refuses anything else lying there, a link
// above all: the history must never be written through one.
void ensure_folder(const fs::path& dir) {
    std::error_code ec;
    if (platform::make_folder(dir, ec)) {
        platform::flush_folder(dir.parent_path());
        return;
    }
    if (ec) throw fs::filesystem_error("cannot create the folder", dir, ec);
    if (kind_at(dir) != Kind::folder)
        throw std::runtime_error(dir.string() +
                                 " is not a folder (a link or a file lies there); the launcher "
                                 "will not write through it");
}

void remove_quietly(const fs::path& p) {
    try {
        platform::remove_tree(p);
    } catch (const std::exception&) {
        // Under a temporary name: start-up removes what is left.
    }
}

// Whether `d` is at most `limit`. The settings allow more days than the clock
// counts (about 106 000): those hold every duration.
bool at_most(Clock::duration d, std::chrono::hours limit) {
    return limit >= std::chrono::duration_cast<std::chrono::hours>(Clock::duration::max()) ||
           d <= limit;
}

// Whether `age` is at most `days` days.
bool within_days(Clock::duration age, int days) {
    return at_most(age, std::chrono::hours(24) * days);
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

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// Plain folder entries of `dir`, none when it is missing or not a real folder.
std::vector<std::string> folder_names(const fs::path& dir) {
    if (kind_at(dir) != Kind::folder) return {};
    try {
        return platform::list_folders(dir);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> read_name_file(const fs::path& file) {
    try {
        std::string text = platform::read_regular_file(file, false);
        if (is_slot_name(text)) return text;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Moves `dir` into the trash under the first free name from `now` on.
std::string move_into_trash(const LauncherValues& v, const fs::path& dir, Clock::time_point now) {
    const fs::path trash = trash_root(v);
    ensure_folder(trash);
    for (int i = 0; i < name_tries; ++i) {
        const std::string id = time_name(now + std::chrono::nanoseconds(i));
        if (platform::rename_no_replace(dir, trash / path_from_utf8(id))) {
            platform::flush_folder(trash);
            platform::flush_folder(dir.parent_path());
            return id;
        }
    }
    throw std::runtime_error("no free name in the trash " + trash.string());
}

struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
};

void add_folder(Fnv& fnv, const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (!platform::is_temporary_name(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path p = dir / path_from_utf8(name);
        const std::string rel = prefix + name;
        const Kind kind = kind_at(p);
        if (kind == Kind::folder) {
            fnv.add("d");
            fnv.add(rel);
            fnv.add(std::string_view("\0", 1));
            add_folder(fnv, p, rel + "/");
        } else if (platform::entry_info(p).kind == platform::EntryKind::file) {
            const std::string content = platform::read_regular_file(p, false);
            fnv.add("f");
            fnv.add(rel);
            fnv.add(std::string_view("\0", 1));
            fnv.add(std::to_string(content.size()));
            fnv.add(std::string_view("\0", 1));
            fnv.add(content);
        } else {
            fnv.add("o");
            fnv.add(rel);
            fnv.add(std::string_view("\0", 1));
        }
    }
}

// Written beside and renamed over, not flushed: after a power cut an old or
// missing record only makes start-up keep both folders, the safe side.
void write_unflushed(const fs::path& file, const std::string& text) {
    const fs::path tmp = platform::temporary_path(file.parent_path(), "file");
    std::error_code ec;
    platform::NewFile out = platform::NewFile::create(tmp, 0644, ec);
    if (!out) throw fs::filesystem_error("cannot write", file, ec);
    ec = out.write(text);
    const std::error_code closed = out.close();
    if (!ec) ec = closed;
    if (!ec) fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw fs::filesystem_error("cannot write", file, ec);
    }
}

int local_day(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

int local_month_index(Clock::time_point t) {
    const std::tm tm = platform::local_time(Clock::to_time_t(t));
    return (tm.tm_year + 1900) * 12 + tm.tm_mon;
}

// Where the snapshots of `slot` are kept.
fs::path history_of(const LauncherValues& v, std::string_view slot) {
    return history_root(v) / path_from_utf8(slot);
}

}  // namespace

fs::path history_root(const LauncherValues& v) {
    return v.var_launcher_path / history_folder_name;
}

fs::path trash_root(const LauncherValues& v) {
    return v.var_launcher_path / trash_folder_name;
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

std::vector<Snapshot> list_snapshots(const LauncherValues& v, std::string_view slot) {
    std::vector<Snapshot> out;
    if (!is_slot_name(slot)) return out;
    for (std::string& id : folder_names(history_of(v, slot)))
        if (const auto t = parse_time_name(id)) out.push_back({std::move(id), *t});
    std::sort(out.begin(), out.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.kept > b.kept; });
    return out;
}

fs::path snapshot_folder(const LauncherValues& v, std::string_view slot, std::string_view id) {
    require_slot_name(slot);
    if (!parse_time_name(id))
        throw std::invalid_argument("\"" + printable_name(id) + "\" names no snapshot");
    return history_of(v, slot) / path_from_utf8(id);
}

namespace {

// The room the history leaves to the saves; throws saying so when it is not there.
void require_history_room(const LauncherValues& v) {
    const std::uint64_t free = platform::free_space(v.Launcher_save_dir);
    if (free < history_reserve_bytes)
        throw Refusal("Not enough room",
                      "the disk holding the saves has only " + megabytes(free) +
                          " free, and the history leaves the last " +
                          megabytes(history_reserve_bytes) + " to the saves",
                      "Free some room on that disk, then try again.");
}

// The history of `slot`, made when missing; throws when it is no folder of
// its own (a link) or the disk cannot hold another snapshot.
fs::path history_ready(const LauncherValues& v, const std::string& slot) {
    require_history_room(v);
    const fs::path dir = history_of(v, slot);
    ensure_folder(history_root(v));
    ensure_folder(dir);
    return dir;
}

// Moves `old_folder` into the history of `slot` (made when missing), flushed
// before it counts as done; throws, leaving it where it is, when it cannot.
// A rename takes no room: callers check it before they change anything.
std::string move_into_history(const LauncherValues& v, const std::string& slot,
                              const fs::path& old_folder, Clock::time_point now) {
    const fs::path dir = history_of(v, slot);
    ensure_folder(history_root(v));
    ensure_folder(dir);
    for (int i = 0; i < name_tries; ++i) {
        const std::string id = time_name(now + std::chrono::nanoseconds(i));
        if (platform::rename_no_replace(old_folder, dir / path_from_utf8(id))) {
            platform::flush_folder(dir);
            platform::flush_folder(old_folder.parent_path());
            trace("the save before this one is kept in the history (" + id + ")");
            return id;
        }
    }
    throw std::runtime_error("no free snapshot name in " + dir.string());
}

// A slot's former content, once an exchange has put the new one in its
// place, waits under a temporary name in the saves folder until it reaches
// the history; start-up deletes every temporary entry there. So a record,
// written and flushed before the exchange, names that content by its identity
// on the disk and the time it is kept as: should a crash come between, start-up
// finishes the move instead of deleting it.
constexpr char park_kind[] = "park";

struct ParkRecord {
    std::string slot;
    Clock::time_point kept;
    std::uint64_t device = 0, inode = 0;
};

fs::path write_park_record(const LauncherValues& v, const std::string& slot,
                           Clock::time_point now) {
    const platform::EntryInfo old = platform::entry_info(slot_folder(v, slot));
    if (old.kind != platform::EntryKind::folder || (old.device == 0 && old.inode == 0))
        throw std::runtime_error("cannot tell the folder of the save \"" + slot +
                                 "\" from another on its disk");
    const fs::path record = platform::temporary_path(v.Launcher_save_dir, park_kind);
    platform::write_file_beside(record, slot + "\n" + time_name(now) + "\n" +
                                            std::to_string(old.device) + " " +
                                            std::to_string(old.inode) + "\n");
    return record;
}

// The lines of a record the launcher wrote; fewer than `count` when it was
// cut short or is not one.
std::vector<std::string> record_lines(const fs::path& file, std::size_t count) {
    const std::string text = platform::read_regular_file(file, false);
    std::vector<std::string> lines;
    for (std::size_t at = 0; lines.size() < count;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::optional<ParkRecord> read_park_record(const fs::path& file) {
    std::vector<std::string> lines;
    try {
        lines = record_lines(file, 3);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (lines.size() < 3) return std::nullopt;
    ParkRecord r;
    r.slot = lines[0];
    const auto kept = parse_time_name(lines[1]);
    unsigned long long device = 0, inode = 0;
    if (!is_slot_name(r.slot) || !kept ||
        std::sscanf(lines[2].c_str(), "%llu %llu", &device, &inode) != 2)
        return std::nullopt;
    r.kept = *kept;
    r.device = device;
    r.inode = inode;
    return r;
}

void drop_park_record(const fs::path& record) {
    remove_quietly(record);
    platform::crash_point("park record removed");
}

std::string history_problem(const std::string& slot, const std::string& why) {
    std::string problem =
        "The save was made, but the one before it could not be kept in the "
        "history of \"" +
        slot + "\": " + why + ". Free some disk space to keep the history going.";
    trace(problem);
    return problem;
}

}  // namespace

Kept keep_snapshot(const LauncherValues& v, const std::string& slot, const fs::path& built,
                   Clock::time_point now) {
    const fs::path target = slot_folder(v, slot);
    fs::path record;
    try {
        history_ready(v, slot);
        record = write_park_record(v, slot, now);
    } catch (const std::exception& e) {
        // No room to keep it: the save is made all the same, and the player told.
        platform::replace_folder(built, target);
        return {std::nullopt, history_problem(slot, e.what())};
    }
    fs::path old;
    try {
        old = platform::exchange_folder(built, target);
    } catch (const std::exception&) {
        drop_park_record(record);
        throw;
    }
    try {
        Kept kept{move_into_history(v, slot, old, now), ""};
        drop_park_record(record);
        return kept;
    } catch (const std::exception& e) {
        // Parked with its record, for the next start-up to try again.
        return {std::nullopt, history_problem(slot, e.what())};
    }
}

namespace {

constexpr char rename_kind[] = "rename";

// What a rename cut short after its folder moved still owes, by its record:
// the history's move and the marker's name. False when it cannot be done yet.
bool finish_rename(const LauncherValues& v, const fs::path& record) {
    try {
        const std::vector<std::string> lines = record_lines(record, 2);
        if (lines.size() == 2) {
            const std::string& from = lines[0];
            const std::string& to = lines[1];
            if (is_slot_name(from) && is_slot_name(to) && !slot_exists(v.Launcher_save_dir, from) &&
                slot_exists(v.Launcher_save_dir, to)) {
                move_history(v, from, to);
                name_in_marker(slot_folder(v, to), to);
                trace("finished renaming the save " + from + " to " + to);
            }
        }
    } catch (const std::exception& e) {
        trace(std::string("cannot finish renaming a save: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> salvage_saves_folder(const LauncherValues& v) {
    const fs::path& saves = v.Launcher_save_dir;
    std::vector<std::string> left;
    std::error_code ec;
    if (kind_at(saves) != Kind::folder) return left;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(saves, ec))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names) {
        if (platform::is_temporary_name(name) && platform::temporary_kind(name) == rename_kind &&
            !finish_rename(v, saves / path_from_utf8(name)))
            left.push_back(name);  // for the next start
        if (!platform::is_temporary_name(name) || platform::temporary_kind(name) != park_kind)
            continue;
        const fs::path record = saves / path_from_utf8(name);
        const std::optional<ParkRecord> r = read_park_record(record);
        std::optional<std::string> parked;
        if (r)
            for (const std::string& other : names) {
                const platform::EntryInfo info =
                    platform::entry_info(saves / path_from_utf8(other));
                if (platform::is_temporary_name(other) &&
                    info.kind == platform::EntryKind::folder && info.device == r->device &&
                    info.inode == r->inode)
                    parked = other;
            }
        if (parked) {
            try {
                const std::string id =
                    move_into_history(v, r->slot, saves / path_from_utf8(*parked), r->kept);
                trace("a save cut short kept what the save (" + r->slot +
                      ") held before it in the history (" + id + ")");
            } catch (const std::exception& e) {
                trace(std::string("cannot keep in the history what a save cut short left: ") +
                      e.what());
                left.push_back(*parked);
                left.push_back(name);
                continue;
            }
        }
        drop_park_record(record);
    }
    return left;
}

std::vector<std::string> prune_history(const LauncherValues& v, std::string_view slot,
                                       const Retention& retention, Clock::time_point now) {
    const std::vector<Snapshot> snapshots = list_snapshots(v, slot);
    std::vector<Clock::time_point> times;
    for (const Snapshot& s : snapshots) times.push_back(s.kept);
    const std::vector<bool> keep = retained(times, retention, now);
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        if (keep[i]) continue;
        try {
            platform::delete_folder(history_of(v, slot) / path_from_utf8(snapshots[i].id));
            removed.push_back(snapshots[i].id);
        } catch (const std::exception& e) {
            trace(std::string("cannot delete an old snapshot: ") + e.what());
        }
    }
    return removed;
}

std::optional<std::string> restore_snapshot(const LauncherValues& v, const std::string& slot,
                                            const std::string& id, Clock::time_point now) {
    const fs::path source = snapshot_folder(v, slot, id);
    if (kind_at(source) != Kind::folder)
        throw std::runtime_error("the snapshot " + source.string() + " does not exist");
    const fs::path target = slot_folder(v, slot);
    const Kind target_kind = kind_at(target);
    if (target_kind == Kind::other)
        throw std::runtime_error("the slot " + target.string() +
                                 " is not a folder (a link or a file lies there); nothing was "
                                 "restored");
    fs::create_directories(v.Launcher_save_dir);
    const fs::path built = platform::temporary_path(v.Launcher_save_dir, "new");
    std::optional<std::string> kept;
    try {
        // The content the restore replaces is the save's newest: without room
        // to keep it in the history, nothing is restored.
        if (target_kind == Kind::folder) require_history_room(v);
        // Links, not copies: neither side is ever written in place.
        tree_copy(source, built, {.flush = true, .link_files = true});
        name_in_marker(built, slot);
        if (target_kind == Kind::folder) {
            const fs::path record = write_park_record(v, slot, now);
            fs::path old;
            try {
                old = platform::exchange_folder(built, target);
                kept = move_into_history(v, slot, old, now);
            } catch (const std::exception&) {
                if (!old.empty()) remove_quietly(platform::exchange_folder(old, target));
                drop_park_record(record);
                throw;
            }
            drop_park_record(record);
        } else if (!platform::publish_new_folder(built, target)) {
            throw std::runtime_error(target.string() + " appeared while the snapshot was copied");
        }
    } catch (const std::exception& e) {
        remove_quietly(built);
        rethrow_in_context(e, "cannot restore the snapshot " + id + " of \"" + slot +
                                  "\", which was left as it was: ");
    }
    trace("snapshot " + id + " restored into (" + slot + ")");
    return kept;
}

std::uint64_t folder_fingerprint(const fs::path& folder) {
    Fnv fnv;
    add_folder(fnv, folder, "");
    return fnv.h;
}

void record_sync(const LauncherValues& v, std::string_view slot) {
    if (!slot_exists(v.Launcher_save_dir, slot)) return;
    const fs::path dir = history_of(v, slot);
    try {
        const std::uint64_t fp = folder_fingerprint(slot_folder(v, slot));
        ensure_folder(history_root(v));
        ensure_folder(dir);
        char text[32];
        std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(fp));
        write_unflushed(dir / synced_file, text);
    } catch (const std::exception& e) {
        // Without a record, start-up keeps both the slot and the live folder.
        std::error_code ec;
        if (kind_at(history_root(v)) == Kind::folder && kind_at(dir) == Kind::folder)
            fs::remove(dir / synced_file, ec);
        trace(std::string("cannot record what the save holds now: ") + e.what());
    }
}

bool unchanged_since_sync(const LauncherValues& v, std::string_view slot) {
    if (!slot_exists(v.Launcher_save_dir, slot)) return false;
    try {
        const std::string text =
            platform::read_regular_file(history_of(v, slot) / synced_file, false);
        unsigned long long fp = 0;
        if (std::sscanf(text.c_str(), "%16llx", &fp) != 1) return false;
        return fp == folder_fingerprint(slot_folder(v, slot));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> recover_live_progress(const LauncherValues& v, Clock::time_point now,
                                                 std::string* problem) {
    const fs::path& live = v.save_appdata_local;
    if (kind_at(live) != Kind::folder || kind_at(live / marker_file_name) == Kind::none)
        return std::nullopt;
    std::string name;
    try {
        name = read_marker(live);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!slot_exists(v.Launcher_save_dir, name) || live_held_by(v, name)) return std::nullopt;
    // Progress on a live folder another home swapped in is that home's.
    if (const std::optional<MarkerHome> other = live_home_elsewhere(v)) {
        trace_live_elsewhere(*other);
        return std::nullopt;
    }
    if (!unchanged_since_sync(v, name)) {
        trace("the save (" + name +
              ") is not as the launcher last left it: the live save folder is not copied into it");
        return std::nullopt;
    }
    trace("progress written while the launcher was not watching goes into the save (" + name + ")");
    const CopyBack result = copy_back(v, now);
    if (problem) *problem = result.history_problem;
    if (!result.saved) return std::nullopt;
    return name;
}

bool live_kept_in_history(const LauncherValues& v) {
    if (kind_at(v.save_appdata_local / marker_file_name) == Kind::none) return false;
    std::string name;
    try {
        name = read_marker(v.save_appdata_local);
    } catch (const std::exception&) {
        return false;
    }
    const std::vector<Snapshot> snapshots = list_snapshots(v, name);
    for (std::size_t i = 0; i < snapshots.size() && i < 3; ++i)
        if (live_held_in(v, history_of(v, name) / path_from_utf8(snapshots[i].id))) return true;
    return false;
}

std::string erase_to_trash(const LauncherValues& v, const std::string& slot,
                           Clock::time_point now) {
    require_slot_name(slot);
    const fs::path folder = slot_folder(v, slot);
    if (kind_at(folder) != Kind::folder)
        throw std::runtime_error("cannot erase " + folder.string() +
                                 ": it is not a folder (a link to one is not followed)");
    const fs::path root = history_root(v);
    ensure_folder(root);
    const fs::path history = root / path_from_utf8(slot);
    ensure_folder(history);
    ensure_folder(trash_root(v));
    platform::write_file_beside(history / name_file, slot);
    // The one step that erases: the slot joins its history, which then goes
    // to the trash whole. Start-up finishes a move cut between the two.
    if (!platform::rename_no_replace(folder, history / erased_slot))
        throw std::runtime_error("cannot erase " + folder.string() + ": " +
                                 (history / erased_slot).string() + " is in the way");
    platform::flush_folder(v.Launcher_save_dir);
    try {
        const std::string id = move_into_trash(v, history, now);
        trace("the save " + slot + " went to the trash (" + id + ")");
        return id;
    } catch (const std::exception&) {
        // Back where it was: an erase that did not reach the trash did nothing.
        platform::rename_no_replace(history / erased_slot, folder);
        throw;
    }
}

std::vector<TrashEntry> list_trash(const LauncherValues& v) {
    std::vector<TrashEntry> out;
    const fs::path trash = trash_root(v);
    for (std::string& id : folder_names(trash)) {
        const auto t = parse_time_name(id);
        if (!t || kind_at(trash / path_from_utf8(id) / erased_slot) != Kind::folder) continue;
        const auto name = read_name_file(trash / path_from_utf8(id) / name_file);
        if (!name) continue;
        out.push_back({std::move(id), *name, *t});
    }
    std::sort(out.begin(), out.end(),
              [](const TrashEntry& a, const TrashEntry& b) { return a.erased > b.erased; });
    return out;
}

fs::path trash_slot_folder(const LauncherValues& v, std::string_view id) {
    if (!parse_time_name(id))
        throw std::invalid_argument("\"" + printable_name(id) + "\" names nothing in the trash");
    return trash_root(v) / path_from_utf8(id) / erased_slot;
}

std::string restore_from_trash(const LauncherValues& v, const std::string& id) {
    const fs::path source = trash_slot_folder(v, id);
    const fs::path entry = source.parent_path();
    const auto name = read_name_file(entry / name_file);
    if (kind_at(source) != Kind::folder || !name)
        throw std::runtime_error("the trash holds no erased save " + entry.string());
    const fs::path root = history_root(v);
    ensure_folder(root);
    fs::create_directories(v.Launcher_save_dir);
    for (int n = 1; n < name_tries; ++n) {
        const std::string target = n == 1 ? *name : *name + " (" + std::to_string(n) + ")";
        if (!is_slot_name(target))
            throw std::runtime_error("no free name to restore \"" + *name + "\" under");
        if (kind_at(slot_folder(v, target)) != Kind::none ||
            kind_at(root / path_from_utf8(target)) != Kind::none)
            continue;
        platform::write_file_beside(entry / restore_to_file, target);
        name_in_marker(source, target);
        if (!platform::rename_no_replace(source, slot_folder(v, target))) continue;
        platform::flush_folder(v.Launcher_save_dir);
        // Its history follows; start-up finishes this should it be cut here.
        if (platform::rename_no_replace(entry, root / path_from_utf8(target))) {
            platform::flush_folder(root);
            std::error_code ec;
            fs::remove(root / path_from_utf8(target) / name_file, ec);
            fs::remove(root / path_from_utf8(target) / restore_to_file, ec);
        } else {
            trace("the history of the restored save stays in " + entry.string());
        }
        trace("the save " + target + " came back from the trash");
        return target;
    }
    throw std::runtime_error("no free name to restore \"" + *name + "\" under");
}

void delete_from_trash(const LauncherValues& v, const std::string& id) {
    const fs::path entry = trash_slot_folder(v, id).parent_path();
    if (kind_at(entry) != Kind::folder)
        throw std::runtime_error("the trash holds no erased save " + entry.string());
    // Gone in one rename: a crash leaves a temporary that start-up removes.
    platform::delete_folder(entry);
    trace("deleted for good from the trash: " + entry.string());
}

std::vector<std::string> empty_trash(const LauncherValues& v) {
    std::vector<std::string> removed;
    for (const TrashEntry& e : list_trash(v)) {
        delete_from_trash(v, e.id);
        removed.push_back(e.id);
    }
    return removed;
}

std::vector<std::string> empty_old_trash(const LauncherValues& v, int days, Clock::time_point now) {
    // Ages count to the newest save or erase the launcher kept, not to the
    // clock: time that passes unused, or a clock set ahead, empties nothing
    // until saves are kept at that time.
    std::optional<Clock::time_point> newest;
    auto seen = [&](Clock::time_point t) {
        if (!newest || t > *newest) newest = t;
    };
    for (const std::string& slot : folder_names(history_root(v)))
        for (const Snapshot& s : list_snapshots(v, slot)) seen(s.kept);
    const fs::path trash = trash_root(v);
    std::vector<std::pair<std::string, Clock::time_point>> entries;
    for (const std::string& id : folder_names(trash)) {
        const auto t = parse_time_name(id);
        if (!t) continue;
        // An erase made while the clock was set back has an old name, but the
        // history it took along says when the slot was last saved.
        Clock::time_point erased = *t;
        for (const std::string& inner : folder_names(trash / path_from_utf8(id)))
            if (const auto kept = parse_time_name(inner)) erased = std::max(erased, *kept);
        seen(erased);
        entries.emplace_back(id, erased);
    }
    if (newest && *newest > now) {
        trace("the clock is behind the newest save or erase: nothing is emptied from the trash");
        return {};
    }
    std::vector<std::string> removed;
    for (const auto& [id, erased] : entries) {
        if (within_days(*newest - erased, days)) continue;
        try {
            platform::delete_folder(trash / path_from_utf8(id));
            trace("emptied from the trash: " + (trash / path_from_utf8(id)).string());
            removed.push_back(id);
        } catch (const std::exception& e) {
            trace(std::string("cannot empty the trash: ") + e.what());
        }
    }
    return removed;
}

void move_history(const LauncherValues& v, const std::string& from, const std::string& to) {
    require_slot_name(from);
    require_slot_name(to);
    const fs::path root = history_root(v);
    const fs::path src = root / path_from_utf8(from);
    const fs::path dst = root / path_from_utf8(to);
    if (kind_at(src) != Kind::folder) return;
    if (platform::rename_no_replace(src, dst)) {
        platform::flush_folder(root);
        return;
    }
    if (kind_at(dst) != Kind::folder)
        throw std::runtime_error("cannot move the history of \"" + from + "\" to " + dst.string() +
                                 ": something else lies there");
    // A history of an earlier save of that name: both are kept, side by side.
    for (const Snapshot& s : list_snapshots(v, from)) {
        for (int i = 0; i < name_tries; ++i)
            if (platform::rename_no_replace(
                    src / path_from_utf8(s.id),
                    dst / path_from_utf8(time_name(s.kept + std::chrono::nanoseconds(i)))))
                break;
    }
    std::error_code ec;
    fs::rename(src / synced_file, dst / synced_file, ec);
    if (ec) fs::remove(dst / synced_file, ec);
    platform::flush_folder(dst);
    platform::delete_folder(src);
}

void rename_slot(const LauncherValues& v, const std::string& from, const std::string& to) {
    require_slot_name(from);
    require_plain_name(to, "a save", "the saves folder");
    const fs::path record = platform::temporary_path(v.Launcher_save_dir, rename_kind);
    platform::write_file_beside(record, from + "\n" + to + "\n");
    try {
        platform::move_folder(slot_folder(v, from), slot_folder(v, to));
    } catch (const std::exception&) {
        remove_quietly(record);
        throw;
    }
    // Its snapshots and its marker follow. The folder keeps its new name even
    // when they cannot, and the record stays for start-up to try again.
    move_history(v, from, to);
    rename_in_marker(slot_folder(v, to), to);
    remove_quietly(record);
    platform::crash_point("rename record removed");
}

std::vector<std::string> repair_history_and_trash(const LauncherValues& v, Clock::time_point now) {
    std::vector<std::string> done;
    auto clean = [&](const fs::path& dir) {
        try {
            for (const fs::path& p : platform::clean_temporaries(dir))
                done.push_back("cleaned after an interrupted operation: " + p.string());
        } catch (const std::exception& e) {
            trace(std::string("cannot clean after an interrupted operation: ") + e.what());
        }
    };
    const fs::path root = history_root(v);
    const fs::path trash = trash_root(v);
    clean(root);
    clean(trash);
    for (const std::string& slot : folder_names(root)) {
        const fs::path history = root / path_from_utf8(slot);
        clean(history);
        if (kind_at(history / erased_slot) != Kind::folder) continue;
        clean(history / erased_slot);
        try {
            const std::string id = move_into_trash(v, history, now);
            done.push_back("finished erasing the save " + slot + " into the trash (" + id + ")");
        } catch (const std::exception& e) {
            trace(std::string("cannot finish erasing a save: ") + e.what());
        }
    }
    for (const std::string& id : folder_names(trash)) {
        const fs::path entry = trash / path_from_utf8(id);
        clean(entry);
        // A restore cut while it renamed the slot's marker leaves its temporary there.
        clean(entry / erased_slot);
        if (kind_at(entry / erased_slot) != Kind::none) continue;
        const auto target = read_name_file(entry / restore_to_file);
        if (!target || kind_at(slot_folder(v, *target)) != Kind::folder) continue;
        try {
            if (platform::rename_no_replace(entry, root / path_from_utf8(*target)))
                done.push_back("finished restoring the history of the save " + *target);
        } catch (const std::exception& e) {
            trace(std::string("cannot finish restoring a save: ") + e.what());
        }
    }
    for (const std::string& line : done) trace(line);
    return done;
}

}  // namespace marrowick
