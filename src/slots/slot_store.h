#pragma once

#include <filesystem>
#include <optional>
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

// The launcher home that swapped a folder into the live save folder, as its
// marker records it beside the name: one live folder may serve several homes
// (one Wine prefix), and only the home that swapped it in saves from it.
struct MarkerHome {
    std::string id;      // the home's own id (home_id.h)
    std::string folder;  // where it was then, for the player; may be empty
    bool operator==(const MarkerHome&) const = default;
};
inline constexpr char marker_home_id_key[] = "home_id";
inline constexpr char marker_home_folder_key[] = "home_folder";

// The home the marker of `folder` records; nothing for a marker without one
// (made by earlier builds or by hand). Throws as read_marker does.
std::optional<MarkerHome> read_marker_home(const std::filesystem::path& folder);

// Makes the marker of `folder` name `name` (and record `home`, when given; no
// home at all for an empty id), as
// rename_in_marker does, or as a fresh one when the old cannot be read; a
// marker that already says so is left as it is, and a folder without a marker
// without one.
void name_in_marker(const std::filesystem::path& folder, std::string_view name,
                    const std::optional<MarkerHome>& home = std::nullopt);

}  // namespace marrowick
