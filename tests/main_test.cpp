// The real program, run as the player runs it, on an X server of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "slots/slot_store.h"
#include "support/env_guard.h"
#include "support/fake_game.h"
#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/spawn.h"
#include "support/temp_home.h"
#include "support/x_display.h"
#include "support/x_server.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using namespace std::chrono_literals;
using test::CommandResult;
using test::LauncherProcess;
using test::XServer;

const char* const no_love_ini = "[General]\r\nName=\"Chara\"\r\nRoom=\"68.000000\"\r\n";
const char* const bad_love_ini =
    "[General]\r\nName=\"Chara\"\r\nLove=\"lots\"\r\nRoom=\"68.000000\"\r\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The X windows whose title is exactly `title`, as decimal ids.
std::vector<std::string> windows_titled(const std::string& display, const std::string& title) {
    const CommandResult r = test::run_command(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, display);
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; std::getline(in, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
}
std::vector<std::string> windows_titled(const XServer& x, const std::string& title) {
    return windows_titled(x.display(), title);
}

// The window the window manager gave the keyboard to, as a decimal id.
std::string active_window(const std::string& display) {
    std::string id = test::run_command({"xdotool", "getactivewindow"}, display).out;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

// The managed windows from the bottom to the top, as decimal ids.
std::vector<std::string> stacking(const std::string& display) {
    const std::string out =
        test::run_command({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, display).out;
    std::vector<std::string> ids;
    for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
        ids.push_back(std::to_string(std::stoul(out.substr(at), nullptr, 16)));
    return ids;
}

// Whether the main window `id` is on screen whole: the white border of its
// versions panel shows (a window coming back may be drawn bit by bit).
bool main_window_shown(const std::string& display, const std::string& id) {
    const std::string out = test::run_command({"xdotool", "getwindowgeometry", id}, display).out;
    const std::size_t at = out.find("Position: ");
    if (at == std::string::npos) return false;
    int x = 0, y = 0;
    if (std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y) != 2) return false;
    const QImage screen = test::grab_screen(display);
    return screen.pixel(x + 42, y + 200) == qRgb(255, 255, 255);
}

std::ptrdiff_t place_of(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
}

// Gives the window the keyboard and presses `key` on it, as a person would.
bool press_key(const XServer& x, const std::string& window, const std::string& key) {
    return test::run_command({"xdotool", "windowfocus", "--sync", window, "key", key}, x.display())
               .exit_code == 0;
}

// Answers the one failure box with `key`; false when none opened in time.
bool answer_failure_box(const XServer& x, const std::string& key) {
    std::vector<std::string> boxes;
    if (!test::wait_until(
            [&] { return !(boxes = windows_titled(x, "An error has ocurred")).empty(); }))
        return false;
    if (boxes.size() != 1 || !press_key(x, boxes[0], key)) return false;
    return test::wait_until([&] { return windows_titled(x, "An error has ocurred").empty(); }, 10s);
}

// Writes a new save into the live folder, as the game does, with a time of
// its own, and waits for it to reach `slot`.
bool game_saves(const fs::path& live, const fs::path& slot, const std::string& content) {
    test::write_file(live / "file0", content);
    const auto later = fs::last_write_time(live / "file0") + 1s;
    fs::last_write_time(live / "file0", later);
    return test::wait_until([&] {
        std::error_code ec;
        return fs::exists(slot / "file0", ec) && test::read_file(slot / "file0") == content;
    });
}

TEST(Program, AnsweringAFailureEitherWayLeavesTheLauncherRunningAndSaving) {
    test::TempHome home;
    // The live folder belongs to a slot whose summary cannot be read: the
    // first refresh fails.
    const fs::path slot = home.saves() / "Chara";
    test::write_file(slot / "undertale.ini", no_love_ini);
    test::write_file(slot / "file0", "start");
    write_new_marker(slot, "Chara");
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);
    // A report that cannot be sent: answering yes must not end anything either.
    test::write_file(
        home.home() / "settings.json",
        R"({"api_base_url": "https://127.0.0.1:9", "web_base_url": "https://127.0.0.1:9",)"
        R"( "feedback_webhook_url": "https://127.0.0.1:)" +
            std::to_string(test::unused_port()) + R"(/api/webhooks/1/tok"})");

    XServer x;
    test::TempDir output;
    LauncherProcess launcher(x.display(), output.path());
    ASSERT_TRUE(test::wait_until([&] { return !windows_titled(x, "Marrowick").empty(); }))
        << launcher.out() << launcher.err();

    // Unanswered, the box holds nothing up: the game's saves still reach their slot.
    ASSERT_TRUE(test::wait_until([&] {
        return !windows_titled(x, "An error has ocurred").empty();
    })) << launcher.out()
        << launcher.err();
    ASSERT_TRUE(game_saves(home.live(), slot, "while the box waits"))
        << launcher.out() << launcher.err();
    EXPECT_EQ(windows_titled(x, "An error has ocurred").size(), 1u);

    // Yes, by its key: the report is tried, then the launcher goes on.
    ASSERT_TRUE(answer_failure_box(x, "y")) << launcher.out() << launcher.err();
    ASSERT_TRUE(test::wait_until([&] { return contains(launcher.out(), "no conection"); }));
    ASSERT_TRUE(game_saves(home.live(), slot, "after yes")) << launcher.out() << launcher.err();
    ASSERT_TRUE(launcher.running()) << launcher.out() << launcher.err();

    // Another failure, and Enter: No is the default, so no report is tried.
    test::write_file(slot / "undertale.ini", bad_love_ini);
    ASSERT_TRUE(answer_failure_box(x, "Return")) << launcher.out() << launcher.err();
    ASSERT_TRUE(game_saves(home.live(), slot, "after no")) << launcher.out() << launcher.err();
    const std::string out = launcher.out();
    EXPECT_EQ(out.find("no conection"), out.rfind("no conection")) << out;

    // And a third, answered no with Escape.
    test::write_file(slot / "undertale.ini", no_love_ini);
    ASSERT_TRUE(answer_failure_box(x, "Escape")) << launcher.out() << launcher.err();
    ASSERT_TRUE(game_saves(home.live(), slot, "after escape")) << launcher.out() << launcher.err();

    EXPECT_TRUE(launcher.running()) << launcher.out() << launcher.err();
    EXPECT_EQ(windows_titled(x, "Marrowick").size(), 1u);
    EXPECT_FALSE(contains(launcher.out(), "Fermeture en cours..")) << launcher.out();
    EXPECT_FALSE(contains(launcher.out() + launcher.err(), "/api/webhooks/1/tok"));
}

