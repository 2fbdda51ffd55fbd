/*
 * Checks how the launcher picks its home folder and how it fills that folder with the installed
 * data files. The first tests put made-up facts (variables, working folder, program folder)
 * through choose_home and look at the choice it returns. The later ones hand such a choice to
 * prepare_home and compare the names it reports as copied with what is then on disk. Real folders
 * are made under a temporary one for each case, because both steps look at what exists there.
 */
#include "platform/home.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace marrowick;
using platform::HomeChoice;
using platform::HomeFacts;

namespace {

// An installed program (<prefix>/bin with <prefix>/share/marrowick), a build
// folder's program (no share folder beside it) and a working folder.
struct Layout {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are built from it.
    test::TempDir dir;
    fs::path installed_bin = dir.path() / "usr" / "bin";
    fs::path installed_data = dir.path() / "usr" / "share" / "marrowick";
    fs::path build_bin = dir.path() / "build" / "src";
    fs::path cwd = dir.path() / "work";
    fs::path user = dir.path() / "frisk";
    Layout() {
        // The working folder is made empty, so by itself it doesn't count as a home. A case that
        // wants one adds saves/ or versions/ afterwards.
        for (const fs::path& p : {installed_bin, installed_data, build_bin, cwd, user})
            fs::create_directories(p);
    }
};

}  // namespace

