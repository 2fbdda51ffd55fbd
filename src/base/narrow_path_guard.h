#pragma once

// Force-included into every file of src/ (src/CMakeLists.txt). On Windows the
// standard library decodes a narrow string made into a path with the ANSI code
// page, while the launcher's names are UTF-8, so "Versión" read from a marker
// would name another entry than the one listed on disk. Making a path from a
// std::string, a string_view or a char pointer is therefore refused at compile
// time, on every system: go through platform::path_from_utf8 and
// platform::utf8. String literals (plain ASCII names) stay allowed. On Linux
// a std::string rvalue still converts (it is the native string type there);
// the Windows build refuses it too.
#include <filesystem>
#include <string>
#include <string_view>

#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
namespace std::filesystem {
inline namespace __cxx11 {
template <>
path::path<std::string, path>(const std::string&, format) = delete;
template <>
path::path<std::string_view, path>(const std::string_view&, format) = delete;
template <>
path::path<const char*, path>(const char* const&, format) = delete;
template <>
path::path<char*, path>(char* const&, format) = delete;
template <>
path& path::operator/=<std::string>(const std::string&) = delete;
template <>
path& path::operator/=<std::string_view>(const std::string_view&) = delete;
template <>
path& path::operator/=<const char*>(const char* const&) = delete;
template <>
path& path::operator=<std::string>(const std::string&) = delete;
template <>
path& path::operator+=<std::string>(const std::string&) = delete;
template <>
path& path::operator+=<std::string_view>(const std::string_view&) = delete;
}  // namespace __cxx11
}  // namespace std::filesystem
#endif
