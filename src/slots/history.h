#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_values.h"
#include "slots/retention.h"

namespace marrowick {

// Earlier states of each slot live in "history/<slot>/<time>/" in the launcher
// home: outside the slot, so they never travel into the live folder, and
// keyed by the slot's name, the name the live marker and every copy-back use.
// A snapshot is the slot's former folder itself, moved there whole by one
// rename: complete or absent. Files a save left unchanged are hard links
// shared with the slot, so each snapshot costs only the files that changed.
inline constexpr char history_folder_name[] = "history";
std::filesystem::path history_root(const LauncherValues& v);

// Where the snapshots of `slot` are kept.
std::filesystem::path history_of(const LauncherValues& v, std::string_view slot);

// The sync record's file in a slot's history folder (slots/sync_record.h):
// it goes along when the history moves.
inline constexpr char sync_record_file_name[] = "synced";

// Makes the folder `dir` of the history, the trash or the sync record when it
// is missing; refuses anything else lying there, a link above all: they never
// write through one.
void ensure_folder(const std::filesystem::path& dir);

// Plain folder entries of `dir`, none when it is missing or not a real folder.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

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

}  // namespace marrowick
