/*
 * Builds small WAV files in memory and checks what decode_wav makes of them. The helpers nest: fmt
 * fills a format chunk and frames it with chunk, and wav puts the RIFF header in front of the
 * joined chunks. One table pairs accepted files with the 16-bit samples, channels and rate they
 * must give; the other pairs refused files with the exact text of the exception.
 */
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"

using marrowick::platform::decode_wav;

namespace {

using marrowick::test::le_bytes;
using marrowick::test::le_values;

// The size field holds the length without the pad byte, so "abc" is written with size 3 but takes
// 4 + 4 + 3 + 1 = 12 bytes.
std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id + le_bytes(body.size(), 4) + body;
    if (body.size() % 2) out += '\0';
    return out;
}

// The block size is derived, so stereo 16-bit gives 2 * 16 / 8 = 4 bytes a frame and 88200 bytes a
// second. With extensible set, the leading tag is 0xFFFE and the real format number comes later in
// the body.
std::string fmt(unsigned format, unsigned channels, unsigned bits, bool extensible = false) {
    const unsigned block = channels * bits / 8;
    std::string body = le_bytes(extensible ? 0xFFFE : format, 2) + le_bytes(channels, 2) +
                       le_bytes(22050, 4) + le_bytes(22050 * block, 4) + le_bytes(block, 2) +
                       le_bytes(bits, 2);
    if (extensible)
        body += le_bytes(22, 2) + le_bytes(bits, 2) + le_bytes(0, 4) + le_bytes(format, 2) +
                "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return chunk("fmt ", body);
}

std::string wav(const std::string& chunks) {
    return "RIFF" + le_bytes(4 + chunks.size(), 4) + "WAVE" + chunks;
}

}  // namespace

TEST(Wav, EachSampleFormatComesOutAs16Bits) {
    struct Case {
        const char* what;
        std::string bytes;
        unsigned channels;
        std::vector<std::int16_t> samples;
    };
    // Integer samples keep their top 16 bits, and 8-bit ones are first centred on 128: 0xFF gives
    // 127 * 256 = 32512. The float results fit a scale of 32767 with rounding, 0.5 giving 16384,
    // and values out of range are clamped. In the cut-short case 6 bytes remain and a frame takes
    // 4, so the 7 is dropped.
    const Case cases[] = {
        {"16-bit",
         wav(fmt(1, 1, 16) +
             chunk("data", le_bytes(0, 2) + le_bytes(1000, 2) + le_bytes(0x8000, 2))),
         1,
         {0, 1000, -32768}},
        {"8-bit, unsigned",
         wav(fmt(1, 1, 8) + chunk("data", std::string("\x80\xFF\x00", 3))),
         1,
         {0, 32512, -32768}},
        {"24-bit",
         wav(fmt(1, 1, 24) + chunk("data", le_bytes(0x123456, 3) + le_bytes(0xFFFFFF, 3))),
         1,
         {0x1234, -1}},
        {"32-bit",
         wav(fmt(1, 1, 32) + chunk("data", le_bytes(0x7FFFFFFF, 4) + le_bytes(0x80000000, 4))),
         1,
         {32767, -32768}},
        {"float",
         wav(fmt(3, 1, 32) + chunk("data", le_values<float>({0.5f, 1.0f, -1.0f, 2.0f, -3.0f}))),
         1,
         {16384, 32767, -32767, 32767, -32768}},
        {"double",
         wav(fmt(3, 1, 64) + chunk("data", le_values<double>({0.25, -0.5}))),
         1,
         {8192, -16384}},
        {"extensible, stereo",
         wav(fmt(1, 2, 16, true) +
             chunk("data", le_bytes(1, 2) + le_bytes(2, 2) + le_bytes(3, 2) + le_bytes(4, 2))),
         2,
         {1, 2, 3, 4}},
        // Chunks of an odd size are padded to an even one.
        {"odd chunk first",
         wav(chunk("LIST", "abc") + fmt(1, 1, 16) + chunk("data", le_bytes(7, 2))),
         1,
         {7}},
        // A data chunk claiming more than the file holds: whole frames up to the end.
        {"cut short",
         "RIFF" + le_bytes(100, 4) + "WAVE" + fmt(1, 2, 16) + "data" + le_bytes(1000, 4) +
             le_bytes(5, 2) + le_bytes(6, 2) + le_bytes(7, 2),
         2,
         {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pcm = decode_wav(c.bytes);
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.rate, 22050u);
        EXPECT_EQ(pcm.samples, c.samples);
    }
}

TEST(Wav, WhatItCannotPlayIsRefusedWithTheReason) {
    struct Case {
        std::string bytes;
        const char* why;
    };
    // The last size, 0xFFFFFFF0, is close to the 32-bit limit: added to an offset of 20 in 32 bits
    // it would wrap to 4 and seem to fit.
    const Case cases[] = {
        {"", "no RIFF WAVE header"},
        {"RIFF\x04\x00\x00\x00WAVX", "no RIFF WAVE header"},
        {wav(fmt(1, 1, 16)), "it has no data chunk"},
        {wav(chunk("data", "ab") + fmt(1, 1, 16)), "its data comes before its format"},
        {wav(fmt(2, 1, 4) + chunk("data", "ab")), "format 2 with 4 bits a sample"},
        {wav(fmt(1, 1, 12) + chunk("data", "ab")), "format 1 with 12 bits a sample"},
        {wav(fmt(1, 0, 16) + chunk("data", "ab")), "its format chunk does not add up"},
        {wav(chunk("fmt ", "short") + chunk("data", "ab")), "its format chunk is cut short"},
        {wav("fmt " + le_bytes(0xFFFFFFF0, 4)), "its format chunk is cut short"},
    };
    for (const Case& c : cases) {
        try {
            decode_wav(c.bytes);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const std::runtime_error& e) {
            // The whole message is compared, so a change to the prefix or a reason must be made
            // here too.
            EXPECT_EQ(std::string(e.what()), std::string("not a WAV file it can play: ") + c.why);
        }
    }
}
