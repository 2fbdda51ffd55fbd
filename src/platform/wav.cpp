/*
 * Walks the chunks of a RIFF file held in memory, keeps what the format chunk says, and converts
 * the first data chunk to 16-bit samples. Content it cannot convert ends in refuse, which throws,
 * so a returned Pcm16 has 1 to 8 channels, a rate above zero and whole frames, though possibly
 * none.
 */
#include "platform/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/text.h"

namespace marrowick::platform {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    throw std::runtime_error("not a WAV file it can play: " + why);
}

std::int16_t from_float(double x) {
    // Has to come before the cast, since converting NaN to an integer is undefined.
    if (!(x == x)) return 0;  // NaN
    // Full scale is 1.0: an input of 1.5 is held at 32767, and -1.0 gives -32767.
    const double scaled = std::nearbyint(std::clamp(x * 32767.0, -32768.0, 32767.0));
    return static_cast<std::int16_t>(scaled);
}

}  // namespace

Pcm16 decode_wav(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        refuse("no RIFF WAVE header");
    unsigned format = 0;
    unsigned bits = 0;
    unsigned block = 0;
    Pcm16 out;
    bool have_format = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string_view id = b.substr(at, 4);
        const std::size_t size = little_endian(b, at + 4, 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within the file, so this subtraction cannot wrap.
        const std::size_t avail = std::min(size, b.size() - body);
        if (id == "fmt ") {
            if (avail < 16) refuse("its format chunk is cut short");
            format = little_endian(b, body, 2);
            out.channels = little_endian(b, body + 2, 2);
            out.rate = little_endian(b, body + 4, 4);
            block = little_endian(b, body + 12, 2);
            bits = little_endian(b, body + 14, 2);
            // The extensible layout names the real format in its sub-format.
            if (format == 0xFFFE) {
                // The sub-format starts at byte 24 of the chunk and its first two bytes are read,
                // hence 26.
                if (avail < 26) refuse("its extensible format chunk is cut short");
                format = little_endian(b, body + 24, 2);
            }
            have_format = true;
        } else if (id == "data") {
            if (!have_format) refuse("its data comes before its format");
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == 3 && (bits == 32 || bits == 64);
            if (!pcm && !flt)
                refuse("format " + std::to_string(format) + " with " + std::to_string(bits) +
                       " bits a sample");
            const unsigned width = bits / 8;
            // Besides catching contradictions, this keeps block, the divisor below, from being
            // zero. 16-bit stereo must have a block of 4.
            if (out.channels == 0 || out.channels > 8 || out.rate == 0 || out.rate > 768000 ||
                block != width * out.channels)
                refuse("its format chunk does not add up");
            // Dividing first drops a partial frame: 10 bytes with a block of 4 and 2 channels give
            // 2 frames, so 4 samples.
            const std::size_t count = avail / block * out.channels;
            out.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t p = body + i * width;
                std::int16_t s = 0;
                if (flt && bits == 32) {
                    float f;
                    const std::uint32_t raw = little_endian(b, p, 4);
                    // Copies the bit pattern; a cast would convert the integer's value instead.
                    std::memcpy(&f, &raw, 4);
                    s = from_float(f);
                } else if (flt) {
                    const std::uint64_t raw =
                        little_endian(b, p, 4) | std::uint64_t{little_endian(b, p + 4, 4)} << 32;
                    double d;
                    std::memcpy(&d, &raw, 8);
                    s = from_float(d);
                } else if (bits == 8) {
                    // 8-bit samples are unsigned with silence at 128: 0 becomes -32768 and 255
                    // becomes 32512.
                    s = static_cast<std::int16_t>((static_cast<int>(little_endian(b, p, 1)) - 128) *
                                                  256);
                } else {
                    // The top 16 bits of a signed little-endian sample.
                    s = static_cast<std::int16_t>(little_endian(b, p + width - 2, 2));
                }
                out.samples[i] = s;
            }
            return out;
        }
        // Chunks are padded to an even length: with body at 20 and a size of 5, the next header is
        // at 26.
        at = body + size + (size & 1);
        if (at < body) break;  // a size that wraps around
    }
    refuse("it has no data chunk");
}

}  // namespace marrowick::platform
