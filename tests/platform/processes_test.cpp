#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "gui/shell/refresh.h"
#include "gui/slots/slots_ui.h"
#include "support/env_guard.h"
#include "support/fake_game.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/ui_helpers.h"
#include "support/wine_env.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// The working folder of this user's running game, as the launcher sees only
// this user's (another user's run of the tests may have one too). A game an
// earlier test killed may linger a moment as a zombie, whose folder cannot be
// read: it is passed over.
fs::path cwd_of_game() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat st {};
        if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::error_code ec;
        if (name != "UNDERTALE.exe") continue;
        if (fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec); !ec) return cwd;
    }
    return {};
}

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
    // It finds the live folder, and runs in its own folder, as a double-click starts it.
    EXPECT_TRUE(test::process_until([&] { return fs::exists(home.live() / "file0"); }));
    EXPECT_EQ(cwd_of_game(), game.parent_path());

    platform::kill_by_image_name("UNDERTALE.exe");
    EXPECT_TRUE(test::process_until([] { return !game_running(platform::process_list()); }));
}

TEST(Processes, OpeningWhatIsNotThereFails) {
    test::TempDir dir;
    EXPECT_THROW(platform::open_file(dir.path() / "UNDERTALE.exe"), std::runtime_error);
    fs::create_directories(dir.path() / "folder.exe");
    EXPECT_THROW(platform::open_file(dir.path() / "folder.exe"), std::runtime_error);
}

// Opening a file with PATH holding only a folder of stand-ins for wine and
// xdg-open, which record the folder they were started in and their arguments.
enum class Wine { none, only_64_bit, with_32_bit };

struct OpenCase {
    const char* name;
    std::string content;  // "{dir}" stands for the test's folder
    fs::perms mode;
    Wine wine;
    bool xdg_open;
    const char* started;  // "wine", "xdg-open", or nothing when it must fail
    std::vector<std::string> message;
};

const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write;
const fs::perms executable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
const std::vector<std::string> wine_missing = {"it is a Windows program and Wine is not installed"};
const std::vector<std::string> wine32_missing = {
    "32-bit Windows program", "dpkg --add-architecture i386", "apt-get install wine32:i386"};

std::vector<OpenCase> open_cases() {
    return {
        {"WindowsProgramThroughWine",
         test::pe_file(0x8664),
         readable,
         Wine::only_64_bit,
         false,
         "wine",
         {}},
        {"ExecutableWindowsProgramStillThroughWine",
         test::pe_file(0x8664),
         executable,
         Wine::only_64_bit,
         false,
         "wine",
         {}},
        {"DosHeaderOnlyThroughWine", "MZ not a PE", readable, Wine::only_64_bit, false, "wine", {}},
        {"NoWine", test::pe_file(0x8664), executable, Wine::none, true, nullptr, wine_missing},
        {"ThirtyTwoBitWith32BitWine",
         test::pe_file(0x14c),
         readable,
         Wine::with_32_bit,
         false,
         "wine",
         {}},
        {"ThirtyTwoBitWithout32BitWine", test::pe_file(0x14c), readable, Wine::only_64_bit, false,
         nullptr, wine32_missing},
        {"ThirtyTwoBitWithoutWine", test::pe_file(0x14c), readable, Wine::none, false, nullptr,
         wine_missing},
        // execvp would hand this to /bin/sh, which would write the marker.
        {"ExecutableWithoutInterpreterIsNotRunByAShell",
         "echo ran > '{dir}/marker'\n",
         executable,
         Wine::with_32_bit,
         true,
         nullptr,
         {"Exec format error"}},
        {"OtherFileToXdgOpen", "just text", readable, Wine::with_32_bit, true, "xdg-open", {}},
        {"NoXdgOpen",
         "just text",
         readable,
         Wine::with_32_bit,
         false,
         nullptr,
         {"it is not a program and xdg-open is not installed"}},
    };
}

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFile : public testing::TestWithParam<OpenCase> {
  protected:
    OpenFile() : path_("PATH", (dir.path() / "bin").string()) {
        fs::create_directories(dir.path() / "bin");
    }
    void install_recorder(const std::string& name) {
        const fs::path script = dir.path() / "bin" / name;
        // Builtins only: PATH holds nothing else.
        test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" > '" +
                                     (dir.path() / (name + ".ran")).string() + "'\n");
        fs::permissions(script, executable);
    }
    static std::string with_dir(std::string text, const fs::path& dir) {
        const auto at = text.find("{dir}");
        return at == std::string::npos ? text : text.replace(at, 5, dir.string());
    }

    test::TempDir dir;
    test::EnvGuard path_;
};