// A double click on RUN, as the window system delivers two quick presses:
// one game starts, and the second press, landing on KILL, ends nothing. A
// deliberate press later does.
TEST(Program, ADoubleClickOnRunStartsOneGameAndNeverEndsIt) {
    test::TempHome home;
    test::install_fake_game(home.versions(), "v1.08");
    const fs::path slot = home.saves() / "Frisk";
    test::write_file(slot / "file0", "Frisk\n1\n");
    write_new_marker(slot, "Frisk");
    // The live folder belongs to it, so the saves chooser starts on it; the
    // one version installed is chosen.
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);
    // A save a second, still between them for longer than the quarter second
    // the launcher waits for, as a game's saves are.
    const test::EnvGuard pace("FAKE_GAME_PERIOD_MS", "1000");

    XServer x;
    test::TempDir output;
    LauncherProcess launcher(x.display(), output.path());
    std::vector<std::string> menus;
    ASSERT_TRUE(test::wait_until([&] {
        return (menus = windows_titled(x, "Marrowick")).size() == 1;
    })) << launcher.out()
        << launcher.err();
    // RUN lies at half the window's width and nine tenths of its height.
    const std::string geometry =
        test::run_command({"xdotool", "getwindowgeometry", "--shell", menus[0]}, x.display()).out;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(geometry.substr(geometry.find("WIDTH=")).c_str(), "WIDTH=%d\nHEIGHT=%d",
                          &width, &height),
              2)
        << geometry;
    const std::vector<std::string> click_run = {"xdotool",
                                                "mousemove",
                                                "--sync",
                                                "--window",
                                                menus[0],
                                                std::to_string(width / 2),
                                                std::to_string(height * 9 / 10),
                                                "click"};
    auto twice = click_run;
    twice.insert(twice.end(), {"--repeat", "2", "--delay", "150", "1"});
    ASSERT_EQ(test::run_command(twice, x.display()).exit_code, 0);

    // One game, whose saves reach the slot: the second press ended nothing.
    ASSERT_TRUE(test::wait_until([] { return test::games_listed() == 1; })) << launcher.out();
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(slot / "file0") != "Frisk\n1\n"; }))
        << launcher.out();
    EXPECT_EQ(test::games_listed(), 1) << "the rest of the double click ended the game";

    // Pressed again, as a player presses once the button has shown KILL a
    // while, until the game has ended; the pointer is still on the button.
    const std::vector<std::string> once = {"xdotool", "click", "1"};
    EXPECT_TRUE(test::wait_until(
        [&] {
            test::run_command(once, x.display());
            return test::wait_until([] { return test::games_listed() == 0; }, 500ms);
        },
        30s))
        << launcher.out();
    EXPECT_TRUE(launcher.running()) << launcher.err();
    test::stop_fake_games();
}

