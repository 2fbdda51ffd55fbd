#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace marrowick::test {

// `value` as `size` bytes, least significant first, as file formats such as
// WAV and ICO store numbers.
inline std::string le_bytes(std::uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The values' own bytes (IEEE floats, say), each stored least significant first.
template <class T>
std::string le_values(std::initializer_list<T> values) {
    std::string out;
    for (const T v : values) {
        std::uint64_t raw = 0;
        std::memcpy(&raw, &v, sizeof v);
        out += le_bytes(raw, int(sizeof v));
    }
    return out;
}

}  // namespace marrowick::test
