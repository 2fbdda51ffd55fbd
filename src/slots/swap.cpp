#include "slots/swap.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <vector>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/system.h"
#include "slots/history.h"
#include "slots/home_id.h"
#include "slots/slot_store.h"
#include "slots/sync_record.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    const platform::EntryInfo sa = platform::entry_info(a);
    const platform::EntryInfo sb = platform::entry_info(b);
    return sa.kind != platform::EntryKind::none && sb.kind != platform::EntryKind::none &&
           sa.device == sb.device && sa.inode == sb.inode;
}

// A live folder that is a link could name anything, a slot or another
// program's folder: emptying it or saving from it could lose the only copy.
void require_live_not_a_link(const fs::path& live) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(live, ec)))
        throw std::runtime_error("the live save folder " + live.string() +
                                 " is a symbolic link; the launcher works only on a real folder "
                                 "there and changed nothing");
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
    return std::mismatch(inner.begin(), inner.end(), outer.begin(), outer.end()).second ==
           outer.end();
}

// Replacing the live folder with a slot that holds it, or a slot with a live
// folder that holds it, deletes what is being copied.
void require_apart(const LauncherValues& v) {
    std::error_code live_ec, saves_ec;
    const fs::path live = fs::weakly_canonical(v.save_appdata_local, live_ec);
    const fs::path saves = fs::weakly_canonical(v.Launcher_save_dir, saves_ec);
    if (live_ec) throw fs::filesystem_error("cannot resolve", v.save_appdata_local, live_ec);
    if (saves_ec) throw fs::filesystem_error("cannot resolve", v.Launcher_save_dir, saves_ec);
    if (lies_within(live, saves) || lies_within(saves, live))
        throw std::runtime_error("the live save folder " + live.string() +
                                 " and the saves folder " + saves.string() +
                                 " lie inside one another; copying one into the other could "
                                 "delete the only copy of a save, so nothing was changed");
}

void require_not_live(const fs::path& slot, const fs::path& live) {
    if (same_folder(slot, live))
        throw std::runtime_error("the slot folder " + slot.string() +
                                 " is the live save folder itself; nothing was changed");
}

// Rethrows the failure being handled inside one that says what it stopped,
// with its reason in the same message.
[[noreturn]] void fail_with(const std::string& what) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::throw_with_nested(std::runtime_error(what + ": " + e.what()));
    }
}

class Comparer {
  public:
    // True when every file and folder under `live` (but its marker) is in
    // `slot` with the same content. Anything that cannot be read counts as
    // different, so doubt always ends in keeping. Links are followed on
    // neither side.
    bool held_by(const fs::path& live, const fs::path& slot, bool top) {
        std::error_code ec;
        fs::directory_iterator it(live, ec);
        if (ec) return false;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return false;
            const fs::path name = it->path().filename();
            if (top && name == marker_file_name) continue;
            if (platform::is_temporary_name(name.string())) continue;
            std::error_code entry_ec;
            const fs::file_status st = it->symlink_status(entry_ec);
            if (fs::is_directory(st)) {
                if (!fs::is_directory(fs::symlink_status(slot / name, entry_ec)) ||
                    !held_by(it->path(), slot / name, false))
                    return false;
            } else if (fs::is_regular_file(st)) {
                if (!same_content(it->path(), slot / name)) return false;
            }
            // Links, FIFOs and the like are no save data: no copy takes them.
        }
        return !ec;
    }

  private:
    static bool same_content(const fs::path& live_file, const fs::path& slot_file) {
        std::error_code ec;
        const platform::File a = platform::File::open(live_file, false, ec);
        const platform::File b = platform::File::open(slot_file, false, ec);
        if (!a || !b) return false;
        const platform::EntryInfo sa = a.info(ec);
        if (ec) return false;
        const platform::EntryInfo sb = b.info(ec);
        if (ec) return false;
        if (sa.kind != platform::EntryKind::file || sb.kind != platform::EntryKind::file ||
            sa.size != sb.size)
            return false;
        return platform::same_bytes(a, b);
    }
};

// True when the slot the live marker names, or else any other slot, holds
// everything the live folder holds. The other slots matter after a Run cut
// short between keeping and swapping: the kept slot holds the live folder.
bool live_is_held(const LauncherValues& v) {
    const std::optional<std::string> own = marker_name(v.save_appdata_local);
    Comparer comparer;
    if (own && slot_exists(v.Launcher_save_dir, *own) &&
        comparer.held_by(v.save_appdata_local, slot_folder(v, *own), true))
        return true;
    std::vector<std::string> slots;
    try {
        slots = list_slots(v.Launcher_save_dir);
    } catch (const std::exception&) {
        return false;
    }
    for (const std::string& slot : slots)
        if (slot != own && is_slot_name(slot) &&
            comparer.held_by(v.save_appdata_local, slot_folder(v, slot), true))
            return true;
    return false;
}

