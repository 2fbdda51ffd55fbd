/*
 * Checks the rule for plain names and the printable form used to show them. Each row pairs a name
 * with the exact sentence the rule must return, and an empty sentence means that the name is
 * accepted. Failure messages pass the name through the printable form, so control characters and
 * broken bytes stay legible in the log.
 */
#include "base/names.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowick {
namespace {

std::string shown(const std::string& name) {
    return '"' + printable_name(name) + '"';
}

TEST(NameRule, SaysWhyInPlainWords) {
    struct Case {
        std::string name;
        const char* problem;
    };
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the first name: a bare literal would end there and test ".."
    // instead.
    const Case cases[] = {
        {"..\0"s, "it contains the control character U+0000"},
        {"A\nB", "it contains the control character U+000A"},
        {"A\x7f", "it contains the control character U+007F"},
        {"\xc2\x85"
         "A",
         "it contains the control character U+0085"},
        {"\xff", "it is not valid UTF-8 text"},
        {" A", "it begins with a blank"},
        {"A\xe3\x80\x80", "it ends with a blank"},
        {std::string(256, 'a'), "it is longer than 255 bytes"},
        {".marrowick-new-abcdefghijkl.", "it ends with a dot"},
        {"Who?", "it contains \"?\""},
        {"aux.ini", "Windows keeps it for a device"},
        {"COM\xc2\xb9", "Windows keeps it for a device"},  // superscript digits count
        {"CONIN$", "Windows keeps it for a device"},
        {"conout$.log", "Windows keeps it for a device"},
        {"nul .txt", "Windows keeps it for a device"},  // blanks before the dot are dropped
        {"COM10", ""},
        {"Console", ""},
        {"LPT\xc2\xb4", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_name_problem(c.name, "the saves folder"), c.problem) << shown(c.name);
    EXPECT_EQ(printable_name("..\0"s), "..\\x00");
    // Split in two because a hex escape takes every hex digit after it: "\xffA" would be read as
    // one escape.
    EXPECT_EQ(printable_name("\xff"
                             "A\n"),
              "\\xFFA\\x0A");
}

}  // namespace
}  // namespace marrowick
