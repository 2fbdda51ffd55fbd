// zlib, which libzip brings, in one call: the Windows build has no libdeflate
// of its own yet, so a member inflates there at zlib's speed.
#include <zlib.h>

#include <climits>

#include "platform/inflate.h"

namespace marrowick::platform {

Inflated inflate_whole(std::string_view deflated, std::span<char> out, std::uint32_t crc) {
    // zlib counts in 32 bits; larger members stream instead.
    if (deflated.size() > UINT_MAX || out.size() > UINT_MAX) return Inflated::unavailable;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Inflated::unavailable;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool full = stream.avail_out == 0;
    inflateEnd(&stream);
    if (status == Z_STREAM_END) {
        if (!full) return Inflated::smaller;
        const uLong sum = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data()),
                                static_cast<uInt>(out.size()));
        return sum == crc ? Inflated::whole : Inflated::crc_error;
    }
    // Stopped with no room left: the stream had more to give.
    if ((status == Z_OK || status == Z_BUF_ERROR) && full) return Inflated::larger;
    return Inflated::broken;
}

}  // namespace marrowick::platform
