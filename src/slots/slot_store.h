#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace marrowick {

inline constexpr char marker_file_name[] = "Marrowick.ini";

// True when `name`, that of a folder already in the saves folder, can be
// used as a slot's: safe as a path, read back whole from a marker, and none of
// the launcher's temporary names.
inline bool is_slot_name(std::string_view name) {
    return is_existing_name(name) && !platform::is_temporary_name(name);
}
// Throws a Refusal saying why unless is_slot_name(name).
inline void require_slot_name(std::string_view name) {
    require_existing_name(name, "a save", "the saves folder");
    if (platform::is_temporary_name(name)) require_plain_name(name, "a save", "the saves folder");
}

// The folders of `saves_dir` a marker can name: one whose name cannot read
// back from a marker (a blank at either end) is left as it is, no slot.
inline std::vector<std::string> list_slots(const std::filesystem::path& saves_dir) {
    std::vector<std::string> names = platform::list_folders(saves_dir);
    std::erase_if(names, [](const std::string& name) { return !is_slot_name(name); });
    return names;
}
// True when `name` is a slot's, by is_slot_name, and a folder (not a link) of that name is there.
inline bool slot_exists(const std::filesystem::path& saves_dir, std::string_view name) {
    std::error_code ec;
    return is_slot_name(name) && std::filesystem::is_directory(std::filesystem::symlink_status(
                                     saves_dir / platform::path_from_utf8(name), ec));
}

// Thrown by read_marker for a name written with blanks around it (as by hand,
// or for a folder whose own name has them): read without them it could be
// another slot's name, so it names no slot at all.
class PaddedMarkerName : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The slot name held by the marker in `folder`. Throws when the marker is not
// a regular file (a link, a FIFO, ...), cannot be opened, breaks the INI rules,
// lacks section "Info" or key "name", or names something no existing folder in
// the saves folder can be named: a marker is a file anyone can edit or share.
std::string read_marker(const std::filesystem::path& folder);

// Whether `folder` holds a marker, the one question of which slot owns it:
// anything under the marker's name counts, a link included, which is never
// followed (reading such a marker fails).
bool has_marker(const std::filesystem::path& folder);

// The slot the marker of `folder` names; nothing when it has none or it
// cannot be read.
std::optional<std::string> marker_name(const std::filesystem::path& folder);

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