TEST_P(OpenFile, StartsItAsADoubleClickWould) {
    const OpenCase& c = GetParam();
    if (c.wine != Wine::none) install_recorder("wine");
    const std::string elf32 = std::string(
                                  "\x7f"
                                  "ELF\x01\x01\x01",
                                  7) +
                              std::string(9, '\0');
    if (c.wine == Wine::with_32_bit) test::write_file(dir.path() / "lib" / "wine" / "wine", elf32);
    if (c.xdg_open) install_recorder("xdg-open");
    const fs::path game = dir.path() / "versions" / "v1.08" / "UNDERTALE.exe";
    test::write_file(game, with_dir(c.content, dir.path()));
    fs::permissions(game, c.mode);

    if (!c.started) {
        // Whatever a refused start left behind (a program started, or a
        // process whose start failed) is this process's child once its
        // parent in between has ended.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        try {
            platform::open_file(game);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(game.string()), std::string::npos) << what;
            for (const auto& part : c.message)
                EXPECT_NE(what.find(part), std::string::npos) << what;
        }
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
        // Once every one of them has ended, whatever ran has left its mark.
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        EXPECT_FALSE(fs::exists(dir.path() / "wine.ran"));
        EXPECT_FALSE(fs::exists(dir.path() / "xdg-open.ran"));
        EXPECT_FALSE(fs::exists(dir.path() / "marker"));
        return;
    }
    platform::open_file(game);
    const fs::path ran = dir.path() / (std::string(c.started) + ".ran");
    std::vector<std::string> lines;
    ASSERT_TRUE(test::process_until([&] {
        std::error_code ec;
        lines = fs::exists(ran, ec) ? test::lines_of(test::read_file(ran)) : lines;
        return lines.size() >= 2;
    }));
    // Started in the program's own folder, given the program and nothing else.
    EXPECT_EQ(lines, (std::vector<std::string>{fs::canonical(game.parent_path()).string(),
                                               game.string()}));
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "no zombie left to reap";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFile, testing::ValuesIn(open_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Processes, ListsThisProcess) {
    // The name the system gives this test program, as the list shows names.
    std::string own = test::read_file("/proc/self/comm");
    if (!own.empty() && own.back() == '\n') own.pop_back();
    ASSERT_FALSE(own.empty());
    EXPECT_NE(platform::process_list().find(own), std::string::npos);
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

    // This user's game beside it is listed and killed, and only it: once
    // this user's has ended, the other's would have too.
    test::TempHome home;
    platform::open_file(test::install_fake_game(home.versions(), "v1.08"));
    EXPECT_EQ(test::games_listed(), 1);
    platform::kill_by_image_name("UNDERTALE.exe");
    EXPECT_TRUE(test::process_until([] { return test::games_listed() == 0; }));
    EXPECT_TRUE(other.alive()) << "it was killed";
}

}  // namespace
}  // namespace marrowick

namespace marrowick {
namespace {

// A program started as Run starts the game, under the game's file name: a
// shell script, whose process the system names after the file.
class Started : public testing::Test {
  protected:
    fs::path program(const std::string& script) {
        const fs::path file = dir.path() / "v1.08" / "UNDERTALE.exe";
        test::write_file(file, "#!/bin/sh\n" + script);
        fs::permissions(file, executable);
        return file;
    }
    static bool gone(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }

