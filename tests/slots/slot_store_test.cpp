#include "slots/slot_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/refusal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "slots/slot_commands.h"
#include "support/temp_home.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

std::string shown(const std::string& name) {
    return '"' + printable_name(name) + '"';
}

// Names from dialogs, choosers, markers and tags alike. Each is either refused
// everywhere, or goes into a marker and comes back with the same bytes and
// names one folder directly inside the saves folder.
std::vector<std::string> hostile_names() {
    using namespace std::string_literals;
    return {// Accepted.
            "Genocide run", "Chara \xc3\x89\xc3\x80\xc3\xbc\xc3\xb8 \xe6\x97\xa5\xe6\x9c\xac",
            "100%", "%(name)s", "#not a comment", ";nor this", "[Info]", "name = other", "=",
            "CONSOLE", "COM10", "lpt0", ".hidden", "a..b", "in side",
            "kept 2026-12-15 05h19m06 (2)", "\xf0\x9f\x98\x80",
            "a\xe2\x80\x8d"
            "b",
            std::string(255, 'a'),
            // Refused.
            "", ".", "..", "...", " ", "A ", " A", "\tA", "A\t", "A\nB", "A\rB", "A\r", "\nA",
            "..\0"s, "\0"s, "A\0B"s, "A\x7f", "A\x1b[31m",
            "\xc2\x85"
            "A",
            "\xc2\xa0"
            "A",
            "A\xe3\x80\x80",
            "\xef\xbb\xbf"
            "A",
            "A\xe2\x80\x8b", "\xff", "A\xfe", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "a/b", "a\\b",
            "C:", "../x", "x/..", "A.", std::string(256, 'a'), ".marrowick-new-abcdefghijkl.",
            "\"quoted\"", "Who?", "a*", "<b>", "a|b", "CON", "nul.txt", "Com1", "LPT9.sav.bak",
            "a\x01"
            "b"};
}

TEST(NameRule, EveryNameIsRefusedOrRoundTripsToOneFolderOfTheSaves) {
    TempDir tmp;
    const fs::path saves = tmp.path() / "saves";
    const fs::path scratch = tmp.path() / "scratch";
    fs::create_directories(saves);
    fs::create_directories(scratch);
    int accepted = 0;
    int refused = 0;
    for (const std::string& name : hostile_names()) {
        const std::string problem = plain_name_problem(name, "the saves folder");
        EXPECT_EQ(is_plain_name(name), problem.empty()) << shown(name);
        EXPECT_FALSE(platform::is_temporary_name(name) && problem.empty()) << shown(name);
        const TreeSnapshot before = snapshot(tmp.path());
        if (problem.empty()) {
            ++accepted;
            write_new_marker(scratch, name);
            EXPECT_EQ(read_marker(scratch), name) << shown(name);
            const fs::path folder = create_slot(saves, name, std::nullopt);
            EXPECT_EQ(folder.parent_path(), saves) << shown(name);
            EXPECT_EQ(platform::utf8(folder.filename()), name) << shown(name);
            EXPECT_TRUE(platform::folder_entry_exists(saves, name)) << shown(name);
            EXPECT_EQ(read_marker(folder), name) << shown(name);
            const auto listed = list_slots(saves);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << shown(name);
            // mingw's remove_all gives up on paths longer than 260 characters.
            platform::remove_tree(folder);
            continue;
        }
        ++refused;
        try {
            require_plain_name(name, "a save", "the saves folder");
            ADD_FAILURE() << shown(name) << " was accepted";
        } catch (const Refusal& e) {
            const std::string message = e.what();
            EXPECT_EQ(message, "the name " + shown(name) + " cannot name a save: " + problem);
            EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
                return c >= 0 && c < 0x20;
            })) << message;
        }
        EXPECT_THROW(write_new_marker(scratch, name), Refusal) << shown(name);
        EXPECT_THROW(create_slot(saves, name, std::nullopt), std::exception) << shown(name);
        EXPECT_EQ(snapshot(tmp.path()), before) << shown(name);
        // A folder of that name made by hand is a slot only when its name is
        // safe as a path and reads back from a marker whole.
        std::error_code ec;
        if (name.find('\0') == std::string::npos) fs::create_directory(scratch / name, ec);
        if (!is_existing_name(name) || platform::is_temporary_name(name)) {
            EXPECT_FALSE(slot_exists(scratch, name)) << shown(name);
        }
        // Written into a marker by hand, it comes back whole or not at all,
        // and never as a name unsafe as a path.
        write_file(scratch / marker_file_name, "[Info]\r\nname = " + name + "\r\n\r\n");
        try {
            const std::string back = read_marker(scratch);
            EXPECT_TRUE(is_slot_name(back)) << shown(name) << " read back as " << shown(back);
        } catch (const std::exception&) {
        }
    }
    EXPECT_EQ(accepted, 19);
    EXPECT_GT(refused, 30);
}

