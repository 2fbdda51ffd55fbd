// The game as a Linux player runs it: a Windows program started by Wine, in a
// prefix Wine makes at the first start, with no SystemDrive and no wrapper.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "platform/wine.h"
#include "slots/slot_store.h"
#include "support/env_guard.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/spawn.h"
#include "support/trace_tap.h"
#include "support/wine_env.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Windows stand-in counts its saves in the second line of "file0".
int save_number(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / "file0", ec)) return -1;
    const auto lines = test::lines_of(test::read_file(folder / "file0"));
    return lines.size() >= 2 ? std::atoi(lines[1].c_str()) : -1;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
}

// WineEnvironment comes first: WINEPREFIX is set before the launcher's values
// are made, as it is when the launcher starts.
class WineRun : public test::WineEnvironment, public test::LauncherTest {
  protected:
    WineRun() : LauncherTest(test::TempHome::Drive::wine) {}

    void make_slot(const std::string& name, const std::string& file0) {
        test::write_file(home.saves() / name / "file0", file0);
        test::write_file(home.saves() / name / "undertale.ini",
                         "[General]\r\nName=\"Frisk\"\r\nLove=\"1\"\r\nRoom=\"68.000000\"\r\n");
        write_new_marker(home.saves() / name, name);
    }
    void choose(const QString& slot) {
        main_window(launcher).combobox_winmenu_saveslist->setEditText(slot);
        main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    }
    // Presses KILL and waits until nothing runs in the prefix any more.
    void kill_and_wait(double& took) {
        const auto names = test::processes_in_prefix(prefix());
        EXPECT_NE(std::find(names.begin(), names.end(), "UNDERTALE.exe"), names.end())
            << joined(names);
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& n) {
            return n.rfind("wineserver", 0) == 0;
        })) << joined(names);
        ASSERT_TRUE(slots_state(launcher).start_button_kills);
        const auto start = Clock::now();
        test::press_kill(launcher);
        EXPECT_TRUE(
            test::process_until([&] { return test::processes_in_prefix(prefix()).empty(); }, 30000))
            << "still running: " << joined(test::processes_in_prefix(prefix()));
        took = seconds_since(start);
        EXPECT_FALSE(game_running(platform::process_list()));
        EXPECT_TRUE(
            test::process_until([&] { return !slots_state(launcher).start_button_kills; }, 5000));
    }
};

