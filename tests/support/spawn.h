#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marrowick::test {

// How to start a child process: its arguments, what it finds in its
// environment and working folder, and where its descriptors lead.
struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH
    // Added to (or replacing in) this process's environment.
    std::map<std::string, std::string> environment = {};
    std::filesystem::path working_dir = {};  // empty: this process's
    // Standard output and error: a file, or /dev/null when empty; with
    // `err_to_out` standard error goes where standard output goes.
    std::filesystem::path out_file = {};
    std::filesystem::path err_file = {};
    bool err_to_out = false;
    // A descriptor of the child (1, or 3 for a side channel) whose writes the
    // test reads through `Child::pipe()`; -1 for none.
    int pipe_fd = -1;
};

// A child process, killed and reaped when this goes if still running.
class Child {
  public:
    explicit Child(const SpawnOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The read end of the pipe the options asked for, -1 once closed.
    int pipe() const { return pipe_; }
    void close_pipe();
    // Reads the pipe until it closes or `limit` passes (or, with `one_line`,
    // a whole line has come).
    std::string read_pipe(std::chrono::milliseconds limit, bool one_line = false);

    // The exit code once it has ended (128 + the signal when killed).
    std::optional<int> exit_code();
    bool running() { return !exit_code().has_value(); }
    // Its exit code once it has ended within `limit`; nothing while it runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // Sends `signal` and waits for it to end.
    void end(int signal);

  private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::optional<int> status_;
};

}  // namespace marrowick::test
