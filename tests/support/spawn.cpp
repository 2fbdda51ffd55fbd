/*
 * Starts a child process through posix_spawnp and follows it to its end. The constructor turns the
 * options into file actions, an argument list and an environment, and keeps the read end of the
 * pipe, which read_pipe drains under a time limit. A child can be reaped only once, so exit_code
 * and end store what waitpid tells them in status_, and later calls answer from there.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace marrowick::test {

namespace {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // An inherited entry is dropped when its name is among the changes, so that the new value
        // does not stand beside the old one: with PATH=/a inherited and PATH changed to /b, only
        // PATH=/b is passed on.
        if (!changes.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings of `texts`, which must outlive the result and stay unchanged.
// The null at the end is how posix_spawnp finds the end of a list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn's file actions, destroyed whatever happens.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int fd, const std::filesystem::path& file) {
        if (file.empty())
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
};

}  // namespace

Child::Child(const SpawnOptions& options) {
    int fds[2] = {-1, -1};
    // Both ends close on exec, so the child keeps only the copy that dup2 makes under `pipe_fd`.
    if (options.pipe_fd >= 0 && ::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    FileActions a;
    posix_spawn_file_actions_addopen(&a.actions, 0, "/dev/null", O_RDONLY, 0);
    // The child runs these actions in the order they are added, so relative names in out_file and
    // err_file are looked up in working_dir.
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&a.actions, options.working_dir.c_str());
    if (options.pipe_fd != 1) a.open(1, options.out_file);
    if (options.err_to_out)
        posix_spawn_file_actions_adddup2(&a.actions, 1, 2);
    else if (options.pipe_fd != 2)
        a.open(2, options.err_file);
    if (options.pipe_fd >= 0) posix_spawn_file_actions_adddup2(&a.actions, fds[1], options.pipe_fd);

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = environment_with(options.environment);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    const int err = posix_spawnp(&pid_, args[0], &a.actions, nullptr, args.data(), envp.data());
    // As long as this process held the write end, read_pipe would not see the pipe close when the
    // child ends.
    if (fds[1] >= 0) ::close(fds[1]);
    pipe_ = fds[0];
    if (err != 0) {
        // The destructor does not run when the constructor throws, so the read end has to be
        // closed here.
        close_pipe();
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
    }
}

Child::~Child() {
    close_pipe();
    // running() also reaps a child that has ended by itself, and then no signal is sent.
    if (running()) end(SIGKILL);
}

void Child::close_pipe() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
}

std::string Child::read_pipe(std::chrono::milliseconds limit, bool one_line) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string text;
    char buf[4096];
    while (pipe_ >= 0) {
        // Worked out anew in each round, so interruptions and small pieces of output do not
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipe_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(pipe_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // All that was read is returned, so text after the first line may come along.
        if (one_line && text.find('\n') != std::string::npos) break;
    }
    return text;
}

std::optional<int> Child::exit_code() {
    if (!status_) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, and status_ stays empty. A child
        // that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more, so a child that ended during the last sleep still counts.
    return exit_code();
}

void Child::end(int signal) {
    // Once the child is reaped the system may give its pid to another process, so nothing may be
    // sent to it.
    if (status_) return;
    ::kill(pid_, signal);
    int status = 0;
    // This wait has no time limit: after a signal the child ignores, it lasts until the child ends
    // by itself.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace marrowick::test