// Started again while its window is out of sight (here minimised, as it may
// be behind the game), the launcher brings that window back to the front
// with the keyboard, and the second one ends without a box.
TEST(Program, ASecondLauncherInTheSameFolderBringsTheFirstForwardAndLeavesItAlone) {
    test::TempHome home;
    test::XDesktop x;
    if (!x.running()) GTEST_SKIP() << x.why_not().toStdString();
    const std::string display = x.display().toStdString();
    test::TempDir first_output, second_output;
    LauncherProcess first(display, first_output.path());
    std::vector<std::string> menus;
    ASSERT_TRUE(test::wait_until([&] {
        return (menus = windows_titled(display, "Marrowick")).size() == 1;
    })) << first.out()
        << first.err();
    // The program's own window, of the class its desktop entry names.
    EXPECT_TRUE(contains(test::run_command({"xprop", "-id", menus[0], "WM_CLASS"}, display).out,
                         "\"marrowick\""));
    EXPECT_TRUE(
        contains(test::run_command({"xprop", "-id", menus[0], "WM_TRANSIENT_FOR"}, display).out,
                 "not found"));
    const fs::path slot = home.saves() / "Chara";
    test::write_file(slot / "file0", "start");
    write_new_marker(slot, "Chara");
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);
    ASSERT_EQ(
        test::run_command({"xdotool", "windowminimize", "--sync", menus[0]}, display).exit_code, 0);
    ASSERT_TRUE(test::wait_until([&] { return windows_titled(display, "Marrowick").empty(); }));

    LauncherProcess second(display, second_output.path());
    ASSERT_TRUE(test::wait_until([&] { return !second.running(); }, 20s))
        << second.out() << second.err();
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(contains(second.out(), "its window comes to the front")) << second.out();
    EXPECT_FALSE(contains(second.out(), "verification...")) << second.out();
    EXPECT_TRUE(windows_titled(display, "Already running").empty());
    EXPECT_TRUE(test::wait_until([&] {
        return windows_titled(display, "Marrowick") == menus &&
               active_window(display) == menus[0] && main_window_shown(display, menus[0]);
    })) << first.out();
    test::grab_screen(display).save(QString::fromStdString(
        (test::screenshot_dir() / "main_window_brought_forward_by_a_second_start.png").string()));
    // The first goes on saving.
    ASSERT_TRUE(game_saves(home.live(), slot, "after the second")) << first.out() << first.err();
    EXPECT_TRUE(first.running());
}

