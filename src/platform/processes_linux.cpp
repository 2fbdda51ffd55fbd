#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "platform/wine.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

bool is_pid(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a process of this name may still become the Windows game: Wine's
// loader goes by these names (the system cuts names to 15 characters, so
// wine64-preloader reads wine64-preloade) and by the program's name, an
// "*.exe", while it loads.
bool is_wine_stage(std::string_view name) {
    if (name.starts_with("wine")) return true;
    if (name.size() < 4) return false;
    return ascii_lower(name.substr(name.size() - 4)) == ".exe";
}

// The name of process `pid` (a folder of /proc open as `proc`), empty when it
// has gone.
std::string comm_of(int proc, const char* pid) {
    char file[64];
    std::snprintf(file, sizeof file, "%s/comm", pid);
    const int fd = openat(proc, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (got <= 0) return {};
    std::string name(buf, static_cast<std::size_t>(got));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The state letter and the session of process `pid` from its stat file; the
// state is 0 when it has gone.
struct ProcessState {
    char state = 0;
    pid_t session = 0;
};

ProcessState state_of(int proc, const char* pid) {
    char file[64];
    std::snprintf(file, sizeof file, "%s/stat", pid);
    const int fd = openat(proc, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[512];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (got <= 0) return {};
    buf[got] = '\0';
    // After the name, which may hold anything: " S ppid pgrp session ..."
    const char* paren = std::strrchr(buf, ')');
    if (!paren || paren + 2 >= buf + got) return {};
    ProcessState out;
    out.state = paren[2];
    long ppid = 0;
    long group = 0;
    long session = 0;
    if (std::sscanf(paren + 3, "%ld %ld %ld", &ppid, &group, &session) == 3)
        out.session = static_cast<pid_t>(session);
    return out;
}

// A process that has ended but not been reaped yet is no longer running.
bool is_zombie(int proc, const char* pid) {
    const char state = state_of(proc, pid).state;
    return state == 0 || state == 'Z';
}

// A number read from the start of a small file of /proc, or after its last
// blank when `last_field`; 0 when it cannot be read.
long number_in(const char* file, bool last_field) {
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (got <= 0) return 0;
    buf[got] = '\0';
    const char* at = buf;
    if (last_field) {
        std::string_view text(buf, static_cast<std::size_t>(got));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
        const auto blank = text.rfind(' ');
        if (blank == std::string_view::npos) return 0;
        at = buf + blank + 1;
    }
    return std::atol(at);
}

// The last pid the kernel handed out in our pid namespace (to a process or a
// thread), 0 when unknown.
pid_t last_pid() {
    return static_cast<pid_t>(number_in("/proc/loadavg", true));
}

pid_t pid_max() {
    return static_cast<pid_t>(number_in("/proc/sys/kernel/pid_max", false));
}

// Whether `pid` is a thread other than its process's first: a pidfd is only
// given for a whole process (refused with EINVAL, or ENOENT since Linux 6.9).
// False when the system cannot tell.
bool is_thread(pid_t pid) {
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        close(static_cast<int>(fd));
        return false;
    }
    return errno == EINVAL || errno == ENOENT;
}

// How many processes and threads the system has started since it booted.
std::uint64_t forks_since_boot() {
    const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<std::size_t>(got));
    }
    close(fd);
    const auto at = text.find("\nprocesses ");
    if (at == std::string::npos) return 0;
    return std::strtoull(text.c_str() + at + 11, nullptr, 10);
}

// Calls `visit(proc, pid, name)` for every process of this user. The owner comes
// from a stat of its /proc folder, so only this user's processes cost a read.
template <class Visit>
void for_each_own_process(Visit visit) {
    DIR* dir = opendir("/proc");
    if (!dir) return;
    const int proc = dirfd(dir);
    const uid_t me = geteuid();
    while (const dirent* entry = readdir(dir)) {
        const char* pid = entry->d_name;
        if (!is_pid(pid)) continue;
        struct stat st {};
        if (fstatat(proc, pid, &st, 0) != 0 || st.st_uid != me) continue;
        visit(proc, pid, comm_of(proc, pid));
    }
    closedir(dir);
}

// Starts the program at the path `argv[0]` detached, in `folder`: an
// intermediate child starts it and exits at once, so the program is adopted by
// init and never becomes our zombie. execv, not execvp: a file the kernel
// cannot run fails instead of being handed to /bin/sh. A failure of chdir or
// exec comes back through a close-on-exec pipe.
void spawn_detached(const char* const argv[], const char* folder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        throw std::system_error(err, std::generic_category(), "fork");
    }
    if (child == 0) {
        close(fds[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            if (chdir(folder) == 0) execv(argv[0], const_cast<char* const*>(argv));
            const int err = errno;
            [[maybe_unused]] auto n = write(fds[1], &err, sizeof err);
            _exit(127);
        }
        if (grandchild < 0) {
            const int err = errno;
            [[maybe_unused]] auto n = write(fds[1], &err, sizeof err);
        }
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    while ((got = read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof err))
        throw std::system_error(err, std::generic_category(),
                                std::string("cannot start ") + argv[0]);
}

}  // namespace

std::string process_list() {
    std::string out;
    for_each_own_process([&out](int proc, const char* pid, const std::string& name) {
        if (name.empty()) return;
        // Only the game's name is worth a second read: a zombie game has ended.
        if (name == game_image_name && is_zombie(proc, pid)) return;
        out += name;
        out += '\n';
    });
    return out;
}

GameWatch::GameWatch(std::chrono::milliseconds young, unsigned rounds)
    : young_(young), rounds_(rounds ? rounds : 1), pid_max_(pid_max()) {}

bool GameWatch::due(pid_t pid, const Seen& seen, Time now) const {
    return seen.game || seen.wine_stage || now < seen.young_until ||
           (static_cast<std::uint64_t>(pid) + calls_) % rounds_ == 0;
}

// Another user's process cannot be our game; only the game's name is worth a
// second read: a zombie game has ended.
bool GameWatch::look_at(int proc, const char* pid, Seen& seen, const struct stat& st) const {
    if (st.st_uid != geteuid()) {
        seen.game = seen.wine_stage = false;
        return false;
    }
    const std::string name = comm_of(proc, pid);
    seen.game = false;
    if (name == game_image_name) {
        const ProcessState state = state_of(proc, pid);
        seen.game = state.state != 0 && state.state != 'Z';
        seen.session = state.session;
    }
    seen.wine_stage = !seen.game && is_wine_stage(name);
    return seen.game;
}

bool GameWatch::game_in_session(pid_t session) const {
    return std::any_of(seen_.begin(), seen_.end(), [session](const auto& entry) {
        return entry.second.game && entry.second.session == session;
    });
}

bool GameWatch::game_running() {
    ++calls_;
    // Read before looking: a process that starts meanwhile is among the pids
    // handed out after it, looked at by the next call.
    const pid_t last = last_pid();
    const std::uint64_t forks = forks_since_boot();
    const auto now = std::chrono::steady_clock::now();
    const auto handed_out = [&]() -> std::uint64_t {
        if (last >= last_pid_) return static_cast<std::uint64_t>(last - last_pid_);
        if (pid_max_ <= last_pid_) return UINT64_MAX;
        return static_cast<std::uint64_t>(pid_max_ - 1 - last_pid_) +
               static_cast<std::uint64_t>(last);
    };
    // The pids between the two last pids are those handed out only when as
    // many were started: else the last pid was set by hand, or other pid
    // namespaces start processes too, and a listing tells.
    const std::uint64_t count =
        last > 0 && last_pid_ > 0 && forks > 0 && handed_out() == forks - forks_ ? handed_out()
                                                                                 : UINT64_MAX;
    const bool listing =
        calls_ == 1 || calls_ % rounds_ == 0 || count > std::max<std::uint64_t>(seen_.size(), 64);
    const bool running = listing ? from_listing(now) : from_known(now, count);
    last_pid_ = last;
    forks_ = forks;
    return running;
}

bool GameWatch::from_listing(Time now) {
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    const int proc = dirfd(dir);
    bool running = false;
    while (const dirent* entry = readdir(dir)) {
        const char* pid = entry->d_name;
        if (!is_pid(pid)) continue;
        const auto number = static_cast<pid_t>(std::atol(pid));
        const auto [it, added] = seen_.try_emplace(number);
        Seen& seen = it->second;
        const bool appeared = added || seen.inode != entry->d_ino;
        if (appeared) {
            seen.inode = entry->d_ino;
            seen.young_until = calls_ == 1 ? Time{} : now + young_;
        } else if (!due(number, seen, now)) {
            seen.listed = calls_;
            continue;
        }
        struct stat st {};
        if (fstatat(proc, pid, &st, 0) != 0) {
            seen_.erase(it);  // gone meanwhile
            continue;
        }
        running = look_at(proc, pid, seen, st) || running;
        seen.listed = calls_;
    }
    closedir(dir);
    std::erase_if(seen_, [this](const auto& entry) { return entry.second.listed != calls_; });
    return running;
}

bool GameWatch::from_known(Time now, std::uint64_t handed_out) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    bool running = false;
    char pid[24];
    for (auto it = seen_.begin(); it != seen_.end();) {
        Seen& seen = it->second;
        if (!due(it->first, seen, now)) {
            ++it;
            continue;
        }
        std::snprintf(pid, sizeof pid, "%d", static_cast<int>(it->first));
        struct stat st {};
        if (fstatat(proc, pid, &st, 0) != 0) {
            it = seen_.erase(it);
            continue;
        }
        if (st.st_ino != seen.inode) {  // a new process on that pid
            seen.inode = st.st_ino;
            seen.young_until = now + young_;
        }
        running = look_at(proc, pid, seen, st) || running;
        ++it;
    }
    // The pids handed out since the last call, in the order the kernel hands
    // them out: up to pid_max, then again from the bottom.
    pid_t number = last_pid_;
    for (std::uint64_t i = 0; i < handed_out; ++i) {
        number = pid_max_ > 0 && number + 1 >= pid_max_ ? 1 : number + 1;
        std::snprintf(pid, sizeof pid, "%d", static_cast<int>(number));
        struct stat st {};
        if (fstatat(proc, pid, &st, 0) != 0) continue;  // never started, or gone
        const auto known = seen_.find(number);
        if (known != seen_.end() && known->second.inode == st.st_ino) continue;  // looked at above
        // /proc answers for a thread too, but lists only processes.
        if (is_thread(number)) continue;
        Seen& seen = seen_[number];
        seen.inode = st.st_ino;
        seen.young_until = now + young_;
        seen.listed = calls_;
        running = look_at(proc, pid, seen, st) || running;
    }
    close(proc);
    return running;
}

