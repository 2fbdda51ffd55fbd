#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_values.h"
#include "slots/retention.h"

namespace marrowick {

// Erased slots, each with its history: "trash/<time erased>/".
inline constexpr char trash_folder_name[] = "trash";

std::filesystem::path trash_root(const LauncherValues& v);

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

// Start-up: finishes an erase or a restore from the trash that a crash cut
// short, and removes what interrupted operations left under temporary names.
// Traces and returns what it did.
std::vector<std::string> repair_history_and_trash(const LauncherValues& v, Clock::time_point now);

}  // namespace marrowick