// Under a window manager: a box that a dialog's command opened leaves that
// dialog above the main window once answered, with its text and the
// keyboard, so the next keys go on in it.
TEST(Program, ABoxOverTheNewSaveDialogLeavesItOnTopWithTheKeyboard) {
    test::TempHome home;
    fs::create_directories(home.saves() / "name");  // the name the dialog offers is taken
    test::XDesktop x;
    if (!x.running()) GTEST_SKIP() << x.why_not().toStdString();
    const std::string display = x.display().toStdString();
    test::TempDir output;
    LauncherProcess launcher(display, output.path());
    std::vector<std::string> menus, dialogs, boxes;
    ASSERT_TRUE(test::wait_until([&] {
        return (menus = windows_titled(display, "Marrowick")).size() == 1;
    })) << launcher.out()
        << launcher.err();
    // The saves panel's New button, clicked as a person would.
    ASSERT_EQ(test::run_command({"xdotool", "mousemove", "--sync", "--window", menus[0], "638",
                                 "380", "click", "1"},
                                display)
                  .exit_code,
              0);
    ASSERT_TRUE(test::wait_until([&] {
        return (dialogs = windows_titled(display, "New save")).size() == 1 &&
               active_window(display) == dialogs[0];
    })) << launcher.out();
    ASSERT_EQ(test::run_command({"xdotool", "key", "Return"}, display).exit_code, 0);
    ASSERT_TRUE(test::wait_until([&] {
        return (boxes = windows_titled(display, "Name taken")).size() == 1 &&
               active_window(display) == boxes[0];
    })) << launcher.out();
    ASSERT_EQ(test::run_command({"xdotool", "key", "Escape"}, display).exit_code, 0);
    ASSERT_TRUE(test::wait_until([&] { return windows_titled(display, "Name taken").empty(); }));

    EXPECT_TRUE(test::wait_until([&] { return active_window(display) == dialogs[0]; }))
        << "the keyboard is in " << active_window(display) << ", the dialog is " << dialogs[0];
    const std::vector<std::string> order = stacking(display);
    EXPECT_GT(place_of(order, dialogs[0]), place_of(order, menus[0]));
    EXPECT_LT(place_of(order, dialogs[0]), static_cast<std::ptrdiff_t>(order.size()));
    test::grab_screen(display).save(QString::fromStdString(
        (test::screenshot_dir() / "new_save_on_top_after_its_box.png").string()));
    // Typed on: the entry still reads "name", and Enter is the dialog's.
    ASSERT_EQ(test::run_command({"xdotool", "type", "2"}, display).exit_code, 0);
    ASSERT_EQ(test::run_command({"xdotool", "key", "Return"}, display).exit_code, 0);
    EXPECT_TRUE(test::wait_until([&] { return fs::is_directory(home.saves() / "name2"); }))
        << launcher.out();
    EXPECT_TRUE(test::wait_until([&] { return windows_titled(display, "New save").empty(); }));
}

// What a screen reader finds, read through AT-SPI on a session bus of the
// test's own: each control named, each window a frame or a dialog, the
// saving notice announced. tests/gui/shell/screen_reader_view.py reads it and
// opens the dialogs with clicks where it says their buttons are.
TEST(Program, AScreenReaderFindsEveryControlNamedAndHearsTheSavingNotice) {
    const char* const python = "/usr/bin/python3";  // Debian's, which has pyatspi
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher") ||
        test::run_command({python, "-c", "import pyatspi"}, "", 60s).exit_code != 0)
        GTEST_SKIP() << "no AT-SPI here: bash scripts/install-deps.sh";
    test::TempHome home;
    const fs::path slot = home.saves() / "Chara";
    test::write_file(slot / "undertale.ini",
                     "[General]\r\nName=\"Chara\"\r\nLove=\"1\"\r\nRoom=\"68.000000\"\r\n");
    test::write_file(slot / "file0", "start");
    write_new_marker(slot, "Chara");
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);
    test::install_fake_game(home.versions(), "v1.08");
    // The New version dialog asks for the releases: refused at once.
    test::write_file(
        home.home() / "settings.json",
        R"({"api_base_url": "https://127.0.0.1:9", "web_base_url": "https://127.0.0.1:9"})");
    test::XDesktop x;
    if (!x.running()) GTEST_SKIP() << x.why_not().toStdString();
    const std::string display = x.display().toStdString();

    // The accessibility bus is started by the session bus when first asked
    // for, and ends with it; its socket goes in the runtime folder.
    test::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    const std::string bus = "unix:path=" + (runtime.path() / "session-bus").string();
    test::Child session(
        {.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + bus},
         .environment = {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", runtime.path().string()}}});
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(runtime.path() / "session-bus"); }));
    test::EnvGuard on_bus("DBUS_SESSION_BUS_ADDRESS", bus);
    test::EnvGuard own_runtime("XDG_RUNTIME_DIR", runtime.path().string());
    test::EnvGuard reader_on("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

    test::TempDir output;
    LauncherProcess launcher(display, output.path());
    const CommandResult read =
        test::run_command({python, MARROWICK_SOURCE_DIR "/tests/gui/shell/screen_reader_view.py",
                           home.live().string()},
                          display, 300s);
    test::grab_screen(display).save(
        QString::fromStdString((test::screenshot_dir() / "screen_reader_view.png").string()));
    EXPECT_EQ(read.exit_code, 0) << read.out << launcher.out() << launcher.err();
    EXPECT_TRUE(contains(read.out, "History opens")) << read.out;
    EXPECT_TRUE(launcher.running()) << launcher.err();
}

