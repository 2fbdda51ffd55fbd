#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where a path meets a string: every name the launcher reads or shows is
// UTF-8. On Windows the standard library would otherwise decode a narrow
// string with the ANSI code page, so "Versión" or "セーブ" read from a file
// would name another entry than the one listed on disk.
namespace marrowick::platform {

std::filesystem::path path_from_utf8(std::string_view text);

std::string utf8(const std::filesystem::path& path);

}  // namespace marrowick::platform
