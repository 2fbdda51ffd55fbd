#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace marrowick::test {

// An X server of its own for the test (Xvfb on a display it picks itself),
// ended when this goes.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N"
    const std::string& display() const { return display_; }

  private:
    void start();
    bool accepts_clients();

    std::unique_ptr<Child> server_;
    std::string display_;
};

// What a short command printed, and how it ended (-1: killed at its deadline).
struct CommandResult {
    int exit_code = -1;
    std::string out;
};

// Runs `argv` with DISPLAY set to `display`, for at most `limit`.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& display,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// The real launcher program, started in the working directory and environment
// of the test (the temporary home and its system drive) on the X display
// `display` (":N"); its standard output and error go to files. Killed when
// this goes if still running.
class LauncherProcess {
  public:
    LauncherProcess(const std::string& display, const std::filesystem::path& output_dir);
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool running() { return child_.running(); }
    pid_t pid() const { return child_.pid(); }
    // The exit code once it has ended.
    std::optional<int> exit_code() { return child_.exit_code(); }
    // The exit code once it has ended within `limit`; nothing while it runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        return child_.wait_exit(limit);
    }
    std::string out() const;
    std::string err() const;

  private:
    std::filesystem::path out_file_;
    std::filesystem::path err_file_;
    Child child_;
};

// Polls `done` until it holds or `limit` has passed; returns `done()`.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        ::usleep(20000);
    }
    return true;
}

}  // namespace marrowick::test