#ifndef _WIN32
// Which folder wins, case by case. On Windows only the working folder counts
// (current_home_facts reads no variable there), and "/xdg" is no absolute path.
TEST(HomeChoice, TheFirstRuleThatHoldsWins) {
    // What the working folder holds when the choice is made.
    enum class Cwd { plain, has_saves, has_versions, saves_is_a_file };
    struct Case {
        const char* what;
        std::optional<std::string> marrowick_home, xdg;
        bool user_home_set;
        Cwd cwd;
        bool installed;
        // Relative to the layout's folder; "" for the working folder.
        std::string home;
        // Whether the choice must also name the installed data folder. When false, an empty path
        // is expected, as for a build folder's program, which has no share folder to copy from.
        bool with_data;
    };
    const Case cases[] = {
        {"MARROWICK_HOME wins over all", "/games/mw", "/xdg", true, Cwd::has_saves, true,
         "/games/mw", true},
        {"a relative MARROWICK_HOME is read from the working folder", "mine", std::nullopt, true,
         Cwd::plain, true, "work/mine", true},
        {"MARROWICK_HOME, build folder's program", "/games/mw", std::nullopt, true, Cwd::plain,
         false, "/games/mw", false},
        {"the working folder with saves/ is a home", std::nullopt, "/xdg", true, Cwd::has_saves,
         true, "", true},
        {"the working folder with versions/ is a home", std::nullopt, std::nullopt, true,
         Cwd::has_versions, true, "", true},
        {"a home as working folder, build folder's program", std::nullopt, "/xdg", true,
         Cwd::has_saves, false, "", false},
        {"a file named saves makes no home", std::nullopt, "/xdg", true, Cwd::saves_is_a_file, true,
         "/xdg/Marrowick", true},
        {"an empty MARROWICK_HOME is unset", "", "/xdg", true, Cwd::plain, true, "/xdg/Marrowick",
         true},
        {"XDG_DATA_HOME", std::nullopt, "/xdg", true, Cwd::plain, true, "/xdg/Marrowick", true},
        {"a relative XDG_DATA_HOME is ignored", std::nullopt, "rel", true, Cwd::plain, true,
         "frisk/.local/share/Marrowick", true},
        {"XDG_DATA_HOME empty", std::nullopt, "", true, Cwd::plain, true,
         "frisk/.local/share/Marrowick", true},
        {"XDG_DATA_HOME unset", std::nullopt, std::nullopt, true, Cwd::plain, true,
         "frisk/.local/share/Marrowick", true},
        {"a build folder's program runs in the working folder", std::nullopt, "/xdg", true,
         Cwd::plain, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh layout for each case, so a saves/ folder made for one can't turn the working
        // folder into a home for the next.
        const Layout l;
        if (c.cwd == Cwd::has_saves) fs::create_directory(l.cwd / "saves");
        if (c.cwd == Cwd::has_versions) fs::create_directory(l.cwd / "versions");
        if (c.cwd == Cwd::saves_is_a_file) test::write_file(l.cwd / "saves", "");
        HomeFacts facts;
        facts.marrowick_home = c.marrowick_home;
        facts.xdg_data_home = c.xdg;
        if (c.user_home_set) facts.user_home = l.user.string();
        facts.working_folder = l.cwd;
        facts.program_folder = c.installed ? l.installed_bin : l.build_bin;
        const HomeChoice choice = platform::choose_home(facts);
        // Three forms of the expected home: "" is the working folder, "/games/mw" is taken as it
        // stands, and "work/mine" goes below the temporary folder. The last is the working folder
        // plus the relative MARROWICK_HOME "mine".
        const fs::path expected = c.home.empty()          ? l.cwd
                                  : c.home.front() == '/' ? fs::path(c.home)
                                                          : l.dir.path() / c.home;
        EXPECT_EQ(choice.home, expected);
        EXPECT_EQ(choice.installed_data, c.with_data ? l.installed_data : fs::path());
    }
}
#endif

// With no variable, no user home and a plain working folder, an installed program has nowhere to
// go. The installed program folder matters here: a build folder's program would simply get the
// working folder.
TEST(HomeChoice, NoHomeVariableAtAllIsAMessage) {
    const Layout l;
    HomeFacts facts;
    facts.working_folder = l.cwd;
    facts.program_folder = l.installed_bin;
    try {
        platform::choose_home(facts);
        // FAIL records the failure and returns from the test; it throws nothing the catch below
        // could take for the expected error.
        FAIL() << "a home was chosen";
    } catch (const std::runtime_error& e) {
        // The message has to name the variable a player can set to get out of this.
        EXPECT_NE(std::string(e.what()).find("MARROWICK_HOME"), std::string::npos);
    }
}

// The data files: put in a new home, updated when the installed ones are
// newer, and never anything of the player's.
TEST(HomePreparation, DataFilesComeWhenMissingOrOlderAndThePlayersStay) {
    const Layout l;
    using namespace std::chrono_literals;
    // Whole seconds: Windows keeps file times to 100 ns only.
    const auto installed_time =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - 1h);
    // Four files are installed but three are expected in the home: settings.json belongs to the
    // player, even when the installation has one.
    for (const char* name : {"loading.png", "start.wav", "rooms.json", "settings.json"}) {
        test::write_file(l.installed_data / name, std::string("installed ") + name);
        fs::last_write_time(l.installed_data / name, installed_time);
    }
    // A folder of the same name as the player's is never copied either.
    fs::create_directories(l.installed_data / "saves" / "Chara");

    const fs::path home = l.user / ".local" / "share" / "Marrowick";
    const HomeChoice choice{home, l.installed_data, "test"};
    // First start: the home is made and filled, settings.json excepted.
    auto copied = platform::prepare_home(choice);
    EXPECT_EQ(copied.size(), 3u);
    EXPECT_EQ(test::read_file(home / "loading.png"), "installed loading.png");
    EXPECT_FALSE(fs::exists(home / "settings.json"));
    EXPECT_FALSE(fs::exists(home / "saves"));
    // The copy keeps the installed file's time. Stamped with the moment of copying, it would be an
    // hour newer than its source, and an update dated in between would be passed over.
    EXPECT_EQ(fs::last_write_time(home / "loading.png"), installed_time);

    // Second start, nothing changed: nothing is written.
    EXPECT_TRUE(platform::prepare_home(choice).empty());

    // A player's newer file stays; an older one and a missing one are updated.
    test::write_file(home / "start.wav", "the player's own");
    test::write_file(home / "rooms.json", "old");
    // The write above gave the file the present time, which would make it look like a player's
    // newer file. Set a day before the installed one, it counts as outdated.
    fs::last_write_time(home / "rooms.json", installed_time - 24h);
    fs::remove(home / "loading.png");
    test::write_file(home / "settings.json", "{\"trash_days\": 3}");
    fs::create_directories(home / "saves" / "Frisk");
    test::write_file(home / "saves" / "Frisk" / "file0", "LV 20");
    copied = platform::prepare_home(choice);
    // Sorted so that the comparison doesn't depend on the order in which the files were copied.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"loading.png", "rooms.json"}));
    EXPECT_EQ(test::read_file(home / "start.wav"), "the player's own");
    EXPECT_EQ(test::read_file(home / "rooms.json"), "installed rooms.json");
    EXPECT_EQ(test::read_file(home / "settings.json"), "{\"trash_days\": 3}");
    EXPECT_EQ(test::read_file(home / "saves" / "Frisk" / "file0"), "LV 20");
    EXPECT_FALSE(fs::exists(home / "saves" / "Chara"));

    // An update installs newer files: they replace the home's.
    test::write_file(l.installed_data / "start.wav", "updated");
    // Set from the home file's own time and not from the clock: both files were written moments
    // ago, and the installed one must be newer beyond doubt.
    fs::last_write_time(l.installed_data / "start.wav",
                        fs::last_write_time(home / "start.wav") + 1min);
    // Only this one is copied: the other two data files in the home carry the installed time since
    // the last start, and an equal time is not older.
    EXPECT_EQ(platform::prepare_home(choice), std::vector<std::string>{"start.wav"});
    EXPECT_EQ(test::read_file(home / "start.wav"), "updated");
}

