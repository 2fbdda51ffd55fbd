#include "slots/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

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
    if (platform::make_folder(dir, ec)) return;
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

// Whether `age` is at most `days` days. The settings allow more days than the
// clock counts (about 106 000): those hold every age.
bool within_days(Clock::duration age, int days) {
    const std::chrono::hours limit = std::chrono::hours(24) * days;
    return limit >= std::chrono::duration_cast<std::chrono::hours>(Clock::duration::max()) ||
           age <= limit;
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
        if (is_plain_name(text)) return text;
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
    std::vector<bool> keep(times.size(), false);
    // The newest snapshot of each day, and of each month, in their windows.
    std::map<int, std::size_t> newest_of_day, newest_of_month;
    const int this_month = local_month_index(now);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto age = now - times[i];
        if (age <= hours(r.all_hours)) {
            keep[i] = true;  // a clock set back puts snapshots in the future: kept too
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
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(s) + std::chrono::nanoseconds(number(20, 9))));
}

std::vector<Snapshot> list_snapshots(const LauncherValues& v, std::string_view slot) {
    std::vector<Snapshot> out;
    if (!is_plain_name(slot)) return out;
    for (std::string& id : folder_names(history_of(v, slot)))
        if (const auto t = parse_time_name(id)) out.push_back({std::move(id), *t});
    std::sort(out.begin(), out.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.kept > b.kept; });
    return out;
}

fs::path snapshot_folder(const LauncherValues& v, std::string_view slot, std::string_view id) {
    require_plain_name(slot, "a save", "the saves folder");
    if (!parse_time_name(id))
        throw std::invalid_argument("\"" + printable_name(id) + "\" names no snapshot");
    return history_of(v, slot) / path_from_utf8(id);
}

namespace {

// The room the history leaves to the saves; throws saying so when it is not there.
void require_history_room(const LauncherValues& v) {
    const std::uint64_t free = platform::free_space(v.Launcher_save_dir);
    if (free < history_reserve_bytes)
        throw std::runtime_error("the disk holding the saves has only " + megabytes(free) +
                                 " free, and the history leaves the last " +
                                 megabytes(history_reserve_bytes) + " to the saves");
}

// Moves `old_folder` into the history of `slot`; throws, leaving it where it
// is, when it cannot.
std::string move_into_history(const LauncherValues& v, const std::string& slot,
                              const fs::path& old_folder, Clock::time_point now) {
    require_history_room(v);
    const fs::path dir = history_of(v, slot);
    ensure_folder(history_root(v));
    ensure_folder(dir);
    for (int i = 0; i < name_tries; ++i) {
        const std::string id = time_name(now + std::chrono::nanoseconds(i));
        if (platform::rename_no_replace(old_folder, dir / path_from_utf8(id))) {
            trace("the save before this one is kept in the history (" + id + ")");
            return id;
        }
    }
    throw std::runtime_error("no free snapshot name in " + dir.string());
}

}  // namespace

Kept keep_snapshot(const LauncherValues& v, const std::string& slot, const fs::path& old_folder,
                   Clock::time_point now) {
    try {
        return {move_into_history(v, slot, old_folder, now), ""};
    } catch (const std::exception& e) {
        remove_quietly(old_folder);
        Kept out{std::nullopt,
                 "The save was made, but the one before it could not be kept in the "
                 "history of \"" +
                     slot + "\": " + e.what() +
                     ". Free some disk space to keep the history going."};
        trace(out.problem);
        return out;
    }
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
            const fs::path old = platform::exchange_folder(built, target);
            try {
                kept = move_into_history(v, slot, old, now);
            } catch (const std::exception&) {
                remove_quietly(platform::exchange_folder(old, target));
                throw;
            }
        } else if (!platform::publish_new_folder(built, target)) {
            throw std::runtime_error(target.string() + " appeared while the snapshot was copied");
        }
    } catch (const std::exception& e) {
        remove_quietly(built);
        throw std::runtime_error("cannot restore the snapshot " + id + " of \"" + slot +
                                 "\", which was left as it was: " + e.what());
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
    if (!platform::folder_entry_exists(v.Launcher_save_dir, slot)) return;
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
    if (!platform::folder_entry_exists(v.Launcher_save_dir, slot)) return false;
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
    if (!platform::folder_entry_exists(v.Launcher_save_dir, name) || live_held_by(v, name))
        return std::nullopt;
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
    require_plain_name(slot, "a save", "the saves folder");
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
        if (!is_plain_name(target))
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
    std::vector<std::string> removed;
    const fs::path trash = trash_root(v);
    for (const std::string& id : folder_names(trash)) {
        const auto t = parse_time_name(id);
        if (!t || within_days(now - *t, days)) continue;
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
    require_plain_name(from, "a save", "the saves folder");
    require_plain_name(to, "a save", "the saves folder");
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
