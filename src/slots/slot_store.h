#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "platform/files.h"

namespace marrowick {

inline constexpr char marker_file_name[] = "Marrowick.ini";

inline std::vector<std::string> list_slots(const std::filesystem::path& saves_dir) {
    return platform::list_folders(saves_dir);
}
inline bool slot_exists(const std::filesystem::path& saves_dir, std::string_view name) {
    return platform::folder_entry_exists(saves_dir, name);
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

// Makes the marker of `folder` name `name`, as rename_in_marker does, or as a
// fresh one when the old cannot be read; a marker that already names it is
// left as it is, and a folder without a marker without one.
void name_in_marker(const std::filesystem::path& folder, std::string_view name);

}  // namespace marrowick
