#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

    pid_t pid_ = -1;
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
// of the test (the temporary home and its system drive) on `x`; its standard
// output and error go to files. Killed when this goes if still running.
class LauncherProcess {
  public:
    LauncherProcess(const XServer& x, const std::filesystem::path& output_dir);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool running();
    // The exit code once it has ended.
    std::optional<int> exit_code();
    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_file_;
    std::filesystem::path err_file_;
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