    test::TempDir dir;
};

TEST_F(Started, AStartThatFailsSaysHowAndWhatItWroteLast) {
    test::TraceTap tap(test::TraceTap::Streams::out);
    const auto started = platform::StartedProgram::start(
        program("echo 'loading UNDERTALE.exe'\n"
                "echo 'wine: could not load L\"UNDERTALE.exe\": Bad EXE format' >&2\nexit 3\n"));
    ASSERT_TRUE(test::process_until([&] { return !started->running(); }));
    EXPECT_TRUE(started->failed_to_start());
    EXPECT_EQ(started->how_it_ended(), "it ended with code 3");
    EXPECT_EQ(started->last_output(),
              "loading UNDERTALE.exe\nwine: could not load L\"UNDERTALE.exe\": Bad EXE format\n");
    // Passed on to our own output as well.
    EXPECT_TRUE(
        test::process_until([&] { return tap.out().find("Bad EXE format") != std::string::npos; }));
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "reaped";
}

TEST_F(Started, OnlyTheLastLinesAreKept) {
    test::TraceTap quiet(test::TraceTap::Streams::out);
    const auto started = platform::StartedProgram::start(
        program("i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done\nexit 1\n"));
    ASSERT_TRUE(test::process_until([&] { return !started->running(); }));
    const std::string tail = started->last_output();
    EXPECT_LE(tail.size(), 4096u);
    EXPECT_TRUE(tail.ends_with("line 2999\n")) << tail.substr(tail.size() - 40);
}

TEST_F(Started, AGameThatRanAndEndedWellIsNoFailedStart) {
    const fs::path quit = dir.path() / "quit";
    const auto started = platform::StartedProgram::start(
        program("while [ ! -e '" + quit.string() + "' ]; do sleep 0.05; done\nexit 0\n"));
    ASSERT_TRUE(test::process_until([&] { return started->seen_as_game(); }));
    EXPECT_TRUE(started->running());
    test::write_file(quit, "");
    ASSERT_TRUE(test::process_until([&] { return !started->running(); }));
    EXPECT_FALSE(started->failed_to_start());
    EXPECT_EQ(started->how_it_ended(), "it ended with code 0");
}

// KILL ends the program and whatever it started, even what left its group.
TEST_F(Started, KillEndsItAndItsDescendants) {
    const fs::path pids = dir.path() / "pids";
    const auto started = platform::StartedProgram::start(program(
        "sleep 600 &\necho $! > '" + pids.string() +
        ".part'\nsetsid sleep 600 &\n"
        "echo $! >> '" +
        pids.string() + ".part'\nmv '" + pids.string() + ".part' '" + pids.string() + "'\nwait\n"));
    ASSERT_TRUE(test::process_until([&] { return fs::exists(pids); }));
    std::vector<pid_t> family;
    for (const auto& line : test::lines_of(test::read_file(pids)))
        family.push_back(static_cast<pid_t>(std::stol(line)));
    ASSERT_EQ(family.size(), 2u);
    ASSERT_TRUE(started->running());
    started->kill();
    ASSERT_TRUE(test::process_until([&] { return !started->running(); }));
    EXPECT_FALSE(started->failed_to_start()) << "ended by KILL, not a failed start";
    EXPECT_NE(started->how_it_ended().find("SIGKILL"), std::string::npos)
        << started->how_it_ended();
    for (const pid_t pid : family) EXPECT_TRUE(test::process_until([&] { return gone(pid); }));
}

// Wine 8 turns the started process into start.exe, which runs the game as a
// process of its own in its session and ends with the game's code: the game
// is seen there, and how it ends after it ran is no failed start.
TEST(StartedUnderWine, TheGameInItsSessionCountsAndOnlyAStartThatNeverRanFails) {
    struct Case {
        const char* what;
        bool stand_in;
        const char* saves;  // after which the game quits by itself
        const char* code;
        bool seen;
        bool failed;
        const char* ending;
    };
    const Case cases[] = {
        {"a game that quits by itself", true, "8", "0", true, false, "it ended with code 0"},
        {"a game that crashes in play", true, "20", "3", true, false, "it ended with code 3"},
        {"a game that crashes as it starts", true, "1", "3", true, true, "it ended with code 3"},
        {"a program Wine cannot run", false, nullptr, nullptr, false, true, "it ended with code 1"},
    };
    ASSERT_TRUE(test::stop_fake_games());
    test::TempHome home;
    test::FakeWine wine;
    test::EnvGuard period("FAKE_GAME_PERIOD_MS", "300");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::EnvGuard saves("FAKE_GAME_SAVES",
                             c.saves ? std::optional<std::string>(c.saves) : std::nullopt);
        test::EnvGuard code("FAKE_GAME_EXIT_CODE",
                            c.code ? std::optional<std::string>(c.code) : std::nullopt);
        fs::path exe = test::install_windows_stand_in(home.versions(), "v1.08");
        if (!c.stand_in) test::write_file(exe, test::pe_file(0x8664) + std::string(64, '\xff'));
        test::TraceTap quiet(test::TraceTap::Streams::out);
        const auto started = platform::StartedProgram::start(exe);
        ASSERT_TRUE(test::process_until([&] { return !started->running(); }, 60000));
        EXPECT_EQ(started->seen_as_game(), c.seen);
        EXPECT_EQ(started->failed_to_start(), c.failed);
        EXPECT_EQ(started->how_it_ended(), c.ending);
        if (!c.stand_in) {
            EXPECT_NE(started->last_output().find("Application could not be started"),
                      std::string::npos)
                << started->last_output();
        }
    }
}

TEST_F(Started, AFileTheSystemCannotRunIsRefusedAtOnce) {
    const fs::path file = dir.path() / "UNDERTALE.exe";
    test::write_file(file, "no interpreter line\n");
    fs::permissions(file, executable);
    try {
        platform::StartedProgram::start(file);
        ADD_FAILURE() << "started";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Exec format error"), std::string::npos) << e.what();
    }
    EXPECT_THROW(platform::StartedProgram::start(dir.path() / "missing.exe"),
                 platform::StartRefused);
}

}  // namespace
}  // namespace marrowick