TEST_F(WineRun, RunStartsTheWindowsGameThroughWineAndEverySaveReachesItsSlot) {
    const auto wine = platform::find_in_path("wine");
    ASSERT_TRUE(wine) << "Wine is not installed (scripts/install-deps.sh installs it)";
    ASSERT_STRNE(WINDOWS_GAME_PATH, "")
        << "the Windows stand-in game was not built: x86_64-w64-mingw32-g++ is missing "
           "(scripts/install-deps.sh installs it)";
    ASSERT_TRUE(test::stop_fake_games());

    // As NEW installs it: not executable.
    const fs::path exe = home.versions() / "v1.08" / "UNDERTALE.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(WINDOWS_GAME_PATH, exe);
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);

    std::string user_folder = "users";
    if (!platform::wine_user_name().empty()) user_folder += "/" + platform::wine_user_name();
    const fs::path profile = prefix() / "drive_c" / user_folder;

    // First start: no prefix yet, so the live folder is where Wine will make it.
    ASSERT_FALSE(fs::exists(prefix()));
    EXPECT_EQ(launcher.values.save_appdata_local, profile / "AppData" / "Local" / "UNDERTALE");
    make_slot("First", "Frisk\n41\n");
    build_main_window();
    choose("First");

    auto start = Clock::now();
    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(
        test::process_until([&] { return slots_state(launcher).start_button_kills; }, 120000))
        << "RUN never turned into KILL";
    const double first_kill_shown = seconds_since(start);
    // The game went on from the slot's save 41, and its saves come back into the slot.
    ASSERT_TRUE(
        test::process_until([&] { return save_number(home.saves() / "First") >= 44; }, 120000))
        << "the slot holds save " << save_number(home.saves() / "First");
    const double first_saves_back = seconds_since(start);
    test::save_screenshot(launcher.win_menu, "wine_run_kill");
    EXPECT_NE(test::read_file(home.saves() / "First" / "undertale.ini").find("Time="),
              std::string::npos);
    EXPECT_EQ(read_marker(home.saves() / "First"), "First");
    EXPECT_FALSE(fs::exists(prefix() / "drive_c" / "Users")) << "a stray profile tree";
    // Started in its own folder, as a double-click starts it.
    std::string folder = "Z:" + fs::canonical(exe.parent_path()).string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(test::read_file(launcher.values.save_appdata_local / "started_in.txt"), folder);

    double first_gone = 0;
    kill_and_wait(first_gone);
    // What the game wrote before it was killed goes into its slot too.
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    const std::string first_file0 = test::read_file(home.saves() / "First" / "file0");

    // Second start: the prefix records the folder, whose letter case on disk
    // now differs from the record, as Wine allows.
    ASSERT_TRUE(fs::exists(prefix() / "user.reg"));
    fs::rename(profile / "AppData", profile / "appdata");
    test::TraceTap tap;
    launcher.values = home.values();
    const std::string traced = tap.out();
    const fs::path live = profile / "appdata" / "Local" / "UNDERTALE";
    EXPECT_EQ(launcher.values.save_appdata_local, live);
    EXPECT_EQ(traced, "live save folder, as the Wine prefix records it: " + live.string() + "\n");
    launcher.values.last_time_save = file0_time(live);
    make_slot("Second", "Frisk\n500\n");
    choose("Second");
    // The copy-back of the first game's last save, if one runs, ends first:
    // a Run waits for it.
    ASSERT_TRUE(test::finish_copy_backs(launcher));

    start = Clock::now();
    slots_state(launcher).button_winmenu_start->click();
    // KILL while Wine still loads the game, before any process is named so.
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    const auto loading = test::processes_in_prefix(prefix());
    EXPECT_EQ(std::count(loading.begin(), loading.end(), "UNDERTALE.exe"), 0) << joined(loading);
    // A second press meanwhile ends nothing (it is the rest of a double
    // click), and a second Run starts nothing.
    slots_state(launcher).button_winmenu_start->click();
    {
        test::TraceTap quiet;
        run_undertale(launcher);
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Game running");
    dialogs.boxes.clear();
    ASSERT_TRUE(
        test::process_until([&] { return slots_state(launcher).start_button_kills; }, 60000))
        << "RUN never turned into KILL";
    const double second_kill_shown = seconds_since(start);
    ASSERT_TRUE(
        test::process_until([&] { return save_number(home.saves() / "Second") >= 503; }, 120000))
        << "the slot holds save " << save_number(home.saves() / "Second");
    EXPECT_FALSE(fs::exists(profile / "AppData")) << "a parallel tree beside the profile's own";
    EXPECT_EQ(test::read_file(home.saves() / "First" / "file0"), first_file0);

    const auto playing = test::processes_in_prefix(prefix());
    EXPECT_EQ(std::count(playing.begin(), playing.end(), "UNDERTALE.exe"), 1) << joined(playing);
    double second_gone = 0;
    kill_and_wait(second_gone);

    EXPECT_TRUE(dialogs.boxes.empty())
        << dialogs.boxes.front().title << ": " << dialogs.boxes.front().text;

    // A program Wine cannot run: the player is told why, and RUN is back.
    test::write_file(home.versions() / "broken" / "UNDERTALE.exe",
                     test::pe_file(0x8664) + std::string(64, '\xff'));
    main_window(launcher).combobox_winmenu_versionslist->setEditText("broken");
    {
        test::TraceTap quiet;
        slots_state(launcher).button_winmenu_start->click();
    }
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    ASSERT_TRUE(test::process_until([&] { return !dialogs.boxes.empty(); }, 120000))
        << "nothing told";
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Game not started");
    EXPECT_NE(dialogs.boxes[0].text.find("What it wrote last:"), std::string::npos)
        << dialogs.boxes[0].text;
    // Standard error: the tap above holds standard output to the end.
    std::cerr << "what a broken program gave: " << dialogs.boxes[0].text << std::endl;
    EXPECT_TRUE(
        test::process_until([&] { return !slots_state(launcher).start_button_kills; }, 5000));

    std::cerr << "Wine timings: first start (Wine makes the prefix) " << first_kill_shown
              << " s to KILL, " << first_saves_back << " s to three saves in the slot, "
              << first_gone << " s until nothing ran; second start " << second_kill_shown
              << " s to KILL, " << second_gone << " s until nothing ran" << std::endl;
}

