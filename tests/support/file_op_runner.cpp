#include "support/file_op_runner.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/system.h"
#include "support/spawn.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

LauncherValues values_in(const fs::path& root) {
    return without_quiet_time(
        make_launcher_values((root / "drive").string(), root / "home", platform::login_name()));
}

void copy_whole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

ChildRun run_child(const fs::path& root, const std::vector<std::string>& args,
                   std::optional<std::chrono::microseconds> kill_after) {
    // The child tells on descriptor 3 when the operation begins ('r') and ends ('d').
    SpawnOptions options;
    options.argv = {FILE_OP_CHILD_PATH, (root / "drive").string(), (root / "home").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // What a killed child may say on its way out is noise; what a failing one says is kept.
    options.err_file = root.parent_path() / "child-errors";
    options.pipe_fd = 3;
    Child child(options);
    ChildRun run;
    char c = 0;
    run.started = ::read(child.pipe(), &c, 1) == 1 && c == 'r';
    const auto began = std::chrono::steady_clock::now();
    if (run.started && kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(child.pid(), SIGKILL);
    }
    // Up to the end of the operation, not of the process: a sanitized program
    // takes long to exit, and kills there would land nowhere.
    auto ended = std::chrono::steady_clock::now();
    while (::read(child.pipe(), &c, 1) == 1)
        if (c == 'd') {
            run.finished = true;
            ended = std::chrono::steady_clock::now();
        }
    if (!run.finished) ended = std::chrono::steady_clock::now();
    run.took = std::chrono::duration_cast<std::chrono::microseconds>(ended - began);
    child.close_pipe();
    child.wait_exit(std::chrono::minutes(10));
    run.errors = read_file(options.err_file);
    return run;
}

}  // namespace marrowick::test
