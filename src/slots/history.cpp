#include "slots/history.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/refusal.h"
#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

// Counts in units of 1024 x 1024 bytes: 1,572,864 gives "1.5 MB".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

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

// Plain folder entries of `dir`, none when it is missing or not a real folder.
std::vector<std::string> folder_names(const fs::path& dir) {
    if (kind_at(dir) != Kind::folder) return {};
    try {
        return platform::list_folders(dir);
    } catch (const std::exception&) {
        // A folder that cannot be listed counts as empty, so pruning the history or emptying the
        // trash then deletes nothing.
        return {};
    }
}

fs::path history_root(const LauncherValues& v) {
    return v.var_launcher_path / history_folder_name;
}

// Where the snapshots of `slot` are kept.
fs::path history_of(const LauncherValues& v, std::string_view slot) {
    return history_root(v) / path_from_utf8(slot);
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
    const std::optional<std::string> id = rename_to_free_time_name(old_folder, dir, now);
    if (!id) throw std::runtime_error("no free snapshot name in " + dir.string());
    platform::flush_folder(dir);
    platform::flush_folder(old_folder.parent_path());
    trace("the save before this one is kept in the history (" + *id + ")");
    return *id;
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
    platform::remove_quietly(record);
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

// Returns only the ids really deleted. A snapshot that cannot be deleted is traced and stays, so
// the next pruning considers it again.
std::vector<std::string> prune_history(const LauncherValues& v, std::string_view slot,
                                       const Retention& retention, Clock::time_point now) {
    const std::vector<Snapshot> snapshots = list_snapshots(v, slot);
    std::vector<Clock::time_point> times;
    for (const Snapshot& s : snapshots) times.push_back(s.kept);
    const std::vector<bool> keep = retained(times, retention, now);
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        // `keep` has the order of `snapshots`, since `times` was filled from it one for one.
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
                if (!old.empty()) platform::remove_quietly(platform::exchange_folder(old, target));
                drop_park_record(record);
                throw;
            }
            drop_park_record(record);
        } else if (!platform::publish_new_folder(built, target)) {
            throw std::runtime_error(target.string() + " appeared while the snapshot was copied");
        }
    } catch (const std::exception& e) {
        platform::remove_quietly(built);
        rethrow_in_context(e, "cannot restore the snapshot " + id + " of \"" + slot +
                                  "\", which was left as it was: ");
    }
    trace("snapshot " + id + " restored into (" + slot + ")");
    return kept;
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
    for (const Snapshot& s : list_snapshots(v, from))
        rename_to_free_time_name(src / path_from_utf8(s.id), dst, s.kept);
    std::error_code ec;
    fs::rename(src / sync_record_file_name, dst / sync_record_file_name, ec);
    if (ec) fs::remove(dst / sync_record_file_name, ec);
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
        platform::remove_quietly(record);
        throw;
    }
    // Its snapshots and its marker follow. The folder keeps its new name even
    // when they cannot, and the record stays for start-up to try again.
    move_history(v, from, to);
    rename_in_marker(slot_folder(v, to), to);
    platform::remove_quietly(record);
    platform::crash_point("rename record removed");
}

}  // namespace marrowick
