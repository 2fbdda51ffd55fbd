#include "platform/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using marrowick::platform::decode_wav;

namespace {

std::string le(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id + le(body.size(), 4) + body;
    if (body.size() % 2) out += '\0';
    return out;
}

std::string fmt(unsigned format, unsigned channels, unsigned bits, bool extensible = false) {
    const unsigned block = channels * bits / 8;
    std::string body = le(extensible ? 0xFFFE : format, 2) + le(channels, 2) + le(22050, 4) +
                       le(22050 * block, 4) + le(block, 2) + le(bits, 2);
    if (extensible)
        body += le(22, 2) + le(bits, 2) + le(0, 4) + le(format, 2) +
                "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return chunk("fmt ", body);
}

std::string wav(const std::string& chunks) {
    return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

std::string floats(std::initializer_list<float> values) {
    std::string out;
    for (const float f : values) {
        std::uint32_t raw;
        std::memcpy(&raw, &f, 4);
        out += le(raw, 4);
    }
    return out;
}

std::string doubles(std::initializer_list<double> values) {
    std::string out;
    for (const double d : values) {
        std::uint64_t raw;
        std::memcpy(&raw, &d, 8);
        out += le(raw, 8);
    }
    return out;
}

}  // namespace

TEST(Wav, EachSampleFormatComesOutAs16Bits) {
    struct Case {
        const char* what;
        std::string bytes;
        unsigned channels;
        std::vector<std::int16_t> samples;
    };
    const Case cases[] = {
        {"16-bit",
         wav(fmt(1, 1, 16) + chunk("data", le(0, 2) + le(1000, 2) + le(0x8000, 2))),
         1,
         {0, 1000, -32768}},
        {"8-bit, unsigned",
         wav(fmt(1, 1, 8) + chunk("data", std::string("\x80\xFF\x00", 3))),
         1,
         {0, 32512, -32768}},
        {"24-bit",
         wav(fmt(1, 1, 24) + chunk("data", le(0x123456, 3) + le(0xFFFFFF, 3))),
         1,
         {0x1234, -1}},
        {"32-bit",
         wav(fmt(1, 1, 32) + chunk("data", le(0x7FFFFFFF, 4) + le(0x80000000, 4))),
         1,
         {32767, -32768}},
        {"float",
         wav(fmt(3, 1, 32) + chunk("data", floats({0.5f, 1.0f, -1.0f, 2.0f, -3.0f}))),
         1,
         {16384, 32767, -32767, 32767, -32768}},
        {"double", wav(fmt(3, 1, 64) + chunk("data", doubles({0.25, -0.5}))), 1, {8192, -16384}},
        {"extensible, stereo",
         wav(fmt(1, 2, 16, true) + chunk("data", le(1, 2) + le(2, 2) + le(3, 2) + le(4, 2))),
         2,
         {1, 2, 3, 4}},
        // Chunks of an odd size are padded to an even one.
        {"odd chunk first",
         wav(chunk("LIST", "abc") + fmt(1, 1, 16) + chunk("data", le(7, 2))),
         1,
         {7}},
        // A data chunk claiming more than the file holds: whole frames up to the end.
        {"cut short",
         "RIFF" + le(100, 4) + "WAVE" + fmt(1, 2, 16) + "data" + le(1000, 4) + le(5, 2) + le(6, 2) +
             le(7, 2),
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
    const Case cases[] = {
        {"", "no RIFF WAVE header"},
        {"RIFF\x04\x00\x00\x00WAVX", "no RIFF WAVE header"},
        {wav(fmt(1, 1, 16)), "it has no data chunk"},
        {wav(chunk("data", "ab") + fmt(1, 1, 16)), "its data comes before its format"},
        {wav(fmt(2, 1, 4) + chunk("data", "ab")), "format 2 with 4 bits a sample"},
        {wav(fmt(1, 1, 12) + chunk("data", "ab")), "format 1 with 12 bits a sample"},
        {wav(fmt(1, 0, 16) + chunk("data", "ab")), "its format chunk does not add up"},
        {wav(chunk("fmt ", "short") + chunk("data", "ab")), "its format chunk is cut short"},
        {wav("fmt " + le(0xFFFFFFF0, 4)), "its format chunk is cut short"},
    };
    for (const Case& c : cases) {
        try {
            decode_wav(c.bytes);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("not a WAV file it can play: ") + c.why);
        }
    }
}
