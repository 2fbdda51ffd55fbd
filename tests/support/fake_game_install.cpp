/*
 * Puts processes in place that pass for the game, and counts or ends them by image name. The wine
 * script and install_windows_stand_in work as a pair: the script starts its game only for a file
 * holding the text the installer appends. The other user's game is forked by root, drops to
 * "nobody" and then runs a renamed sleep; its pid_ is positive only while there is a child left to
 * reap.
 */
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "gui/shell/refresh.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "support/fake_game.h"
#include "support/ui_helpers.h"
#include "support/wine_env.h"

namespace fs = std::filesystem;

namespace marrowick::test {

fs::path install_fake_game(const fs::path& versions_dir, const std::string& name) {
    const fs::path exe = versions_dir / name / "UNDERTALE.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(FAKE_GAME_PATH, exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    return exe;
}

FakeWine::FakeWine() {
    const fs::path game = dir_.path() / "game" / "UNDERTALE.exe";
    fs::create_directories(game.parent_path());
    fs::copy_file(FAKE_GAME_PATH, game);
    const fs::path wine = dir_.path() / "bin" / "wine";
    const fs::path pid = dir_.path() / "start.pid";
    // The script takes the name start.exe, then writes its pid to a .part file and moves that into
    // place, so start_exe never reads a half-written number. The game runs in the background, and
    // wait $! passes its exit code on as the script's own.
    write_file(wine,
               "#!/bin/sh\n"
               "printf start.exe > /proc/$$/comm\n"
               "echo $$ > '" +
                   pid.string() + ".part' && mv '" + pid.string() + ".part' '" + pid.string() +
                   "'\n"
                   "if ! grep -q 'stand-in game' \"$1\"; then\n"
                   "  echo 'Application could not be started, or no application associated "
                   "with the specified file.'\n"
                   "  echo 'ShellExecuteEx failed: File not found.'\n"
                   "  exit 1\n"
                   "fi\n'" +
                   game.string() + "' &\nwait $!\n");
    fs::permissions(wine, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // path_ is declared after dir_ and so is destroyed first: PATH is put back before the folder
    // it names goes.
    path_.emplace("PATH", wine.parent_path().string() + (path ? ":" + std::string(path) : ""));
}

pid_t FakeWine::start_exe() {
    const fs::path pid = dir_.path() / "start.pid";
    std::error_code ec;
    if (!fs::exists(pid, ec)) return 0;
    return static_cast<pid_t>(std::stol(read_file(pid)));
}

fs::path install_windows_stand_in(const fs::path& versions_dir, const std::string& name) {
    const fs::path exe = versions_dir / name / "UNDERTALE.exe";
    write_file(exe, pe_file(0x8664) + "stand-in game");
    return exe;
}

bool stop_fake_games() {
    // Looks before it kills, so with no game running it returns at once. Otherwise it tries up to
    // 200 times, 10 ms apart: about two seconds plus the calls themselves.
    for (int i = 0; i < 200; ++i) {
        if (!game_running(platform::process_list())) return true;
        platform::kill_by_image_name("UNDERTALE.exe");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int games_listed() {
    int n = 0;
    for (const std::string& line : lines_of(platform::process_list())) n += line == "UNDERTALE.exe";
    return n;
}

namespace {

std::string file_text(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    return read_file(file);
}

}  // namespace

OtherUsersGame::OtherUsersGame() {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) return;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Reachable and runnable by that user.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const fs::path exe = dir_.path() / "UNDERTALE.exe";
    fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const std::string path = exe.string();

    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // The groups go first: once setuid has given up root, the process may no longer change
        // them. _exit keeps the child from running the test program's exit handlers.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        execl(path.c_str(), "UNDERTALE.exe", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    // Started once the process runs the copy as that user.
    const fs::path proc = "/proc/" + std::to_string(pid);
    const bool running = process_until(
        [&] {
            // The child changes user before execl, so the owner alone does not show that the copy
            // runs; comm takes the new name only at the exec.
            struct stat st {};
            return stat(proc.c_str(), &st) == 0 && st.st_uid == uid &&
                   file_text(proc / "comm") == "UNDERTALE.exe\n";
        },
        5000);
    if (!running) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

OtherUsersGame::~OtherUsersGame() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool OtherUsersGame::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    // 0 means the child still runs. Clearing pid_ after the reaping keeps the destructor from
    // signalling a number the system may have reused.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;  // ended, and now reaped
    return false;
}

}  // namespace marrowick::test