// Where a folder is expected, something else: a clear message, nothing
// written through it; where a data file is expected, the player's entry stays.
TEST(HomePreparation, HostileEntriesAreRefusedOrLeftAlone) {
    const Layout l;
    test::write_file(l.installed_data / "loading.png", "installed");
    struct Case {
        const char* what;
        // Puts the entry under test at the home's path. The second argument is an empty folder
        // beside it, for whatever a link should point to.
        void (*make)(const fs::path& home, const fs::path& elsewhere);
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"a file", [](const fs::path& h, const fs::path&) { test::write_file(h, "x"); },
         "is not a folder"},
        {"a folder below a file",
         [](const fs::path& h, const fs::path&) {
             // The parent is still empty at this point, so a plain remove is enough to free its
             // name for the file.
             fs::remove(h.parent_path());
             test::write_file(h.parent_path(), "x");
         },
         "Cannot make the launcher home"},
#ifndef _WIN32
        {"a link to nothing",
         [](const fs::path& h, const fs::path& e) { fs::create_directory_symlink(e / "gone", h); },
         "is a link to nothing"},
        {"a link to a file",
         [](const fs::path& h, const fs::path& e) {
             test::write_file(e / "f", "x");
             fs::create_symlink(e / "f", h);
         },
         "is not a folder"},
        // A home moved to another disk behind a link is the player's choice.
        {"a link to a folder",
         [](const fs::path& h, const fs::path& e) {
             fs::create_directory(e / "disk");
             fs::create_directory_symlink(e / "disk", h);
         },
         nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir scratch;
        // The parent exists but the home itself does not, which leaves its name free for make to
        // fill.
        const fs::path home = scratch.path() / "share" / "Marrowick";
        fs::create_directories(home.parent_path());
        fs::create_directory(scratch.path() / "elsewhere");
        c.make(home, scratch.path() / "elsewhere");
        const HomeChoice choice{home, l.installed_data, "test"};
        if (!c.message) {
            EXPECT_EQ(platform::prepare_home(choice), std::vector<std::string>{"loading.png"});
            // Read from behind the link: the data file must have landed in the folder the link
            // leads to.
            EXPECT_EQ(test::read_file(scratch.path() / "elsewhere" / "disk" / "loading.png"),
                      "installed");
            continue;
        }
        try {
            platform::prepare_home(choice);
            // Unlike FAIL, this doesn't end the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The message must also say which path is at fault.
            EXPECT_NE(std::string(e.what()).find(home.string()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(scratch.path() / "elsewhere" / "loading.png"));
    }

#ifndef _WIN32
    // A data file's name taken by a folder, a link or a FIFO: left as it is,
    // never opened, never followed.
    const test::TempDir scratch;
    const fs::path home = scratch.path();
    const HomeChoice choice{home, l.installed_data, "test"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        // Clears the entry of the previous round, whether folder or link. A link is removed itself
        // and its target stays.
        fs::remove_all(home / "loading.png");
        if (kind == 0) fs::create_directory(home / "loading.png");
        if (kind == 1) {
            test::write_file(home / "target", "mine");
            fs::create_symlink(home / "target", home / "loading.png");
        }
        if (kind == 2) {
            // Opening a FIFO that has no other end waits for one, so a prepare_home that opened it
            // would hang here.
            ASSERT_EQ(mkfifo((home / "loading.png").c_str(), 0600), 0);
        }
        EXPECT_TRUE(platform::prepare_home(choice).empty());
        if (kind == 1) {
            EXPECT_EQ(test::read_file(home / "target"), "mine");
        }
    }
#endif
}
