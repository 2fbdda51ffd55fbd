#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marrowick {

inline constexpr const char* marker_file_name = "Marrowick.ini";

// A name that stays one plain folder name: not empty, none of "\", "/" and
// ":", and not ending with a dot or a blank (which also rules out "." and "..").
bool is_plain_name(std::string_view name);

// Why `name` cannot name a folder directly inside `place` (e.g. "the saves
// folder"), or an empty text when it can: exactly the plain names pass.
std::string plain_name_problem(std::string_view name, std::string_view place);

// Throws std::invalid_argument "the name "<name>" cannot name <what>: <why>"
// unless `name` is a plain name.
void require_plain_name(std::string_view name, std::string_view what, std::string_view place);

// Renames the folder `from` to `to` (full paths). Throws and changes nothing
// when `from` is not a folder or `to` already exists (POSIX rename would
// quietly replace an empty folder), except for a change of letter case only
// where the file system ignores case.
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Names of the entries of a folder that are folders, in the order the file
// system lists them. Throws when the folder cannot be listed.
std::vector<std::string> list_folders(const std::filesystem::path& dir);

// True only for a plain name naming a folder directly inside `dir`; used for
// both slots (saves folder) and versions (versions folder).
bool folder_entry_exists(const std::filesystem::path& dir, std::string_view name);

inline std::vector<std::string> list_slots(const std::filesystem::path& saves_dir) {
    return list_folders(saves_dir);
}
inline bool slot_exists(const std::filesystem::path& saves_dir, std::string_view name) {
    return folder_entry_exists(saves_dir, name);
}

// The slot name held by the marker in `folder`. Throws when the marker cannot
// be opened, breaks the INI rules, or lacks section "Info" or key "name".
std::string read_marker(const std::filesystem::path& folder);

// Writes a fresh marker naming `name` into `folder`, replacing any earlier one.
void write_new_marker(const std::filesystem::path& folder, std::string_view name);

// Sets the name in the existing marker of `folder`, keeping its other keys.
void rename_in_marker(const std::filesystem::path& folder, std::string_view name);

}  // namespace marrowick