// Local time, as the player reads the clock; no ':' so it stays a plain name.
std::string kept_base_name(std::chrono::system_clock::time_point now) {
    const std::tm tm = platform::local_time(std::chrono::system_clock::to_time_t(now));
    char text[64];
    std::strftime(text, sizeof text, "kept %Y-%m-%d %Hh%Mm%S", &tm);
    return text;
}

}  // namespace

void swap_slot_into_live(const LauncherValues& v, const std::string& slot) {
    const fs::path& live = v.save_appdata_local;
    require_slot_name(slot);
    require_live_not_a_link(live);
    switch (kind_at(live)) {
        case Kind::folder:
            break;
        case Kind::none:
            throw std::runtime_error("cannot delete the folder " + live.string() +
                                     ": no such folder");
        case Kind::other:
            throw std::runtime_error("cannot delete the folder " + live.string() +
                                     ": it is not a folder");
    }
    const fs::path source = slot_folder(v, slot);
    if (kind_at(source) != Kind::folder)
        throw std::runtime_error("cannot copy the slot " + source.string() +
                                 ": it is not a folder (a link to one is not followed); nothing "
                                 "was changed");
    require_apart(v);
    require_not_live(source, live);
    const MarkerHome home = this_home(v);
    trace(live.string());
    trace("copie de la save selectioner dans le LOCAL UNDERTALE");
    try {
        // The slot's marker says what its live copy's will, so that the
        // first copy-back after this Run finds nothing new to write.
        name_in_marker(source, slot, home);
    } catch (const std::exception&) {
        // A slot that cannot be written: that copy-back records it.
    }
    const fs::path built = platform::temporary_path(live.parent_path(), "new");
    try {
        tree_copy(source, built, {.flush = true});
        // Its saves go back to the slot they come from, whatever name its
        // marker kept from before a rename that was cut short, and only from
        // this home: a slot copied from another home names that one.
        name_in_marker(built, slot, home);
        platform::replace_folder(built, live);
    } catch (const std::exception&) {
        platform::remove_quietly(built);
        fail_with("cannot copy the slot " + source.string() + " into the live save folder " +
                  live.string() + ", which was left as it was");
    }
}

bool live_held_by(const LauncherValues& v, const std::string& slot) {
    return slot_exists(v.Launcher_save_dir, slot) && live_held_in(v, slot_folder(v, slot));
}

bool live_held_in(const LauncherValues& v, const fs::path& folder) {
    if (kind_at(folder) != Kind::folder) return false;
    Comparer comparer;
    return comparer.held_by(v.save_appdata_local, folder, true);
}

CopyBack copy_back(const LauncherValues& v,
                   std::optional<std::chrono::system_clock::time_point> snapshot_at) {
    const fs::path& live = v.save_appdata_local;
    trace("saving..");
    trace("Dossier LOCAL UNDERTALE: " + live.string());
    trace("les Save du Launcher se trouve a " + v.Launcher_save_dir.string());
    trace("recherche du nom de la save dans le fichier Marrowick.ini");
    require_live_not_a_link(live);
    if (!has_marker(live)) {
        trace("Fichier .ini pas ouvert :" + (live / marker_file_name).string());
        return {};
    }
    // The name comes from a file anyone can edit: read_marker refuses any
    // name that could lead out of the saves folder.
    std::string name;
    bool padded = false;
    try {
        name = read_marker(live);
    } catch (const PaddedMarkerName& e) {
        trace(e.what());
        padded = true;
    }
    // Another home sharing this live folder swapped it in: its saves are its own.
    if (std::optional<MarkerHome> other = live_home_elsewhere(v)) {
        trace_live_elsewhere(*other);
        CopyBack untouched;
        untouched.elsewhere = std::move(other);
        return untouched;
    }
    require_apart(v);
    if (padded) {
        // Read without its blanks the name may be another slot's, whose
        // content this save must not replace: it is kept as a slot of its
        // own, which the live marker names from now on.
        const std::optional<std::string> kept =
            keep_unsaved_live(v, snapshot_at.value_or(std::chrono::system_clock::now()));
        if (kept) name_in_marker(live, *kept, this_home(v));
        return {kept, true, std::nullopt, {}};
    }
    const fs::path slot = slot_folder(v, name);
    const Kind slot_kind = kind_at(slot);
    if (slot_kind == Kind::other)
        throw std::runtime_error(
            "the slot " + slot.string() +
            " is not a folder (a link or a file lies there); nothing was saved");
    if (slot_kind == Kind::folder) require_not_live(slot, live);
    trace("sauvegarde la save de LOCAL UNDERTALE au Laucher");
    trace("copie");

    fs::create_directories(v.Launcher_save_dir);
    const fs::path built = platform::temporary_path(v.Launcher_save_dir, "new");
    CopyBack result{name, true, std::nullopt, {}};
    try {
        const std::optional<TreeState> before = stillness(live, v.live_quiet_time).state;
        std::size_t written = 0;
        if (before) {
            // The slot's own files first (shared, not copied), then the live ones over them.
            if (slot_kind == Kind::folder)
                tree_copy(slot, built, {.flush = true, .link_files = true});
            tree_copy(
                live, built,
                {.flush = true, .keep_same_files = snapshot_at.has_value(), .written = &written});
        }
        if (!before || !still_as(live, *before)) {
            platform::remove_tree(built);
            trace(before
                      ? "the live save folder changed while it was copied: nothing saved this time"
                      : "the game is still writing the live save folder: nothing saved this time");
            return {name, false, std::nullopt, {}};
        }
        if (slot_kind == Kind::folder && snapshot_at && written == 0) {
            // The slot already holds exactly this save: nothing to write or keep.
            platform::remove_tree(built);
        } else if (slot_kind == Kind::folder && snapshot_at) {
            const Kept kept = keep_snapshot(v, name, built, *snapshot_at);
            result.snapshot = kept.id;
            result.history_problem = kept.problem;
        } else if (slot_kind == Kind::folder) {
            platform::replace_folder(built, slot);
        } else if (!platform::publish_new_folder(built, slot)) {
            throw std::runtime_error(slot.string() + " appeared while the save was copied");
        }
    } catch (const std::exception&) {
        platform::remove_quietly(built);
        fail_with("cannot save the live save folder into the slot \"" + name +
                  "\", which was left as it was");
    }
    if (snapshot_at) record_sync(v, name);
    trace("sauvegarde dans LOCAL UNDERTALE (" + name + ")");
    return result;
}

