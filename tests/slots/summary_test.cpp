/*
 * Checks how a slot's undertale.ini becomes the few texts and colours shown for it, and when that
 * file has to be read again. The tests write settings files into a temporary saves folder, call
 * summarize_slot with a table of room names, and compare the whole SlotSummary or the text of the
 * exception. The SummaryCache tests ask the same question repeatedly and use reads() to tell a
 * remembered answer from a fresh one. They depend on the order of write, settle and summarize,
 * because a file changed too recently is read again even when nothing else happened to it.
 */
#include "slots/summary.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/file_tree.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// A small table of their own keeps the expected locations independent of the real rooms.json,
// which only RealGameRoomsAreKnown reads.
const nlohmann::json rooms = {
    {"6", "Ruins - Entrance"}, {"112", "Waterfall - Somewhere"}, {"236", "The End"}};

// The values go in verbatim, so a caller that wants quotes in the file passes them as part of the
// text.
std::string ini(const std::string& name, const std::string& love, const std::string& room) {
    return "[General]\r\nName=" + name + "\r\nLove=" + love + "\r\nRoom=" + room + "\r\n";
}

struct Case {
    const char* what;
    std::string ini;
    SlotSummary expected;
};

TEST(Summary, ReadsTheSlotsOwnSettings) {
    // Love is shown as its first four characters once the outer quotes are gone: 12.000000 gives
    // 12.0, and the quoted " 1e0 " keeps its leading blank but loses the trailing one. The route
    // depends on the number, so 1, 1.0 and 1e0 are all Pacifist. A room is looked up without its
    // fraction: 236.000000 finds 236, but 6.00000, one zero short, finds nothing.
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
        // A fresh folder for each case, so no settings file is left over from the one before.
        test::TempDir saves;
        test::write_file(saves.path() / "slot" / "undertale.ini", c.ini);
        EXPECT_EQ(summarize_slot(saves.path(), "slot", rooms), c.expected) << c.what;
    }
}

// Three ways to have no settings file give the same summary and no exception: a slot folder
// without one, no slot folder at all, and a folder standing where the file should be.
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
    // Each text breaks one thing, and the reason is the part of the message that must name it. 0x1
    // is listed because strtod would take it for 1, and \xff because that byte never occurs in
    // valid UTF-8.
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
            // Records the failure without leaving the loop, so the remaining cases still run.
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

TEST(Summary, OnlyAFolderDirectlyInsideTheSavesFolderIsRead) {
    // The saves folder lies two levels down so that climbing texts still land inside the temporary
    // folder: ".." reaches home, and "../../outside" reaches the outside folder beside it.
    test::TempDir root;
    const fs::path home = root.path() / "home";
    const fs::path saves = home / "saves";
    // A good settings file wherever a text could lead.
    const std::string good = ini("Frisk", "1", "6.000000");
    for (const fs::path& at :
         {saves / "slot", saves / "slot" / "inner", home, root.path(), root.path() / "outside"})
        test::write_file(at / "undertale.ini", good);
#ifndef _WIN32  // Windows has no FIFOs.
    fs::create_directories(saves / "fifo slot");
    ASSERT_EQ(::mkfifo((saves / "fifo slot" / "undertale.ini").c_str(), 0600), 0);
#endif
    // Shows that the good file does give a summary, so an empty one below comes from the text
    // asked for and not from the content.
    ASSERT_EQ(summarize_slot(saves, "slot", rooms).name, "Name:Frisk");

    // The lengths given with the two NUL texts matter: without them the strings would end at the
    // NUL, and the last would become plain "slot", which has a real summary.
    const std::string texts[] = {
        "..",
        ".",
        "",
        "../..",
        "../outside",
        "../../outside",
        (root.path() / "outside").string(),
        "slot/inner",
        "slot/",
        "./slot",
        "slot\\inner",
        std::string("..\0slot", 7),
        std::string("slot\0", 5),
#ifndef _WIN32
        // A FIFO is never opened: that would wait for a writer for ever.
        "fifo slot",
#endif
    };
    const SlotSummary empty{"", "", "", "Save Empty", "red", ""};
    SummaryCache cache;
    for (const std::string& text : texts) {
        EXPECT_EQ(summarize_slot(saves, text, rooms), empty) << text;
        EXPECT_EQ(cache.summarize(saves, text, rooms), empty) << text;
    }
    // The empty answers must come without a file having been read, not from reading one and
    // dropping the result.
    EXPECT_EQ(cache.reads(), 0u);
}