// The launcher quit by its window, or killed, while a copy-back is in the
// middle of a big save: started again, it has the save in its slot.
TEST(Program, QuitOrKilledDuringACopyBackLosesNoSave) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        test::TempHome home;
        const fs::path slot = home.saves() / "Frisk";
        test::write_file(slot / "file0", "Frisk\n1\n");
        write_new_marker(slot, "Frisk");
        fs::create_directories(home.live());
        fs::copy(slot, home.live(), fs::copy_options::recursive);

        test::XDisplay display;
        test::TempDir output;
        const std::string big(64 << 20, 'u');
        {
            LauncherProcess launcher(display.name(), output.path());
            std::optional<test::XDisplay::Window> menu;
            ASSERT_TRUE(test::wait_until([&] {
                return (menu = display.find("Marrowick")).has_value();
            })) << launcher.out()
                << launcher.err();
            // A first save: the launcher knows what the slot holds.
            ASSERT_TRUE(game_saves(home.live(), slot, "Frisk\n2\n")) << launcher.out();
            const std::size_t before = launcher.out().size();
            for (int i = 0; i < 4; ++i)
                test::write_file(home.live() / ("data" + std::to_string(i)), big);
            test::write_file(home.live() / "file0", "Frisk\n3\n");
            fs::last_write_time(home.live() / "file0",
                                fs::last_write_time(home.live() / "file0") + 2s);
            // Inside the copy: its first trace is out, its last not yet.
            ASSERT_TRUE(test::wait_until([&] {
                return launcher.out().find("copie\n", before) != std::string::npos;
            })) << launcher.out();
            if (killed)
                ::kill(launcher.pid(), SIGKILL);
            else
                display.close(menu->id);
            const std::optional<int> code = launcher.wait_exit(30s);
            ASSERT_TRUE(code.has_value()) << "it does not end";
            if (!killed) {
                EXPECT_EQ(*code, 0) << launcher.err();
            }
            std::cout << "ended "
                      << (contains(launcher.out().substr(before), "sauvegarde dans")
                              ? "after the copy"
                              : "inside the copy")
                      << std::endl;
        }
        LauncherProcess again(display.name(), output.path());
        ASSERT_TRUE(test::wait_until([&] { return display.find("Marrowick").has_value(); }))
            << again.out() << again.err();
        EXPECT_TRUE(test::wait_until([&] {
            std::error_code ec;
            return test::read_file(slot / "file0") == "Frisk\n3\n" &&
                   fs::file_size(slot / "data3", ec) == big.size();
        })) << again.out();
        EXPECT_EQ(test::read_file(slot / "data0"), big);
    }
}

TEST(Program, AFailureDuringStartUpEndsItWithCodeOneOnceAnswered) {
    test::TempHome home;
    fs::remove(home.home() / "rooms.json");
    XServer x;
    test::TempDir output;
    LauncherProcess launcher(x.display(), output.path());
    ASSERT_TRUE(answer_failure_box(x, "Escape")) << launcher.out() << launcher.err();
    ASSERT_TRUE(test::wait_until([&] { return !launcher.running(); }, 20s));
    EXPECT_EQ(launcher.exit_code(), 1);
    EXPECT_TRUE(contains(launcher.err(), "rooms.json")) << launcher.err();
}

}  // namespace
}  // namespace marrowick
