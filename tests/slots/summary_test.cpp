#include "slots/summary.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace marrowick {
namespace {

const nlohmann::json rooms = {
    {"6", "Ruins - Entrance"}, {"112", "Waterfall - Somewhere"}, {"236", "The End"}};

std::string ini(const std::string& name, const std::string& love, const std::string& room) {
    return "[General]\r\nName=" + name + "\r\nLove=" + love + "\r\nRoom=" + room + "\r\n";
}

struct Case {
    const char* what;
    std::string ini;
    SlotSummary expected;
};

TEST(Summary, ReadsTheSlotsOwnSettings) {
    const Case cases[] = {
        {"pacifist, quoted",
         ini("\"Frisk\"", "\"1.000000\"", "\"236.000000\""),
         {"The End", "Pacifist", "green", "Name:Frisk", "white", "Lv:1.00"}},
        {"pacifist, bare",
         ini("Frisk", "1.000000", "6.000000"),
         {"Ruins - Entrance", "Pacifist", "green", "Name:Frisk", "white", "Lv:1.00"}},
        {"love 1",
         ini("a", "1", "112.000000"),
         {"Waterfall - Somewhere", "Pacifist", "green", "Name:a", "white", "Lv:1"}},
        {"love 1.0",
         ini("a", "1.0", "112.000000"),
         {"Waterfall - Somewhere", "Pacifist", "green", "Name:a", "white", "Lv:1.0"}},
        {"love with blanks and exponent",
         ini("a", "\" 1e0 \"", "112.000000"),
         {"Waterfall - Somewhere", "Pacifist", "green", "Name:a", "white", "Lv: 1e0"}},
        {"lv 12",
         ini("Chara", "12.000000", "112.000000"),
         {"Waterfall - Somewhere", "Genocide or neutral", "orange", "Name:Chara", "white",
          "Lv:12.0"}},
        {"room of seven characters",
         ini("a", "2", "6.00000"),
         {"Location not found", "Genocide or neutral", "orange", "Name:a", "white", "Lv:2"}},
        {"unknown room",
         ini("a", "1", "999.000000"),
         {"Location not found", "Pacifist", "green", "Name:a", "white", "Lv:1"}},
        {"inner quotes stay",
         ini("\"The \"Cool\" Kid\"", "1", "6.000000"),
         {"Ruins - Entrance", "Pacifist", "green", "Name:The \"Cool\" Kid", "white", "Lv:1"}},
        {"key case and colon",
         "[General]\nNAME: x\nlove : 3\nroom=236.000000\n",
         {"The End", "Genocide or neutral", "orange", "Name:x", "white", "Lv:3"}},
    };
    for (const auto& c : cases) {
        test::TempDir saves;
        test::write_file(saves.path() / "slot" / "undertale.ini", c.ini);
        EXPECT_EQ(summarize_slot(saves.path(), "slot", rooms), c.expected) << c.what;
    }
}

TEST(Summary, SaveEmptyWhenThereIsNoSettingsFile) {
    test::TempDir saves;
    std::filesystem::create_directories(saves.path() / "empty slot");
    const SlotSummary empty{"", "", "", "Save Empty", "red", ""};
    EXPECT_EQ(summarize_slot(saves.path(), "empty slot", rooms), empty);
    EXPECT_EQ(summarize_slot(saves.path(), "no such slot", rooms), empty);
    std::filesystem::create_directories(saves.path() / "odd" / "undertale.ini");
    EXPECT_EQ(summarize_slot(saves.path(), "odd", rooms), empty);
}

TEST(Summary, BrokenSettingsFailNamingTheReason) {
    struct Broken {
        std::string ini;
        const char* reason;
    };
    const Broken cases[] = {
        {"[Other]\nName=a\n", "[General]"},
        {"[General]\nName=a\nRoom=1\n", "Love"},
        {"[General]\nLove=1\nRoom=1\n", "Name"},
        {"[General]\nName=a\nLove=1\n", "Room"},
        {"[General]\nName=a\nLove=\"lots\"\nRoom=1\n", "not a number"},
        {"[General]\nName=a\nLove=0x1\nRoom=1\n", "not a number"},
        {"[General]\nName=\xff\nLove=1\nRoom=1\n", "decode"},
        {"[General]\nName=a\n[General]\n", "repeated"},
    };
    for (const auto& c : cases) {
        test::TempDir saves;
        test::write_file(saves.path() / "slot" / "undertale.ini", c.ini);
        try {
            summarize_slot(saves.path(), "slot", rooms);
            ADD_FAILURE() << "accepted " << c.ini;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(Summary, RealGameRoomsAreKnown) {
    const auto table = nlohmann::json::parse(test::read_file(test::data_dir() / "rooms.json"));
    test::TempDir saves;
    test::write_file(saves.path() / "slot" / "undertale.ini",
                     ini("\"Chara\"", "\"1.000000\"", "\"68.000000\""));
    EXPECT_EQ(summarize_slot(saves.path(), "slot", table).location, "Snowdin - Town");
}

}  // namespace
}  // namespace marrowick