void kill_by_image_name(const std::string& image_name) {
    for_each_own_process([&image_name](int, const char* pid, const std::string& name) {
        if (name == image_name) kill(static_cast<pid_t>(std::atol(pid)), SIGKILL);
    });
}

namespace {

// The program line that starts `file` as a double-click would: Wine for a
// Windows program, the file itself when executable, else xdg-open. Throws
// StartRefused for what start_problem names.
std::vector<std::string> start_line(const fs::path& file) {
    if (auto problem = start_problem(file)) throw StartRefused(*problem);
    const std::string path = fs::absolute(file).string();
    if (windows_machine(fs::absolute(file))) return {find_in_path("wine")->string(), path};
    if (access(path.c_str(), X_OK) == 0) return {path};
    return {find_in_path("xdg-open")->string(), path};
}

}  // namespace

std::optional<std::string> start_problem(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "cannot open " + file.string() + ": no such file";
    const std::string path = fs::absolute(file).string();
    if (const auto machine = windows_machine(fs::absolute(file))) {
        const auto wine = find_in_path("wine");
        if (!wine)
            return "cannot start " + path +
                   ": it is a Windows program and Wine is not installed (on Debian: apt-get "
                   "install wine)";
        if (*machine == machine_i386 && !wine_runs_32_bit(*wine))
            return "cannot start " + path +
                   ": it is a 32-bit Windows program and the 32-bit Wine is not installed (on "
                   "Debian: dpkg --add-architecture i386 && apt-get update && apt-get install "
                   "wine32:i386)";
    } else if (access(path.c_str(), X_OK) != 0 && !find_in_path("xdg-open")) {
        return "cannot open " + path + ": it is not a program and xdg-open is not installed";
    }
    return std::nullopt;
}

