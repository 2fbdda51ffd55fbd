/*
 * Pins down the INI dialect used by slot markers, then the marker and slot-folder functions. Text
 * goes through parse_ini into an IniDocument whose sections and keys are looked up by name, and
 * write_ini turns such a document back into text. The marker tests work on Marrowick.ini in a
 * temporary folder and check the name read back or, where layout matters, the exact bytes. The
 * last tests settle which folder entries count as slots. Tests share no state: each builds its own
 * documents or TempDir.
 */
#include "slots/ini.h"

#include <gtest/gtest.h>

#include "base/refusal.h"
#include "slots/slot_store.h"
#include "support/temp_home.h"

namespace marrowick {
namespace {

// One document and one lookup in it. `key` is the spelling used for the lookup, which may differ
// in case from the one in `text`; `value` is the exact string expected, quotes included.
struct Accepted {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. Without it a failure would print the struct's raw bytes instead of the case name.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << c.name;
}

class IniAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(IniAccepts, ReadsTheValue) {
    const auto& c = GetParam();
    const IniDocument doc = parse_ini(c.text);
    const IniSection* section = doc.find_section(c.section);
    ASSERT_NE(section, nullptr);
    const std::string* value = section->find(c.key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.value);
}

// An indented line continues the value with its indent dropped ("first" and "  second" give
// "first\nsecond"), but an indented # line is still a comment and adds nothing. A line splits at
// its first separator, so "a=b:c" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Documents, IniAccepts,
    testing::Values(
        Accepted{"lf", "[Info]\nname = Frisk\n", "Info", "name", "Frisk"},
        Accepted{"crlf", "[Info]\r\nname = Frisk\r\n\r\n", "Info", "name", "Frisk"},
        Accepted{"colon", "[Info]\nname: Frisk\n", "Info", "name", "Frisk"},
        Accepted{"key case", "[General]\nLove=\"1.000000\"\n", "General", "LOVE", "\"1.000000\""},
        Accepted{"comments", "# top\n[Info]\n; inner\nname = a\n  # not a continuation\n", "Info",
                 "name", "a"},
        Accepted{"continuation", "[Info]\nname = first\n  second\n", "Info", "name",
                 "first\nsecond"},
        Accepted{"blanks around value", "[Info]\nname   =   spaced out  \n", "Info", "name",
                 "spaced out"},
        Accepted{"literal percent", "[Info]\nname = 100% true\n", "Info", "name", "100% true"},
        Accepted{"first separator wins", "[Info]\nname = a=b:c\n", "Info", "name", "a=b:c"},
        Accepted{"no final newline", "[Info]\nname = x", "Info", "name", "x"}),
    [](const auto& case_info) {
        // GoogleTest allows only letters, digits and underscores here, so "key case" becomes
        // "key_case". Names that differ only in other characters would end up as duplicates.
        std::string n = case_info.param.name;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// Unlike keys, section names are compared with their case. A lookup that misses gives null rather
// than an exception.
TEST(IniRules, SectionNamesMatchExactly) {
    const IniDocument doc = parse_ini("[Info]\nname = a\n");
    EXPECT_EQ(doc.find_section("info"), nullptr);
    EXPECT_NE(doc.find_section("Info"), nullptr);
}

// One broken rule refuses the whole document. The indented line is among them because no key
// stands before it that it could continue.
TEST(IniRules, RejectsBrokenDocuments) {
    const char* rejected[] = {
        "[Info]\nname = a\n[Info]\nname = b\n",  // repeated section
        "[Info]\nname = a\nNAME = b\n",          // repeated key, other case
        "name = a\n[Info]\n",                    // text before the first section
        "[Info]\njunk line\n",                   // neither header, key, comment nor blank
        "  indented = before section\n[Info]\n",
        "[Info]\n = no key\n",
    };
    for (const char* text : rejected) EXPECT_THROW(parse_ini(text), IniError) << text;
}

// `sections` sections of `keys` keys each (every thousandth key continued on
// the next line), then `empty` sections without keys.
std::string large_document(int sections, int keys, int empty) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[Section " + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keys; ++k) {
            text += "Key" + std::to_string(k) + " = value " + std::to_string(k) + "\r\n";
            // Zero passes this check too, so Key0 is continued in each section, even one with a
            // single key. The expected "value 0\ncontinued" below relies on that.
            if (k % 1000 == 0) text += "\tcontinued\r\n";
        }
    }
    for (int s = 0; s < empty; ++s) text += "[Empty " + std::to_string(s) + "]\r\n";
    return text;
}

// Documents of over 1 MB in the shapes that cost most when repeats are
// looked for naively (the same key in each of many sections is no repeat).
TEST(IniRules, LargeDocumentsAreReadWholeWithEveryRule) {
    struct Shape {
        const char* what;
        int sections;
        int keys;
        int empty;
    };
    const Shape shapes[] = {
        {"one section of many keys", 1, 50'000, 0},
        {"many sections", 50'000, 1, 0},
        {"many keys, then many empty sections", 1, 50'000, 50'000},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string text = large_document(shape.sections, shape.keys, shape.empty);
        // Guards the test itself: 50,000 key lines of up to 24 bytes come to about 1.18 MB, so a
        // smaller count could slip under the size meant here.
        ASSERT_GT(text.size(), 1'000'000u);

        const IniDocument doc = parse_ini(text);
        // A section without keys still counts as a section, so the third shape gives 1 + 50,000.
        ASSERT_EQ(doc.sections.size(), static_cast<std::size_t>(shape.sections + shape.empty));
        const IniSection* first = doc.find_section("Section 0");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->keys.size(), static_cast<std::size_t>(shape.keys));
        EXPECT_EQ(*first->find("KEY0"), "value 0\ncontinued");
        // Keys are stored in lower case and in document order, so the last of 50,000 is
        // "key49999".
        EXPECT_EQ(first->keys.back().first, "key" + std::to_string(shape.keys - 1));

        // A repeat far from the first is still found.
        EXPECT_THROW(parse_ini(text + "[Section 0]\r\n"), IniError);
    }
    // With no empty sections after it, the appended line lands in Section 0. EXPECT_THROW would
    // not do here, since the message is checked as well: it gives the key in lower case although
    // the repeat was written KEY0.
    const std::string many_keys = large_document(1, 50'000, 0);
    try {
        parse_ini(many_keys + "KEY0 = again\r\n");
        ADD_FAILURE() << "a repeated key was accepted";
    } catch (const IniError& e) {
        EXPECT_NE(std::string(e.what()).find("key key0 repeated in [Section 0]"), std::string::npos)
            << e.what();
    }
}

TEST(IniRules, WriterUsesCrLfLowerCaseKeysAndAnEmptyLineAfterEachSection) {
    IniDocument doc;
    doc.sections.push_back({"Info", {}});
    // set() lowers the key, so "Name" comes out as "name". A line break inside a value is written
    // as CR LF and a tab, which parse_ini reads back as a continuation.
    doc.sections.back().set("Name", "Frisk");
    doc.sections.push_back({"Other", {{"key", "two\nlines"}}});
    EXPECT_EQ(write_ini(doc),
              "[Info]\r\nname = Frisk\r\n\r\n[Other]\r\nkey = two\r\n\tlines\r\n\r\n");
    const IniDocument back = parse_ini(write_ini(doc));
    EXPECT_EQ(*back.find_section("Other")->find("key"), "two\nlines");
}

TEST(Marker, RoundTripsNamesLiterally) {
    test::TempDir dir;
    struct Case {
        std::string written;
        std::string read;
    };
    const Case cases[] = {
        {"Frisk", "Frisk"},
        {"Chara ÉÀüø 日本", "Chara ÉÀüø 日本"},
        {"100% pacifist", "100% pacifist"},
        {"%(name)s", "%(name)s"},
    };
    // All cases write to the same folder, so each call also replaces the marker before it. The
    // check after the refused name expects the last case, "%(name)s"; keep the two in step when
    // adding cases.
    for (const auto& c : cases) {
        write_new_marker(dir.path(), c.written);
        EXPECT_EQ(read_marker(dir.path()), c.read) << c.written;
    }
    // It would read back as "leading blank": refused, the marker left as it was.
    EXPECT_THROW(write_new_marker(dir.path(), " leading blank"), Refusal);
    EXPECT_EQ(read_marker(dir.path()), "%(name)s");
    write_new_marker(dir.path(), "100%");
    EXPECT_EQ(test::read_file(dir.path() / "Marrowick.ini"), "[Info]\r\nname = 100%\r\n\r\n");
}

TEST(Marker, RenameKeepsOtherKeysAndDropsComments) {
    test::TempDir dir;
    test::write_file(dir.path() / "Marrowick.ini",
                     "; made by hand\n[Info]\nName = old\nExtra = kept\n[More]\nk: v\n");
    // The key is matched without regard to case, so "Name" is replaced, not doubled. The rest
    // comes out in the writer's layout: "k: v" turns into "k = v", with sections and keys in their
    // old order.
    rename_in_marker(dir.path(), "new");
    EXPECT_EQ(test::read_file(dir.path() / "Marrowick.ini"),
              "[Info]\r\nname = new\r\nextra = kept\r\n\r\n[More]\r\nk = v\r\n\r\n");
}

// Renaming is more lenient than reading: read_marker throws when the key is missing, while
// rename_in_marker needs only the [Info] section.
TEST(Marker, RenameAddsTheKeyWhenMissing) {
    test::TempDir dir;
    test::write_file(dir.path() / "Marrowick.ini", "[Info]\n");
    rename_in_marker(dir.path(), "named");
    EXPECT_EQ(read_marker(dir.path()), "named");
}

TEST(Marker, FailuresLeaveTheFileAlone) {
    test::TempDir dir;
    const auto file = dir.path() / "Marrowick.ini";
    // Missing marker, missing section, missing key, rejected document.
    EXPECT_THROW(read_marker(dir.path()), std::exception);
    EXPECT_THROW(rename_in_marker(dir.path(), "x"), std::exception);
    for (const char* text : {"[Other]\nname = a\n", "[Info]\nother = a\n", "[Info]\njunk\n"}) {
        test::write_file(file, text);
        EXPECT_THROW(read_marker(dir.path()), std::exception) << text;
    }
    // A rename that fails must leave the bytes as they were, so the file is compared whole
    // afterwards.
    test::write_file(file, "[Other]\nname = a\n");
    EXPECT_THROW(rename_in_marker(dir.path(), "x"), std::exception);
    EXPECT_EQ(test::read_file(file), "[Other]\nname = a\n");
    // The slot folder has to exist already; writing a marker does not create it.
    EXPECT_THROW(write_new_marker(dir.path() / "missing", "x"), std::exception);
    // The bytes FF FE are not valid UTF-8, so the name is refused instead of being passed on.
    test::write_file(file, "[Info]\nname = \xff\xfe\n");
    EXPECT_THROW(read_marker(dir.path()), std::exception);
}

TEST(SlotExists, OnlyNamesSafeAsPathsOfRealFolders) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
#ifdef _WIN32
    const bool kept_names = false;  // Windows would reach "real" for "real."
#else
    // Made by hand, or by an earlier build: names the rule no longer allows stay slots.
    const bool kept_names = true;
    std::filesystem::create_directories(dir.path() / "real.");
    std::filesystem::create_directories(dir.path() / "real ");
    std::filesystem::create_directories(dir.path() / "CON");
#endif
    test::write_file(dir.path() / "a file", "x");
    struct Case {
        const char* name;
        bool exists;
    };
    // Names such as "real/", "real/." and ".." would lead to a real folder as paths, yet are no
    // slot names. "real " is refused even where that folder was made above, unlike "real." and
    // "CON".
    const Case cases[] = {
        {"", false},       {".", false},       {"..", false},    {"real.", kept_names},
        {"real ", false},  {"re\\al", false},  {"real/", false}, {"C:", false},
        {"a file", false}, {"missing", false}, {"real", true},   {"CON", kept_names},
        {"real/.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(slot_exists(dir.path(), c.name), c.exists) << c.name;
}

TEST(ListSlots, ListsFoldersOnly) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "one");
    std::filesystem::create_directories(dir.path() / "two");
    test::write_file(dir.path() / "file", "x");
    auto names = list_slots(dir.path());
    // Sorted first because the test does not rely on the order of the listing. A missing parent
    // folder throws, so it can't be mistaken for one without slots.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    EXPECT_THROW(list_slots(dir.path() / "gone"), std::exception);
}

}  // namespace
}  // namespace marrowick
