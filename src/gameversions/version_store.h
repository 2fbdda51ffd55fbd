#pragma once

#include <filesystem>
#include <string_view>

namespace marrowick {

// Throws unless `name` stays one plain folder name (see is_plain_name); `what`
// says whose name it is in the message.
void require_plain_name(std::string_view name, std::string_view what);

// Renames the folder `from` to `to` (both full paths). Throws and changes
// nothing when `from` is not a folder or `to` already exists, except that a
// change of letter case only is allowed where the file system ignores case.
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marrowick