void open_file(const fs::path& file) {
    const std::vector<std::string> line = start_line(file);
    // A double-click starts a program in its own folder, where it finds the
    // files that come with it.
    const std::string folder = fs::absolute(file).parent_path().string();
    std::vector<const char*> argv;
    for (const auto& part : line) argv.push_back(part.c_str());
    argv.push_back(nullptr);
    spawn_detached(argv.data(), folder.c_str());
}

namespace {

// The parent of each process of this user.
std::unordered_map<pid_t, pid_t> parents() {
    std::unordered_map<pid_t, pid_t> out;
    for_each_own_process([&out](int proc, const char* pid, const std::string&) {
        char file[64];
        std::snprintf(file, sizeof file, "%s/stat", pid);
        const int fd = openat(proc, file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buf[512];
        ssize_t got;
        while ((got = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
        }
        close(fd);
        if (got <= 0) return;
        buf[got] = '\0';
        const char* paren = std::strrchr(buf, ')');
        if (!paren || paren[1] == '\0' || paren[2] == '\0') return;
        // After the name: " S ppid ..."
        out[static_cast<pid_t>(std::atol(pid))] =
            static_cast<pid_t>(std::atol(paren + 4 < buf + got ? paren + 4 : "0"));
    });
    return out;
}

constexpr std::size_t output_kept = 4096;
// A program that ends within this long of its start without having been the
// game did not really start.
constexpr auto start_grace = std::chrono::seconds(10);
// Nor did one that fails within this long of taking the game's name: Wine
// names it before it finds it cannot run it. A game that crashes later, even
// ten seconds into play, did start.
constexpr auto named_grace = std::chrono::seconds(3);
// How often the processes of its session are looked at until one is the game.
constexpr auto session_look_period = std::chrono::milliseconds(500);

}  // namespace

std::unique_ptr<StartedProgram> StartedProgram::start(const fs::path& file) {
    const std::vector<std::string> line = start_line(file);
    const std::string folder = fs::absolute(file).parent_path().string();
    std::vector<const char*> argv;
    for (const auto& part : line) argv.push_back(part.c_str());
    argv.push_back(nullptr);

    int failure[2];
    int output[2];
    if (pipe2(failure, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    if (pipe2(output, O_CLOEXEC) != 0) {
        const int err = errno;
        close(failure[0]);
        close(failure[1]);
        throw std::system_error(err, std::generic_category(), "pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        // Its own process group, which KILL ends whole; what it writes comes
        // to us. A launcher that quits leaves it running: a write it can no
        // longer deliver fails instead of killing it.
        setsid();
        signal(SIGPIPE, SIG_IGN);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        if (chdir(folder.c_str()) == 0) execv(argv[0], const_cast<char* const*>(argv.data()));
        const int err = errno;
        [[maybe_unused]] auto n = write(failure[1], &err, sizeof err);
        _exit(127);
    }
    const int fork_error = errno;
    close(failure[1]);
    close(output[1]);
    if (child < 0) {
        close(failure[0]);
        close(output[0]);
        throw std::system_error(fork_error, std::generic_category(), "fork");
    }
    int err = 0;
    ssize_t got;
    while ((got = read(failure[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(failure[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        close(output[0]);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(err, std::generic_category(), "cannot start " + line[0]);
    }
    std::unique_ptr<StartedProgram> started(new StartedProgram);
    started->pid_ = child;
    started->output_ = output[0];
    started->wake_ = eventfd(0, EFD_CLOEXEC);
    started->follower_ = std::thread([p = started.get()] { p->follow(); });
    return started;
}

StartedProgram::~StartedProgram() {
    stop_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
    }
    if (follower_.joinable()) follower_.join();
    if (output_ >= 0) close(output_);
    if (wake_ >= 0) close(wake_);
    // Not ours to wait for any more: reaped by init once it ends. Only a
    // process still running can be left so; an ended one is reaped already.
}

void StartedProgram::follow() {
    using Clock = std::chrono::steady_clock;
    const auto game_name = std::string(game_image_name);
    const std::string comm_file = "/proc/" + std::to_string(pid_) + "/comm";
    const auto started_at = Clock::now();
    Clock::time_point seen_at{};
    // Wine's start.exe runs the game as a process of its own, in its session,
    // and waits for it: the game is looked for there too until it is seen.
    // Its session is its pid: it began one. Every process of that session is
    // new, so looked at while young, or named as one of Wine's stages, looked
    // at every time: the turning share of older processes, most of a look's
    // cost on a busy machine, would find nothing more.
    GameWatch session_watch(std::chrono::seconds(5), std::numeric_limits<unsigned>::max());
    auto next_look = started_at;
    char buf[4096];
    while (!stop_) {
        // Its output when still open, else a placeholder poll passes over.
        pollfd p[2] = {{wake_, POLLIN, 0}, {output_, POLLIN, 0}};
        const int ready = poll(p, 2, ended_ ? 1000 : 200);
        if (stop_) return;
        if (ready > 0 && output_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = read(output_, buf, sizeof buf);
            if (got > 0) {
                std::fwrite(buf, 1, static_cast<std::size_t>(got), stdout);
                std::fflush(stdout);
                const std::lock_guard lock(mutex_);
                tail_.append(buf, static_cast<std::size_t>(got));
                if (tail_.size() > output_kept) tail_.erase(0, tail_.size() - output_kept);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(output_);
                output_ = -1;
            }
        }
        if (!ended_) {
            if (!seen_as_game_) {
                bool seen = false;
                const int fd = open(comm_file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    char name[64];
                    const ssize_t n = read(fd, name, sizeof name);
                    close(fd);
                    seen = n > 0 &&
                           std::string_view(name, static_cast<std::size_t>(n)) == game_name + "\n";
                }
                if (!seen && Clock::now() >= next_look) {
                    next_look = Clock::now() + session_look_period;
                    session_watch.game_running();
                    seen = session_watch.game_in_session(pid_);
                }
                if (seen) {
                    seen_at = Clock::now();
                    seen_as_game_ = true;
                }
            }
            // Reaped under the lock, so that kill() never signals a pid
            // already handed back to the system.
            const std::lock_guard lock(mutex_);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                const auto now = Clock::now();
                const bool seen = seen_as_game_;
                // Never the game: a failure when it ended soon, or when it
                // says so by its code (Wine cannot run the program, however
                // long it took to make its prefix first). Once the game: a
                // game that ran and quit, or crashed in play, is no failed
                // start; only an error within moments of taking the name is.
                const bool soon =
                    seen ? now - seen_at < named_grace : now - started_at < start_grace;
                bool failed = !seen && soon;
                if (WIFEXITED(status)) {
                    ending_ = "it ended with code " + std::to_string(WEXITSTATUS(status));
                    failed = failed || (WEXITSTATUS(status) != 0 && (!seen || soon));
                } else if (WIFSIGNALED(status)) {
                    const char* name = sigabbrev_np(WTERMSIG(status));
                    // Ended from outside: a failed start only if it never was the game.
                    ending_ = "it was ended by the signal SIG" + std::string(name ? name : "") +
                              " (" + std::to_string(WTERMSIG(status)) + ")";
                }
                failed_ = failed && !killed_;
                ended_ = true;
            }
        }
        // Wine's helpers may hold its output open long after it ended: it is
        // read on until they close it or the object goes.
        if (ended_ && output_ < 0) return;
    }
}

std::string StartedProgram::how_it_ended() const {
    const std::lock_guard lock(mutex_);
    return ending_;
}

std::string StartedProgram::last_output() const {
    const std::lock_guard lock(mutex_);
    return tail_;
}

bool StartedProgram::failed_to_start() const {
    const std::lock_guard lock(mutex_);
    return ended_ && failed_;
}

void StartedProgram::kill() {
    killed_ = true;
    // Its descendants too, found while their parents still live.
    const auto parent_of = parents();
    std::vector<pid_t> family{pid_};
    for (std::size_t i = 0; i < family.size(); ++i)
        for (const auto& [pid, parent] : parent_of)
            if (parent == family[i]) family.push_back(pid);
    const std::lock_guard lock(mutex_);
    if (ended_) return;
    ::kill(-pid_, SIGKILL);
    for (const pid_t pid : family) ::kill(pid, SIGKILL);
}

}  // namespace marrowick::platform
