// The real program, run as the player runs it, on an X server of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "slots/slot_store.h"
#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/temp_home.h"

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

// The X windows whose title is exactly `title`.
std::vector<std::string> windows_titled(const XServer& x, const std::string& title) {
    const CommandResult r = test::run_command(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, x.display());
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; std::getline(in, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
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

TEST(Program, ASecondLauncherInTheSameFolderSaysSoAndLeavesTheFirstAlone) {
    test::TempHome home;
    XServer x;
    test::TempDir first_output, second_output;
    LauncherProcess first(x.display(), first_output.path());
    ASSERT_TRUE(test::wait_until([&] { return !windows_titled(x, "Marrowick").empty(); }))
        << first.out() << first.err();
    const fs::path slot = home.saves() / "Chara";
    test::write_file(slot / "file0", "start");
    write_new_marker(slot, "Chara");
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);

    LauncherProcess second(x.display(), second_output.path());
    std::vector<std::string> boxes;
    ASSERT_TRUE(test::wait_until([&] {
        return !(boxes = windows_titled(x, "Already running")).empty();
    })) << second.out()
        << second.err();
    ASSERT_TRUE(press_key(x, boxes[0], "Return"));
    ASSERT_TRUE(test::wait_until([&] { return !second.running(); }, 20s));
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_FALSE(contains(second.out(), "verification...")) << second.out();
    // The first goes on saving.
    ASSERT_TRUE(game_saves(home.live(), slot, "after the second")) << first.out() << first.err();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(windows_titled(x, "Marrowick").size(), 1u);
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