// Waits until the last change of `file` is older than `settle` by the clock
// the cache goes by (the change time, which every write moves).
void let_settle(const fs::path& file, std::chrono::milliseconds settle) {
    const auto age = [&] {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        return now - std::chrono::nanoseconds(platform::entry_info(file, true).changed_ns);
    };
    // Gives up after 60000 sleeps of at least a millisecond, so a clock that stands wrong ends in
    // a failed expectation and not a hang.
    for (int i = 0; i < 60000 && age() <= settle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(SummaryCache, ReadsTheFileAgainOnlyWhenItChanged) {
    const auto settle = std::chrono::milliseconds(50);
    test::TempDir saves;
    const fs::path file = saves.path() / "slot" / "undertale.ini";
    test::write_file(file, ini("Frisk", "1", "6.000000"));
    // Without this wait the first answer would be too fresh to keep, and the second call would
    // raise reads() to 2.
    let_settle(file, settle);
    SummaryCache cache(settle);
    EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, "Name:Frisk");
    EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, "Name:Frisk");
    EXPECT_EQ(cache.reads(), 1u);

    struct Change {
        const char* what;
        std::function<void()> make;
        const char* name;
    };
    // Opening with in and out does not truncate, so the new text must be as long as the old one or
    // an old tail would stay; Frisk and Chara both have five letters. The stream is a temporary,
    // closed before the old modification time is put back.
    const auto rewrite_in_place = [&](const std::string& text) {
        const auto time = fs::last_write_time(file);
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text;
        fs::last_write_time(file, time);
    };
    const Change changes[] = {
        // Same size, same inode, same modification time: only the change time tells.
        {"rewritten in place", [&] { rewrite_in_place(ini("Chara", "1", "6.000000")); },
         "Name:Chara"},
        {"replaced by another file",
         [&] {
             const auto time = fs::last_write_time(file);
             test::write_file(file.parent_path() / "new", ini("Asriel", "1", "6.000000"));
             fs::last_write_time(file.parent_path() / "new", time);
             // The rename puts a different file under the same path, with the modification time
             // copied from the one it replaces.
             fs::rename(file.parent_path() / "new", file);
         },
         "Name:Asriel"},
        {"grown", [&] { test::write_file(file, ini("Asriel Dreemurr", "1", "6.000000")); },
         "Name:Asriel Dreemurr"},
    };
    std::uint64_t reads = cache.reads();
    // The order counts: each change starts from the file the previous one left, and the first
    // needs the five-letter name. Each must cost exactly one read, taking reads() from 1 to 4.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        let_settle(file, settle);
        EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, c.name);
        EXPECT_EQ(cache.reads(), ++reads);
        EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, c.name);
        EXPECT_EQ(cache.reads(), reads);
    }

    // A file read just after a change is read again: a second change in the
    // same tick of the file system's clock would not show in its times.
    test::write_file(file, ini("Frisk", "1", "6.000000"));
    // Deliberately no let_settle before this call or the next.
    EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, "Name:Frisk");
    rewrite_in_place(ini("Chara", "1", "6.000000"));
    EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, "Name:Chara");
}

TEST(SummaryCache, ARefusedFileFailsTheSameWayUnreadUntilItChanges) {
    const auto settle = std::chrono::milliseconds(50);
    test::TempDir saves;
    const fs::path file = saves.path() / "slot" / "undertale.ini";
    test::write_file(file, "[General]\nName=a\nRoom=1\n");
    let_settle(file, settle);
    SummaryCache cache(settle);
    std::string first;
    std::string second;
    // Both strings start empty, so a call that wrongly succeeds is caught by the search for "Love"
    // or by the comparison.
    try {
        cache.summarize(saves.path(), "slot", rooms);
    } catch (const std::exception& e) {
        first = e.what();
    }
    try {
        cache.summarize(saves.path(), "slot", rooms);
    } catch (const std::exception& e) {
        second = e.what();
    }
    EXPECT_NE(first.find("Love"), std::string::npos) << first;
    EXPECT_EQ(second, first);
    // The failed read counts as one, and the second failure is answered from memory with the same
    // message.
    EXPECT_EQ(cache.reads(), 1u);

    test::write_file(file, ini("Frisk", "1", "6.000000"));
    EXPECT_EQ(cache.summarize(saves.path(), "slot", rooms).name, "Name:Frisk");
    EXPECT_EQ(cache.reads(), 2u);
}

}  // namespace
}  // namespace marrowick
