#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marrowick {

// True when the bytes are UTF-8 text: no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text without the blanks (space, tab, form feed, vertical tab, CR, LF) at either end.
std::string_view trim(std::string_view text);

// The `size` bytes (at most 4) at `at`, least significant first, as file
// formats such as WAV and ICO store numbers. The caller checks the bounds.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int size);

}  // namespace marrowick