// Wine 8 runs the game as a process of its own beside start.exe, which waits
// for it: a game the player quits after a few saves, or that crashes in play,
// is no failed start, its saves are in the slot, and RUN is back; a program
// Wine cannot run still is.
TEST_F(WineRun, AGameThatQuitsByItselfIsNoFailedStart) {
    ASSERT_TRUE(platform::find_in_path("wine"))
        << "Wine is not installed (scripts/install-deps.sh installs it)";
    ASSERT_STRNE(WINDOWS_GAME_PATH, "") << "the Windows stand-in game was not built";
    ASSERT_TRUE(test::stop_fake_games());
    const fs::path exe = home.versions() / "v1.08" / "UNDERTALE.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(WINDOWS_GAME_PATH, exe);
    make_slot("First", "Frisk\n41\n");
    build_main_window();
    choose("First");

    struct Round {
        const char* what;
        const char* saves;
        const char* code;
    };
    const Round rounds[] = {
        {"the first start, which makes the prefix, quit after 10 saves", "10", "0"},
        {"a second start, quit after 10 saves", "10", "0"},
        {"a crash after 20 saves", "20", "3"},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        test::EnvGuard saves("WINDOWS_GAME_SAVES", round.saves);
        test::EnvGuard code("WINDOWS_GAME_EXIT_CODE", round.code);
        ASSERT_TRUE(test::finish_copy_backs(launcher));  // the last round's last save
        const int before = save_number(home.saves() / "First");
        launcher.values.last_time_save = file0_time(launcher.values.save_appdata_local);
        slots_state(launcher).button_winmenu_start->click();
        EXPECT_TRUE(slots_state(launcher).start_button_kills);
        ASSERT_TRUE(
            test::process_until([&] { return !slots_state(launcher).start_button_kills; }, 120000))
            << "the game never ended";
        ASSERT_TRUE(test::process_until([&] { return !slots_state(launcher).started_game; }, 5000));
        QCoreApplication::processEvents();  // a box waits for the next turn of the loop
        EXPECT_TRUE(dialogs.boxes.empty())
            << dialogs.boxes.front().title << ": " << dialogs.boxes.front().text;
        dialogs.boxes.clear();
        // Its last save reached the slot before the game ended, or at the refresh after.
        const int last = save_number(launcher.values.save_appdata_local);
        EXPECT_EQ(last, before + std::atoi(round.saves));
        EXPECT_TRUE(
            test::process_until([&] { return save_number(home.saves() / "First") == last; }, 5000))
            << "the slot holds save " << save_number(home.saves() / "First") << " of " << last;
    }

    // A program Wine cannot run is still told.
    test::write_file(home.versions() / "broken" / "UNDERTALE.exe",
                     test::pe_file(0x8664) + std::string(64, '\xff'));
    main_window(launcher).combobox_winmenu_versionslist->setEditText("broken");
    {
        test::TraceTap quiet;
        slots_state(launcher).button_winmenu_start->click();
    }
    ASSERT_TRUE(test::process_until([&] { return !dialogs.boxes.empty(); }, 120000))
        << "nothing told";
    EXPECT_EQ(dialogs.boxes[0].title, "Game not started");
    EXPECT_TRUE(
        test::process_until([&] { return !slots_state(launcher).start_button_kills; }, 5000));
}

