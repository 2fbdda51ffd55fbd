#include "support/launcher_process.h"

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <stdexcept>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

XServer::XServer() {
    // A server that announced its display yet takes no client (seen now and
    // then on a busy machine) is replaced by another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        start();
        if (accepts_clients()) return;
        server_.reset();
    }
    throw std::runtime_error("Xvfb started but took no client");
}

bool XServer::accepts_clients() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
        const bool connected = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        if (connected) return true;
        if (!server_->running()) return false;
        ::usleep(50'000);
    }
    return false;
}

void XServer::start() {
    // Each server gets a display number of its own, away from :0 and from the
    // numbers other test programs pick: two servers left to pick the first
    // free number at the same moment were seen to share one, and the first to
    // end took the other's socket with it. A number in use makes Xvfb end at
    // once, and the next one is tried.
    static int next = 0;
    for (int tries = 0; tries < 20; ++tries) {
        const int number = 100 + (static_cast<int>(::getpid()) * 37 + next++) % 20000;
        // The server writes its display number to descriptor 3 once it is ready.
        SpawnOptions options;
        // -noreset: by default the server resets when its last client leaves,
        // and refuses the clients that come meanwhile; the check below is one.
        options.argv = {"Xvfb",       ":" + std::to_string(number),
                        "-displayfd", "3",
                        "-nolisten",  "tcp",
                        "-noreset",   "-screen",
                        "0",          "1280x800x24"};
        options.pipe_fd = 3;
        server_ = std::make_unique<Child>(options);
        const std::string said = server_->read_pipe(std::chrono::seconds(20), true);
        server_->close_pipe();
        if (said.substr(0, said.find('\n')) == std::to_string(number)) {
            display_ = ":" + std::to_string(number);
            return;
        }
        server_.reset();
    }
    throw std::runtime_error("Xvfb did not start");
}

XServer::~XServer() {
    if (server_) server_->end(SIGTERM);
}

CommandResult run_command(const std::vector<std::string>& argv, const std::string& display,
                          std::chrono::milliseconds limit) {
    SpawnOptions options;
    options.argv = argv;
    options.environment = {{"DISPLAY", display}};
    options.pipe_fd = 1;
    Child child(options);
    const auto start = std::chrono::steady_clock::now();
    CommandResult result;
    result.out = child.read_pipe(limit);
    child.close_pipe();
    // Its output closed: it is ending, or it has run past its deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - (std::chrono::steady_clock::now() - start));
    const std::optional<int> code = child.wait_exit(left);
    if (!code) {
        child.end(SIGKILL);
        return result;
    }
    // A command killed by a signal counts as not ended well.
    if (*code < 128) result.exit_code = *code;
    return result;
}

namespace {

SpawnOptions launcher_options(const std::string& display, const fs::path& out,
                              const fs::path& err) {
    SpawnOptions options;
    options.argv = {MARROWICK_PROGRAM_PATH};
    options.environment = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    options.out_file = out;
    options.err_file = err;
    return options;
}

}  // namespace

LauncherProcess::LauncherProcess(const std::string& display, const fs::path& output_dir)
    : out_file_(output_dir / "launcher.out"),
      err_file_(output_dir / "launcher.err"),
      child_(launcher_options(display, out_file_, err_file_)) {}

std::string LauncherProcess::out() const {
    return read_file(out_file_);
}

std::string LauncherProcess::err() const {
    return read_file(err_file_);
}

}  // namespace marrowick::test
