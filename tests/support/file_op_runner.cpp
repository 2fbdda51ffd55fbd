#include "support/file_op_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/system.h"
#include "support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;

namespace marrowick::test {

LauncherValues values_in(const fs::path& root) {
    return make_launcher_values((root / "drive").string(), root / "home", platform::login_name());
}

void copy_whole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

ChildRun run_child(const fs::path& root, const std::vector<std::string>& args,
                   std::optional<std::chrono::microseconds> kill_after) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // What a killed child may say on its way out is noise; what a failing one says is kept.
    const std::string errors = (root.parent_path() / "child-errors").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all = {FILE_OP_CHILD_PATH, (root / "drive").string(),
                                    (root / "home").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, FILE_OP_CHILD_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start the file operation child");
    }
    ChildRun run;
    char c = 0;
    run.started = ::read(fds[0], &c, 1) == 1 && c == 'r';
    const auto began = std::chrono::steady_clock::now();
    if (run.started && kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
    }
    // Up to the end of the operation, not of the process: a sanitized program
    // takes long to exit, and kills there would land nowhere.
    auto ended = std::chrono::steady_clock::now();
    while (::read(fds[0], &c, 1) == 1)
        if (c == 'd') {
            run.finished = true;
            ended = std::chrono::steady_clock::now();
        }
    if (!run.finished) ended = std::chrono::steady_clock::now();
    run.took = std::chrono::duration_cast<std::chrono::microseconds>(ended - began);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.errors = read_file(errors);
    return run;
}

}  // namespace marrowick::test
