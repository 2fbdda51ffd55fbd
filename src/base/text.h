#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marrowick {

// True when the bytes are UTF-8 text: no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The code point that starts at byte `at` of `text`, which is UTF-8, and its
// `length` in bytes.
char32_t utf8_code_point_at(std::string_view text, std::size_t at, std::size_t& length);

// Whether `byte` continues a UTF-8 character rather than starting one.
inline bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first byte of the character byte `at` belongs to.
std::size_t utf8_character_start(std::string_view text, std::size_t at);

// How many characters `text` holds, and where character number `n` starts
// (the end when it has fewer).
std::size_t utf8_length(std::string_view text);
std::size_t utf8_offset(std::string_view text, std::size_t n);

// `code_point` written as UTF-8 at the end of `out`; a surrogate, which
// UTF-8 cannot hold, as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// ASCII letters lowered and every other byte as it is, whatever the locale:
// keys, headers and file names compared without regard to case.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

// The text without the blanks (space, tab, form feed, vertical tab, CR, LF) at either end.
std::string_view trim(std::string_view text);

// The `size` bytes (at most 4) at `at`, least significant first, as file
// formats such as WAV and ICO store numbers. The caller checks the bounds.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int size);

}  // namespace marrowick
