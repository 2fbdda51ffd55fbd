/*
 * Checks the UTF-8 helpers against characters of one to four bytes, and the lowering of ASCII
 * letters. The main test builds a text from code points, compares it with bytes written by hand,
 * then walks it by the lengths the reader reports.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrowick {
namespace {

// One character of each UTF-8 length, as the names and save files hold them.
struct Character {
    char32_t code_point;
    std::string bytes;
};
// Joined, these take 1 + 2 + 3 + 4 = 10 bytes, with characters starting at 0, 1, 3 and 6.
const std::vector<Character> characters = {{U'A', "A"},
                                           {U'\u00e9', "\xc3\xa9"},
                                           {U'\u20ac', "\xe2\x82\xac"},
                                           {U'\U0001F480', "\xf0\x9f\x92\x80"}};

TEST(Utf8, EachCharacterIsWrittenReadAndWalkedWhole) {
    std::string text;
    for (const Character& c : characters) append_utf8(text, c.code_point);
    std::string expected;
    for (const Character& c : characters) expected += c.bytes;
    ASSERT_EQ(text, expected);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(utf8_length(text), characters.size());

    std::size_t at = 0;
    for (std::size_t n = 0; n < characters.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(utf8_offset(text, n), at);
        std::size_t length = 0;
        EXPECT_EQ(utf8_code_point_at(text, at, length), characters[n].code_point);
        EXPECT_EQ(length, characters[n].bytes.size());
        // From any of its bytes, back to where the character starts.
        for (std::size_t k = 0; k < length; ++k) EXPECT_EQ(utf8_character_start(text, at + k), at);
        at += length;
    }
    // Asking for character 7 of 4 gives the end of the text, 10.
    EXPECT_EQ(utf8_offset(text, characters.size() + 3), text.size());
}

TEST(Utf8, ASurrogateIsWrittenAsTheReplacementCharacter) {
    std::string text;
    append_utf8(text, 0xD800);
    EXPECT_EQ(text, "\xef\xbf\xbd");
}

TEST(AsciiLower, LowersAsciiLettersOnlyAndLeavesEveryOtherByte) {
    EXPECT_EQ(ascii_lower("Name=\xc3\x89t\xc3\xa9 UNDERTALE.EXE"),
              "name=\xc3\x89t\xc3\xa9 undertale.exe");
    // The ASCII characters here are the neighbours of A-Z and a-z, which an off-by-one range would
    // change.
    EXPECT_EQ(ascii_lower(std::string("\xc0\xde\xff@[`{", 7)), std::string("\xc0\xde\xff@[`{", 7));
}

}  // namespace
}  // namespace marrowick
