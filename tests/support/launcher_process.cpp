#include "support/launcher_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/temp_home.h"

extern char** environ;

namespace fs = std::filesystem;

namespace marrowick::test {

namespace {

// The test's environment with these variables set.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& s : settings)
            replaced |= entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts `argv`; `actions` may redirect its descriptors.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const posix_spawn_file_actions_t* actions) {
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data());
    if (err != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
    return pid;
}

void end_and_reap(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads what `fd` delivers until it closes or `end` passes.
std::string read_until(int fd, std::chrono::steady_clock::time_point end, bool one_line) {
    std::string text;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, n);
        if (one_line && text.find('\n') != std::string::npos) break;
    }
    return text;
}

}  // namespace

XServer::XServer() {
    // A server that announced its display yet takes no client (seen now and
    // then on a busy machine) is replaced by another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        start();
        if (accepts_clients()) return;
        if (pid_ > 0) end_and_reap(pid_, SIGKILL);
        pid_ = -1;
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
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        ::usleep(50'000);
    }
    return false;
}

void XServer::start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes the display it picked to descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    try {
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                     environment_with({}), &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    const std::string number =
        read_until(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(20), true);
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789\n") != std::string::npos) {
        end_and_reap(pid_, SIGKILL);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() {
    if (pid_ > 0) end_and_reap(pid_, SIGTERM);
}

CommandResult run_command(const std::vector<std::string>& argv, const std::string& display,
                          std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    try {
        pid = spawn(argv, environment_with({"DISPLAY=" + display}), &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    const auto end = std::chrono::steady_clock::now() + limit;
    CommandResult result;
    result.out = read_until(fds[0], end, false);
    ::close(fds[0]);
    int status = 0;
    // Its output closed: it is ending, or it has run past its deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            end_and_reap(pid, SIGKILL);
            return result;
        }
        ::usleep(5000);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

LauncherProcess::LauncherProcess(const XServer& x, const fs::path& output_dir)
    : out_file_(output_dir / "launcher.out"), err_file_(output_dir / "launcher.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    try {
        pid_ = spawn({MARROWICK_PROGRAM_PATH},
                     environment_with({"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"}), &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
}

LauncherProcess::~LauncherProcess() {
    if (running()) end_and_reap(pid_, SIGKILL);
}

bool LauncherProcess::running() {
    return !exit_code().has_value();
}

std::optional<int> LauncherProcess::exit_code() {
    if (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

std::string LauncherProcess::out() const {
    return read_file(out_file_);
}

std::string LauncherProcess::err() const {
    return read_file(err_file_);
}

}  // namespace marrowick::test