// Only real folders are slots: a link in the saves folder names no slot, so
// nothing runs, saves into or deletes through it; leftovers are never listed.
TEST(SlotStore, LinksAndLeftoversAreNoSlots) {
    TempDir tmp;
    const fs::path saves = tmp.path() / "saves";
#ifdef _WIN32
    // Windows drops a final dot: the launcher's own entries begin with a blank there.
    const std::string leftovers[] = {" .marrowick-new-abcdefghijkl",
                                     " .marrowick-old-0123456789ab"};
#else
    const std::string leftovers[] = {".marrowick-new-abcdefghijkl.",
                                     ".marrowick-old-0123456789ab."};
#endif
    std::vector<Node> nodes = {dir("real"), file("real/file0", "x"), dir(leftovers[0]),
                               dir(leftovers[1]), file("a file", "x")};
#ifndef _WIN32  // Wine cannot make symbolic links.
    nodes.push_back(symlink_to("to_real", "real"));
    nodes.push_back(symlink_to("doc", "/usr/share/doc"));
#endif
    make_tree(saves, nodes);
    // One the launcher makes now reads back as one of its own too.
    fs::create_directory(saves / platform::temporary_name("new"));
    auto names = list_slots(saves);
    EXPECT_EQ(names, std::vector<std::string>{"real"});
    EXPECT_TRUE(slot_exists(saves, "real"));
    EXPECT_FALSE(slot_exists(saves, "a file"));
    for (const std::string& leftover : leftovers) EXPECT_FALSE(slot_exists(saves, leftover));
#ifndef _WIN32
    EXPECT_FALSE(slot_exists(saves, "to_real"));
    EXPECT_FALSE(slot_exists(saves, "doc"));
#endif
}

TEST(SlotStore, DeleteRemovesLinksNeverWhatTheyName) {
    TempDir tmp;
    const fs::path saves = tmp.path() / "saves";
    const fs::path outside = tmp.path() / "outside";
    make_tree(outside, {file("precious", "keep"), dir("sub"), file("sub/deep", "keep")});
    std::vector<Node> nodes = {dir("Doomed"), file("Doomed/file0", "x"),
                               file("Doomed/sub/read-only", "x", 0444), dir("Doomed/sub", 0555)};
#ifndef _WIN32  // Wine cannot make symbolic links, Windows has no FIFOs.
    nodes.insert(nodes.begin() + 2, {symlink_to("Doomed/out", outside.string()),
                                     symlink_to("Doomed/file", (outside / "precious").string())});
    nodes.push_back(symlink_to("Doomed/sub/up", ".."));
    nodes.push_back(fifo("Doomed/pipe"));
#endif
    make_tree(saves, nodes);
    const TreeSnapshot outside_before = snapshot(outside);

    platform::delete_folder(saves / "Doomed");

    EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "Doomed")));
    EXPECT_TRUE(fs::is_empty(saves));
    EXPECT_EQ(snapshot(outside), outside_before);
#ifndef _WIN32  // Wine cannot make symbolic links.
    // A link in the saves folder is not a folder to delete.
    fs::create_directory_symlink(outside, saves / "link");
    EXPECT_THROW(platform::delete_folder(saves / "link"), std::runtime_error);
    EXPECT_EQ(snapshot(outside), outside_before);
#endif
}

}  // namespace
