#pragma once

// A whole DEFLATE stream inflated in one call into a buffer of the size it
// announces: for the members of an archive that fit in memory, about twice as
// fast as a streaming inflater (libdeflate, loaded on first use on Linux; none
// on Windows yet).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace marrowick::platform {

enum class Inflated {
    whole,        // `out` filled exactly, and its CRC-32 is the one expected
    larger,       // the stream holds more than `out`
    smaller,      // the stream ends before `out` is full
    broken,       // not a DEFLATE stream, or cut short
    crc_error,    // the size is right, the bytes are not
    unavailable,  // no inflater here: inflate another way
};

// Gives a large buffer about to be written all its memory at once: one call
// rather than a page fault every 4 KB while it is written, which here made a
// large member's inflating take from one to twice its time. Only advice:
// where the system cannot, the pages come as they are written.
void fault_in(std::span<char> buffer);

// Whether inflate_whole can work here: false where the inflater is missing.
bool whole_inflater_at_hand();

// Inflates the raw DEFLATE stream `deflated` into `out` and checks the
// CRC-32 of the result against `crc`. Safe from several threads at once.
Inflated inflate_whole(std::string_view deflated, std::span<char> out, std::uint32_t crc);

}  // namespace marrowick::platform
