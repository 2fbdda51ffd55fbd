#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marrowick {

inline constexpr const char* marker_file_name = "Marrowick.ini";

// A name that stays one plain folder name and reads back from a marker with
// the same bytes: valid UTF-8 of at most 255 bytes, not empty, no control
// character (NUL, newline, tab, DEL, ...), none of "\", "/" and ":", no blank
// at either end, not ending with a dot (which also rules out "." and "..").
// The launcher's own temporary names end with a dot, so no player's name can
// ever be one of them.
bool is_plain_name(std::string_view name);

// Why `name` cannot name a folder directly inside `place` (e.g. "the saves
// folder"), or an empty text when it can: exactly the plain names pass.
std::string plain_name_problem(std::string_view name, std::string_view place);

// The name as a message can show it: control characters and bytes that are
// not UTF-8 written as \xNN.
std::string printable_name(std::string_view name);

// Throws std::invalid_argument "the name "<name>" cannot name <what>: <why>"
// unless `name` is a plain name.
void require_plain_name(std::string_view name, std::string_view what, std::string_view place);

// Renames the folder `from` to `to` (full paths). Throws and changes nothing
// when `from` is not a folder or `to` already exists (POSIX rename would
// quietly replace an empty folder), except for a change of letter case only
// where the file system ignores case.
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the folder `folder` with everything in it, all at once as far as
// anyone looking can tell: it is first renamed to a temporary name, so an
// interrupted deletion leaves nothing that looks like a slot or a version
// (start-up removes the rest). Links inside are removed, never followed.
// Throws when `folder` is not a folder (a link to one included).
void delete_folder(const std::filesystem::path& folder);

// Names of the entries of a folder that are folders themselves (not links to
// one), in the order the file system lists them; the launcher's temporary
// entries are left out. Throws when the folder cannot be listed.
std::vector<std::string> list_folders(const std::filesystem::path& dir);

// True only for a plain name naming a folder (not a link to one) directly
// inside `dir`; used for both slots (saves folder) and versions (versions
// folder).
bool folder_entry_exists(const std::filesystem::path& dir, std::string_view name);

inline std::vector<std::string> list_slots(const std::filesystem::path& saves_dir) {
    return list_folders(saves_dir);
}
inline bool slot_exists(const std::filesystem::path& saves_dir, std::string_view name) {
    return folder_entry_exists(saves_dir, name);
}

// The slot name held by the marker in `folder`. Throws when the marker is not
// a regular file (a link, a FIFO, ...), cannot be opened, breaks the INI rules,
// lacks section "Info" or key "name", or names something that is not a plain
// name: a marker is a file anyone can edit or share.
std::string read_marker(const std::filesystem::path& folder);

// Writes a fresh marker naming `name` into `folder`, replacing any earlier one
// in one rename once the new one is on disk. Refuses a name that is not plain.
void write_new_marker(const std::filesystem::path& folder, std::string_view name);

// Sets the name in the existing marker of `folder`, keeping its other keys;
// written beside and renamed over it as above. Refuses a name that is not
// plain.
void rename_in_marker(const std::filesystem::path& folder, std::string_view name);

}  // namespace marrowick
