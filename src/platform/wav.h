#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace marrowick::platform {

// A WAV file's sound as 16-bit samples, interleaved.
struct Pcm16 {
    unsigned channels = 0;
    unsigned rate = 0;
    std::vector<std::int16_t> samples;
};

// Reads integer PCM (8, 16, 24 or 32 bits) and IEEE float (32 or 64 bits)
// WAV content, plain or in the extensible layout, as 16-bit samples. A data
// chunk longer than the file is read as far as it goes. Throws
// std::runtime_error saying why when it is no WAV content of those kinds.
Pcm16 decode_wav(std::string_view bytes);

}  // namespace marrowick::platform