std::chrono::nanoseconds live_still_in(const LauncherValues& v) {
    try {
        return stillness(v.save_appdata_local, v.live_quiet_time).wait;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> keep_unsaved_live(const LauncherValues& v,
                                             std::chrono::system_clock::time_point now) {
    const fs::path& live = v.save_appdata_local;
    require_live_not_a_link(live);
    std::error_code ec;
    if (kind_at(live) != Kind::folder) return std::nullopt;
    if (fs::is_empty(live, ec) && !ec) return std::nullopt;
    require_apart(v);
    if (live_is_held(v)) return std::nullopt;

    fs::create_directories(v.Launcher_save_dir);
    const fs::path built = platform::temporary_path(v.Launcher_save_dir, "new");
    const std::string base = kept_base_name(now);
    std::string name;
    try {
        const std::optional<TreeState> before = stillness(live, v.live_quiet_time).state;
        if (before) tree_copy(live, built, {.flush = true});
        if (!before || !still_as(live, *before))
            throw std::runtime_error(
                "it changed while it was copied; press Run again once the "
                "game has stopped writing");
        // The copied marker names the slot the live folder came from.
        platform::remove_tree(built / marker_file_name);
        for (int n = 1;; ++n) {
            name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
            if (kind_at(slot_folder(v, name)) != Kind::none) continue;
            write_new_marker(built, name);
            if (platform::publish_new_folder(built, slot_folder(v, name))) break;
        }
    } catch (const std::exception&) {
        platform::remove_quietly(built);
        fail_with("cannot keep the live save " + live.string() +
                  " in a new slot, so nothing was changed");
    }
    trace("live save kept in the slot (" + name + ")");
    return name;
}

std::vector<fs::path> clean_leftovers(const LauncherValues& v) {
    // The versions folder may be a link to another disk: installs unpack there.
    std::error_code ec;
    const fs::path versions = fs::is_symlink(v.Launcher_version_dir, ec)
                                  ? fs::canonical(v.Launcher_version_dir, ec)
                                  : v.Launcher_version_dir;
    std::vector<fs::path> dirs = {v.save_appdata_local.parent_path(), v.save_appdata_local,
                                  v.Launcher_save_dir, versions};
    try {
        for (const std::string& slot : list_slots(v.Launcher_save_dir))
            dirs.push_back(slot_folder(v, slot));
    } catch (const std::exception&) {
        // No saves folder yet: nothing in it to clean.
    }
    std::vector<fs::path> done;
    for (const fs::path& dir : dirs) {
        try {
            // The saves folder may hold a slot's former content parked by a
            // save cut short: it goes into the history, not away.
            const auto salvage = [&] {
                return dir == v.Launcher_save_dir ? salvage_saves_folder(v)
                                                  : std::vector<std::string>{};
            };
            for (fs::path& p : platform::clean_temporaries(dir, salvage)) {
                trace("cleaned after an interrupted operation: " + p.string());
                done.push_back(std::move(p));
            }
        } catch (const std::exception& e) {
            // Left for the next start; the temporary names keep it out of every list and copy.
            trace(std::string("cannot clean after an interrupted operation: ") + e.what());
        }
    }
    return done;
}

}  // namespace marrowick
