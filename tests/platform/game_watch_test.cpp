#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/game_watch_thread.h"
#include "platform/processes.h"
#include "support/fake_game.h"
#include "support/temp_home.h"
#include "support/ui_helpers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

// A copy of sleep named as the game.
fs::path sleeping_game(const test::TempDir& dir) {
    const fs::path game = dir.path() / "UNDERTALE.exe";
    fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", game);
    return game;
}

std::string comm_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

enum class Becomes { renamed, exec };

// A child of ours that waits for a byte on a pipe, then becomes the game by
// renaming itself or by executing it; named `name` meanwhile, when given.
// Killed and reaped when the object goes.
class Child {
  public:
    Child(Becomes how, const fs::path& game, const char* name = nullptr) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[1]);
            if (name) prctl(PR_SET_NAME, name);
            char byte;
            ssize_t got;
            while ((got = ::read(fds[0], &byte, 1)) < 0) {
            }
            if (got != 1) _exit(0);
            if (how == Becomes::renamed) {
                prctl(PR_SET_NAME, "UNDERTALE.exe");
                for (;;) pause();
            }
            execl(game.c_str(), "UNDERTALE.exe", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        go_ = fds[1];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (go_ >= 0) close(go_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Lets it become the game and waits until the system names it so.
    bool become() {
        if (pid_ <= 0 || write(go_, "x", 1) != 1) return false;
        return test::process_until([&] { return comm_of(pid_) == "UNDERTALE.exe"; });
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
};

struct BecomeCase {
    const char* name;
    Becomes how;
    std::chrono::milliseconds young;
    unsigned rounds;
    unsigned calls;               // the calls that may pass before the game is seen
    const char* named = nullptr;  // its name before it becomes the game
};

void PrintTo(const BecomeCase& c, std::ostream* os) {
    *os << c.name;
}

class GameWatchBecome : public testing::TestWithParam<BecomeCase> {};

// A process already seen that turns into the game is noticed: at the next
// call while it is new, within the turn of the others afterwards.
TEST_P(GameWatchBecome, AProcessAlreadySeenThatBecomesTheGameIsNoticed) {
    const BecomeCase& c = GetParam();
    ASSERT_TRUE(test::stop_fake_games());
    test::TempDir dir;
    const fs::path game = sleeping_game(dir);
    platform::GameWatch watch(c.young, c.rounds);
    EXPECT_FALSE(watch.game_running());  // running before the process starts
    Child child(c.how, game, c.named);
    ASSERT_GT(child.pid(), 0);
    if (c.named) {
        ASSERT_TRUE(test::process_until([&] { return comm_of(child.pid()) == c.named; }));
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(watch.game_running());

    ASSERT_TRUE(child.become());
    unsigned calls = 1;
    while (!watch.game_running() && calls <= c.rounds) ++calls;
    EXPECT_LE(calls, c.calls);

    kill(child.pid(), SIGKILL);
    waitpid(child.pid(), nullptr, 0);
    EXPECT_FALSE(watch.game_running()) << "gone at the next call";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameWatchBecome,
    testing::Values(BecomeCase{"YoungRenamed", Becomes::renamed, 5s, 1000, 1},
                    BecomeCase{"YoungExec", Becomes::exec, 5s, 1000, 1},
                    BecomeCase{"OldRenamed", Becomes::renamed, 0ms, 4, 4},
                    BecomeCase{"OldExec", Becomes::exec, 0ms, 4, 4},
                    // Wine's loader, long after it started, under the
                    // names it goes by meanwhile: at the next call.
                    BecomeCase{"OldWine64", Becomes::renamed, 0ms, 1000, 1, "wine64"},
                    BecomeCase{"OldWine", Becomes::exec, 0ms, 1000, 1, "wine"},
                    BecomeCase{"OldPreloader", Becomes::renamed, 0ms, 1000, 1, "wine64-preloade"},
                    BecomeCase{"OldExeName", Becomes::renamed, 0ms, 1000, 1, "start.EXE"},
                    // Any other name waits for its turn.
                    BecomeCase{"OldOtherName", Becomes::renamed, 0ms, 4, 4, "oldgame"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A pid freed and taken again by a game between two calls is a new process,
// however long ago the old one was read.
TEST(GameWatch, APidTakenAgainByTheGameIsNoticedAtTheNextCall) {
    ASSERT_TRUE(test::stop_fake_games());
    if (!std::ofstream("/proc/sys/kernel/ns_last_pid"))
        GTEST_SKIP() << "only root can choose the next pid";
    test::TempDir dir;
    const fs::path game = sleeping_game(dir);
    platform::GameWatch watch(0ms, 1000000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t pid = 0;
        {
            Child before(Becomes::exec, game);
            ASSERT_GT(before.pid(), 0);
            EXPECT_FALSE(watch.game_running());
            pid = before.pid();
        }
        std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
        Child after(Becomes::exec, game);
        // Another process of the machine may have taken the pid first.
        if (after.pid() != pid) continue;
        ASSERT_TRUE(after.become());
        EXPECT_TRUE(watch.game_running());
        return;
    }
    GTEST_SKIP() << "the pid was always taken by another process";
}

// A game that has ended but is not reaped yet, and another user's game, are
// not running.
TEST(GameWatch, AnEndedGameAndAnotherUsersGameAreNotRunning) {
    ASSERT_TRUE(test::stop_fake_games());
    test::TempDir dir;
    platform::GameWatch watch;
    Child child(Becomes::exec, sleeping_game(dir));
    ASSERT_TRUE(child.become());
    EXPECT_TRUE(watch.game_running());
    kill(child.pid(), SIGKILL);
    const fs::path stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    ASSERT_TRUE(test::process_until(
        [&] { return test::read_file(stat).find(") Z ") != std::string::npos; }));
    EXPECT_FALSE(watch.game_running());

    test::OtherUsersGame other;
    if (!other.started()) GTEST_SKIP() << "only root can start a process of another user";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(watch.game_running());
    EXPECT_TRUE(other.alive());
}

// Other threads that start and end meanwhile, each taking a pid: a few, or
// more than the machine has processes (then the watch lists /proc again).
class GameWatchStarted : public testing::TestWithParam<int> {};

TEST_P(GameWatchStarted, AGameStartedBetweenTwoCallsIsSeenAtTheNextCall) {
    ASSERT_TRUE(test::stop_fake_games());
    test::TempDir dir;
    const fs::path game = sleeping_game(dir);
    platform::GameWatch watch(5s, 1000000);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(watch.game_running());
    for (int i = 0; i < GetParam(); ++i) std::thread([] {}).join();  // a pid each
    Child child(Becomes::exec, game);
    ASSERT_TRUE(child.become());
    EXPECT_TRUE(watch.game_running());
    EXPECT_TRUE(watch.game_running());
    kill(child.pid(), SIGKILL);
    waitpid(child.pid(), nullptr, 0);
    EXPECT_FALSE(watch.game_running());
}

INSTANTIATE_TEST_SUITE_P(OthersMeanwhile, GameWatchStarted, testing::Values(0, 5, 3000));

// /proc answers for a thread's id too, but a thread named as the game is no
// game: the process list names processes.
TEST(GameWatch, AThreadNamedAsTheGameIsNoGame) {
    ASSERT_TRUE(test::stop_fake_games());
    platform::GameWatch watch(5s, 1000000);
    EXPECT_FALSE(watch.game_running());
    std::promise<void> named;
    std::promise<void> end;
    std::thread thread([&] {
        prctl(PR_SET_NAME, "UNDERTALE.exe");
        named.set_value();
        end.get_future().wait();
    });
    named.get_future().wait();
    EXPECT_FALSE(platform::process_list().find("UNDERTALE.exe") != std::string::npos);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(watch.game_running());
    end.set_value();
    thread.join();
}

// The look made on the watch's own thread answers every request, and going
// away with a request pending neither hangs nor calls into what has gone.
TEST(GameWatchThread, AnswersEachRequestOnItsOwnThread) {
    ASSERT_TRUE(test::stop_fake_games());
    test::TempDir dir;
    const auto ask = [](platform::GameWatchThread& watch) {
        std::promise<std::pair<bool, std::thread::id>> answer;
        watch.request([&answer](bool running) {
            answer.set_value({running, std::this_thread::get_id()});
        });
        return answer.get_future().get();
    };
    platform::GameWatchThread watch;
    const auto [before, where] = ask(watch);
    EXPECT_FALSE(before);
    EXPECT_NE(where, std::this_thread::get_id());
    Child child(Becomes::exec, sleeping_game(dir));
    ASSERT_TRUE(child.become());
    EXPECT_TRUE(ask(watch).first);
    kill(child.pid(), SIGKILL);
    waitpid(child.pid(), nullptr, 0);
    EXPECT_FALSE(ask(watch).first);

    // Going away with requests waiting ends the thread without waiting for
    // them, and no answer comes after: each would land in a counter that has
    // gone by then (the sanitizer's fault).
    {
        auto answers = std::make_unique<int>(0);
        platform::GameWatchThread going;
        for (int i = 0; i < 50; ++i) going.request([counter = answers.get()](bool) { ++*counter; });
    }
}

}  // namespace
}  // namespace marrowick
