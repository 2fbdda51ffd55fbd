/*
 * Converts between UTF-8 strings and filesystem paths, through char8_t on Windows and byte for
 * byte elsewhere.
 */
#include "platform/paths.h"

namespace marrowick::platform {

#ifdef _WIN32
std::filesystem::path path_from_utf8(std::string_view text) {
    // The char8_t string makes the path constructor read the text as UTF-8, whatever the code
    // page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
#else
// Linux paths are bytes, and the launcher's are UTF-8 already.
std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(text.begin(), text.end());
}

std::string utf8(const std::filesystem::path& path) {
    return path.string();
}
#endif

}  // namespace marrowick::platform
