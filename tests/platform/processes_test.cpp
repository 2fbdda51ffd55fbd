#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "shell/refresh.h"
#include "support/fake_game.h"
#include "support/temp_home.h"
#include "support/ui_helpers.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

TEST(Processes, AGameStartedDetachedIsListedKilledAndLeavesNoZombie) {
    test::TempHome home;
    ASSERT_TRUE(test::stop_fake_games());
    const fs::path game = test::install_fake_game(home.versions(), "v1.08");
    platform::open_file(game);
    // The game is not our child: nothing is left for us to reap.
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(game_running(platform::process_list()));
    // It runs in the launcher's working folder and finds the live folder.
    EXPECT_TRUE(test::process_until([&] { return fs::exists(home.live() / "file0"); }));

    platform::kill_by_image_name("UNDERTALE.exe");
    EXPECT_TRUE(test::process_until([] { return !game_running(platform::process_list()); }));
}

TEST(Processes, OpeningWhatIsNotThereFails) {
    test::TempDir dir;
    EXPECT_THROW(platform::open_file(dir.path() / "UNDERTALE.exe"), std::runtime_error);
    fs::create_directories(dir.path() / "folder.exe");
    EXPECT_THROW(platform::open_file(dir.path() / "folder.exe"), std::runtime_error);
}

TEST(Processes, ListsThisProcess) {
    EXPECT_NE(platform::process_list().find("marrowick_tests"), std::string::npos);
}

// A game that has ended but is not reaped yet (a zombie) is not running.
TEST(Processes, AnEndedGameNotYetReapedIsNotListed) {
    ASSERT_TRUE(test::stop_fake_games());
    test::TempDir dir;
    const fs::path game = dir.path() / "UNDERTALE.exe";
    fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", game);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(game.c_str(), "UNDERTALE.exe", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(test::process_until([] { return test::games_listed() == 1; }));
    kill(pid, SIGKILL);
    // Ours to reap, so it stays a zombie until then.
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    EXPECT_TRUE(test::process_until([&] {
        const std::string text = test::read_file(stat);
        return text.find(") Z ") != std::string::npos;
    }));
    EXPECT_EQ(test::games_listed(), 0);
    EXPECT_FALSE(game_running(platform::process_list()));
    waitpid(pid, nullptr, 0);
}

// Running and Kill have one scope: this user's processes. Another user's game
// is neither listed nor killed.
TEST(Processes, AnotherUsersGameIsNeitherListedNorKilled) {
    ASSERT_TRUE(test::stop_fake_games());
    test::OtherUsersGame other;
    if (!other.started()) GTEST_SKIP() << "only root can start a process of another user";
    EXPECT_EQ(test::games_listed(), 0);
    EXPECT_FALSE(game_running(platform::process_list()));
    platform::kill_by_image_name("UNDERTALE.exe");
    EXPECT_FALSE(test::process_until([&] { return !other.alive(); }, 300)) << "it was killed";

    // This user's game beside it is listed and killed, once.
    test::TempHome home;
    platform::open_file(test::install_fake_game(home.versions(), "v1.08"));
    EXPECT_EQ(test::games_listed(), 1);
    platform::kill_by_image_name("UNDERTALE.exe");
    EXPECT_TRUE(test::process_until([] { return test::games_listed() == 0; }));
    EXPECT_TRUE(other.alive());
}

}  // namespace
}  // namespace marrowick