// A prefix copied from another machine or made by another tool: Wine made it
// for another user name, and its Shell Folders cache still names that user's
// folder. Wine gives the game the current user's, and the saves come from
// there; and from the other disk once Local AppData is moved there.
TEST_F(WineRun, APrefixMadeUnderAnotherUserOrWithLocalAppDataMovedSendsTheSavesToTheSlot) {
    ASSERT_TRUE(platform::find_in_path("wine"))
        << "Wine is not installed (scripts/install-deps.sh installs it)";
    ASSERT_STRNE(WINDOWS_GAME_PATH, "") << "the Windows stand-in game was not built";
    ASSERT_TRUE(test::stop_fake_games());

    const std::map<std::string, std::string> olduser = {{"USER", "olduser"}};
    test::Child boot(test::SpawnOptions{{"wine", "wineboot", "-i"}, olduser});
    ASSERT_EQ(boot.wait_exit(std::chrono::minutes(5)), 0) << "wineboot";
    test::Child server(test::SpawnOptions{{"wineserver", "-w"}, olduser});
    ASSERT_EQ(server.wait_exit(std::chrono::minutes(2)), 0) << "wineserver -w";
    const fs::path users = prefix() / "drive_c" / "users";
    ASSERT_TRUE(fs::is_directory(users / "olduser"));
    ASSERT_NE(
        test::read_file(prefix() / "user.reg").find("C:\\\\users\\\\olduser\\\\AppData\\\\Local"),
        std::string::npos)
        << "Wine cached no Local AppData of olduser's";

    const fs::path exe = home.versions() / "v1.08" / "UNDERTALE.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(WINDOWS_GAME_PATH, exe);
    test::EnvGuard user("USER", "frisk");
    test::TraceTap tap;
    launcher.values = home.values();
    const fs::path live = users / "frisk" / "AppData" / "Local" / "UNDERTALE";
    EXPECT_EQ(launcher.values.save_appdata_local, live);
    EXPECT_EQ(tap.out(),
              "live save folder, as the Wine prefix records it: " + live.string() + "\n");
    make_slot("Copied", "Frisk\n70\n");
    build_main_window();
    choose("Copied");

    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(
        test::process_until([&] { return slots_state(launcher).start_button_kills; }, 120000))
        << "RUN never turned into KILL";
    ASSERT_TRUE(
        test::process_until([&] { return save_number(home.saves() / "Copied") >= 73; }, 120000))
        << "the slot holds save " << save_number(home.saves() / "Copied")
        << "; the game wrote save " << save_number(live);
    EXPECT_FALSE(fs::exists(users / "olduser" / "AppData" / "Local" / "UNDERTALE"));
    double gone = 0;
    kill_and_wait(gone);
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();

    // Then Local AppData moved to another disk with `wine reg add`, as a
    // player does; the cache is left as it was.
    const fs::path disk = prefix().parent_path() / "disk";
    fs::create_directories(disk);
    fs::create_directory_symlink(disk, prefix() / "dosdevices" / "d:");
    test::Child move(test::SpawnOptions{
        {"wine", "reg", "add",
         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "/v",
         "Local AppData", "/t", "REG_EXPAND_SZ", "/d", "D:\\Games\\Local", "/f"}});
    ASSERT_EQ(move.wait_exit(std::chrono::minutes(2)), 0) << "wine reg add";
    test::Child flush(test::SpawnOptions{{"wineserver", "-w"}});
    ASSERT_EQ(flush.wait_exit(std::chrono::minutes(2)), 0) << "wineserver -w";
    const fs::path moved = disk / "Games" / "Local" / "UNDERTALE";
    launcher.values = home.values();
    EXPECT_EQ(launcher.values.save_appdata_local, moved);
    verification(launcher.values);  // as start-up does: the folder is made there
    launcher.values.last_time_save = file0_time(moved);
    make_slot("Moved", "Frisk\n900\n");
    choose("Moved");

    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(
        test::process_until([&] { return slots_state(launcher).start_button_kills; }, 120000))
        << "RUN never turned into KILL";
    ASSERT_TRUE(
        test::process_until([&] { return save_number(home.saves() / "Moved") >= 903; }, 30000))
        << "the slot holds save " << save_number(home.saves() / "Moved") << "; the game wrote save "
        << save_number(moved);
    EXPECT_GE(save_number(home.saves() / "Copied"), 73) << "the first slot was overwritten";
    EXPECT_LT(save_number(home.saves() / "Copied"), 900) << "the first slot was overwritten";
    kill_and_wait(gone);
    EXPECT_TRUE(dialogs.boxes.empty())
        << dialogs.boxes.front().title << ": " << dialogs.boxes.front().text;
}

}  // namespace
}  // namespace marrowick
