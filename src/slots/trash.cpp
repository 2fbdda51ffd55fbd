/*
 * Erases slots by renaming them into a trash folder, restores them from there, and deletes trash
 * entries for good. An entry is the slot's whole history folder under a time name, with the slot
 * itself inside as "slot" and its name in the file "name". Erasing and restoring each take two
 * renames, and where the "slot" folder lies between them tells how far the work got.
 * repair_history_and_trash reads that state and carries out the second rename, so the small files
 * must be written before the renames they describe.
 */
#include "slots/trash.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

// In a history folder on its way to the trash, and in a trash entry.
constexpr char erased_slot[] = "slot";
constexpr char name_file[] = "name";
// Holds the name a restore chose. It is written before the slot leaves the entry, so
// repair_history_and_trash can still send the history after it.
constexpr char restore_to_file[] = "restore-to";
// How many names "<name> (2)", "(3)"... a restore tries.
constexpr int name_tries = 1000;

// A missing file, an unreadable one and a text that is no slot name all give nullopt, so callers
// build paths only from names that passed is_slot_name. The text is tested as it stands, without
// trimming.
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
    const std::optional<std::string> id = rename_to_free_time_name(dir, trash, now);
    if (!id) throw std::runtime_error("no free name in the trash " + trash.string());
    // The rename changed two folders, the trash that gained the entry and the parent that lost it,
    // so both are flushed.
    platform::flush_folder(trash);
    platform::flush_folder(dir.parent_path());
    return *id;
}

}  // namespace

fs::path trash_root(const LauncherValues& v) {
    return v.var_launcher_path / trash_folder_name;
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
    // A slot that has no history yet gets an empty folder here, because this folder is what
    // becomes the trash entry.
    ensure_folder(history);
    ensure_folder(trash_root(v));
    // The entry will be named after a time only, so the slot's name must be stored before the
    // move; list_trash skips an entry whose name it cannot read.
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
        // Folders without a time name, without a "slot" folder or without a readable name are left
        // out. An entry whose restore stopped after the slot had moved is therefore not offered
        // again.
        const auto t = parse_time_name(id);
        if (!t || kind_at(trash / path_from_utf8(id) / erased_slot) != Kind::folder) continue;
        const auto name = read_name_file(trash / path_from_utf8(id) / name_file);
        if (!name) continue;
        // The id is moved from here, so the paths built from it must come earlier.
        out.push_back({std::move(id), *name, *t});
    }
    std::sort(out.begin(), out.end(),
              [](const TrashEntry& a, const TrashEntry& b) { return a.erased > b.erased; });
    return out;
}

// Checks only the form of the id, before it becomes part of a path. Whether such an entry exists
// is left to the caller.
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
        // For the name "save" this tries "save", then "save (2)", "save (3)" and so on.
        const std::string target = n == 1 ? *name : *name + " (" + std::to_string(n) + ")";
        // The suffix can turn a good name into one is_slot_name refuses, which ends the search.
        if (!is_slot_name(target))
            throw std::runtime_error("no free name to restore \"" + *name + "\" under");
        // The slot and its history must both be free under one name. If "save" has no slot but
        // still has a history folder, the restore moves on to "save (2)", so the two histories do
        // not collide.
        if (kind_at(slot_folder(v, target)) != Kind::none ||
            kind_at(root / path_from_utf8(target)) != Kind::none)
            continue;
        platform::write_file_beside(entry / restore_to_file, target);
        // Done while the slot is still in the trash, so it arrives with a marker that already
        // names it. Each further name tried rewrites both this and the restore-to file.
        name_in_marker(source, target);
        // False means the name was taken after the check above, so the next one is tried.
        if (!platform::rename_no_replace(source, slot_folder(v, target))) continue;
        platform::flush_folder(v.Launcher_save_dir);
        // Its history follows; start-up finishes this should it be cut here.
        if (platform::rename_no_replace(entry, root / path_from_utf8(target))) {
            platform::flush_folder(root);
            std::error_code ec;
            // Both files serve the trash entry only. Failing to remove them does not undo the
            // restore, so the error is dropped.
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
    // The "slot" folder inside is not required, so an entry that has lost it can still be deleted
    // by id.
    if (kind_at(entry) != Kind::folder)
        throw std::runtime_error("the trash holds no erased save " + entry.string());
    // Gone in one rename: a crash leaves a temporary that start-up removes.
    platform::delete_folder(entry);
    trace("deleted for good from the trash: " + entry.string());
}

std::vector<std::string> empty_trash(const LauncherValues& v) {
    std::vector<std::string> removed;
    // Covers just what list_trash shows. The first deletion that throws ends the loop, leaving the
    // remaining entries in place.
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
        // An entry named for 1 January that holds a snapshot from 1 March counts as erased on 1
        // March.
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
        // With days = 30 and the newest time on day 100, an entry from day 60 is 40 days old and
        // goes, while one from day 80 stays. Each entry went through seen, so newest has a value
        // whenever this loop runs.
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

std::vector<std::string> repair_history_and_trash(const LauncherValues& v, Clock::time_point now) {
    std::vector<std::string> done;
    // A folder that cannot be cleaned is traced and passed over, so one failure does not stop the
    // rest of the repair.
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
    // Both are cleaned before their folders are listed, so the loops below see the names that
    // remain afterwards.
    clean(root);
    clean(trash);
    for (const std::string& slot : folder_names(root)) {
        const fs::path history = root / path_from_utf8(slot);
        clean(history);
        // A "slot" folder inside a history means an erase stopped after its first rename. It is
        // carried forward into the trash, not undone; without that folder this is an ordinary
        // history.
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
        // An entry that still has its "slot" is a complete erased save and stays. One without it
        // may be a restore that stopped between its two renames.
        if (kind_at(entry / erased_slot) != Kind::none) continue;
        const auto target = read_name_file(entry / restore_to_file);
        // The history follows only when the slot really is at the recorded name. Otherwise the
        // entry stays in the trash as it is.
        if (!target || kind_at(slot_folder(v, *target)) != Kind::folder) continue;
        try {
            // If a history already lies under that name, the rename does nothing and the entry
            // keeps its place in the trash.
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
