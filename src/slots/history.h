#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_values.h"

namespace marrowick {

using Clock = std::chrono::system_clock;

// Earlier states of each slot live in "history/<slot>/<time>/" in the launcher
// home: outside the slot, so they never travel into the live folder, and
// keyed by the slot's name, the name the live marker and every copy-back use.
// A snapshot is the slot's former folder itself, moved there whole by one
// rename: complete or absent. Files a save left unchanged are hard links
// shared with the slot, so each snapshot costs only the files that changed.
inline constexpr char history_folder_name[] = "history";
// Erased slots, each with its history: "trash/<time erased>/".
inline constexpr char trash_folder_name[] = "trash";

std::filesystem::path history_root(const LauncherValues& v);
std::filesystem::path trash_root(const LauncherValues& v);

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

struct Snapshot {
    std::string id;  // its folder's name
    Clock::time_point kept;
};

// The snapshots of `slot`, newest first. Nothing when it has none.
std::vector<Snapshot> list_snapshots(const LauncherValues& v, std::string_view slot);

// The folder of one snapshot, for reading it.
std::filesystem::path snapshot_folder(const LauncherValues& v, std::string_view slot,
                                      std::string_view id);

// Puts the complete folder `built` (beside it in the saves folder) in place of
// the slot's folder and moves the slot's former content into its history as
// taken at `now`, flushed. At every instant a crash can cut this, the former
// content is in the slot, in the history, or parked for start-up's
// salvage_saves_folder. Throws, the slot as it was, when the exchange fails.
// When the history cannot take the former content (disk almost full, a link
// where the history should be...) the save is made all the same and the
// reason comes back for the player. Returns the snapshot's id, or the problem.
struct Kept {
    std::optional<std::string> id;
    std::string problem;
};
Kept keep_snapshot(const LauncherValues& v, const std::string& slot,
                   const std::filesystem::path& built, Clock::time_point now);

// Start-up, before the saves folder's temporary entries are deleted: moves
// into its history the former content of a slot that a crash left parked
// between an exchange and the history, and finishes a rename cut short.
// Returns the temporary entries that must stay for the next start to try
// again (the history could not take them).
std::vector<std::string> salvage_saves_folder(const LauncherValues& v);

// Free space the history leaves on the disk: below it, snapshots stop.
inline constexpr std::uint64_t history_reserve_bytes = 8u << 20;

// Deletes the snapshots of `slot` the retention no longer keeps; returns their ids.
std::vector<std::string> prune_history(const LauncherValues& v, std::string_view slot,
                                       const Retention& retention, Clock::time_point now);

// Puts snapshot `id` back as the content of `slot`, whose current content is
// kept as a snapshot first (so a restore can itself be undone), and its marker
// names `slot`. Published whole in one exchange. Returns the id of the
// snapshot that keeps the current content (none when the slot had none).
// Throws, with the slot left as it was, when that content cannot be kept: a
// Refusal when the disk has not the room the history leaves to the saves.
std::optional<std::string> restore_snapshot(const LauncherValues& v, const std::string& slot,
                                            const std::string& id, Clock::time_point now);

// What the launcher last synchronised between the slot and the live folder (a
// copy-back into it, or a swap out of it): a digest of the slot's names and
// contents, kept in its history folder.
std::uint64_t folder_fingerprint(const std::filesystem::path& folder);
void record_sync(const LauncherValues& v, std::string_view slot);
// True only when a sync was recorded and the slot still holds exactly that.
bool unchanged_since_sync(const LauncherValues& v, std::string_view slot);

// Start-up and Run: when the live marker names slot X, the live folder holds
// something X lacks, and X is exactly as the launcher last synchronised it,
// the game wrote progress while the launcher was not watching (and no other
// home swapped the live folder in): it is copied
// back into X as a normal copy-back, snapshot included. Returns X then;
// otherwise changes nothing (the Run's keeping of unsaved live content then
// keeps both). `problem` receives what keep_snapshot said.
std::optional<std::string> recover_live_progress(const LauncherValues& v, Clock::time_point now,
                                                 std::string* problem = nullptr);

// True when the live folder's content is kept in one of the newest snapshots
// of the slot its marker names: after a restore into that slot, the live
// folder holds the content the restore put aside, and no new slot need keep it.
bool live_kept_in_history(const LauncherValues& v);

// Moves the slot and its history into the trash, as erased at `now`; returns
// the entry's id. The slot leaves the saves folder in one rename. Throws,
// changing nothing, when `slot` is not a plain name of a real slot folder.
std::string erase_to_trash(const LauncherValues& v, const std::string& slot, Clock::time_point now);

struct TrashEntry {
    std::string id;
    std::string name;  // the slot's name when it was erased
    Clock::time_point erased;
};

// Erased slots, newest first.
std::vector<TrashEntry> list_trash(const LauncherValues& v);

// The erased slot's folder, for reading it.
std::filesystem::path trash_slot_folder(const LauncherValues& v, std::string_view id);

// Brings an erased slot back with its history, under its old name or, when a
// slot or history of that name exists, "<name> (2)", "(3)"...; its marker
// names the new name. Returns the name.
std::string restore_from_trash(const LauncherValues& v, const std::string& id);

// Deletes one erased slot with its history for good. Throws when `id` names
// nothing in the trash.
void delete_from_trash(const LauncherValues& v, const std::string& id);

// Deletes every erased slot for good; returns their ids.
std::vector<std::string> empty_trash(const LauncherValues& v);

// Deletes the trash entries erased more than `days` days before the newest
// snapshot or trash entry (time passing unused ages nothing); returns their
// ids. An entry counts as erased at the newest of its name and the snapshots
// it holds, and nothing is deleted while any of these lies after `now`.
std::vector<std::string> empty_old_trash(const LauncherValues& v, int days, Clock::time_point now);

// A slot renamed from `from` to `to`: its history goes along. When `to`
// already has a history (of a slot of that name that is gone), the two are
// merged.
void move_history(const LauncherValues& v, const std::string& from, const std::string& to);

// Renames the slot `from` to `to` (both plain names; `to` free): the folder,
// then its history, then the name in its marker, which may fail on its own
// and leaves the folder renamed (a slot without a marker has none to rename).
// A record in the saves folder lets start-up finish the history's move and
// the marker when a crash cuts the rename after its folder has moved.
void rename_slot(const LauncherValues& v, const std::string& from, const std::string& to);

// Start-up: finishes an erase or a restore from the trash that a crash cut
// short, and removes what interrupted operations left under temporary names.
// Traces and returns what it did.
std::vector<std::string> repair_history_and_trash(const LauncherValues& v, Clock::time_point now);

}  // namespace marrowick
