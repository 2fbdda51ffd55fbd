#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/wine.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

bool is_pid(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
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

// A process that has ended but not been reaped yet is no longer running.
bool is_zombie(int proc, const char* pid) {
    char file[64];
    std::snprintf(file, sizeof file, "%s/stat", pid);
    const int fd = openat(proc, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // gone meanwhile
    char buf[512];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (got <= 0) return true;
    const std::string_view stat(buf, static_cast<std::size_t>(got));
    const auto paren = stat.rfind(')');
    return paren != std::string_view::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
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
    : young_(young), rounds_(rounds ? rounds : 1) {}

bool GameWatch::game_running() {
    ++calls_;
    DIR* dir = opendir("/proc");
    if (!dir) return false;
    const int proc = dirfd(dir);
    const auto now = std::chrono::steady_clock::now();
    const uid_t me = geteuid();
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
            seen.young_until = calls_ == 1 ? decltype(now){} : now + young_;
        } else if (!seen.game && now >= seen.young_until &&
                   (static_cast<std::uint64_t>(number) + calls_) % rounds_ != 0) {
            seen.listed = calls_;
            continue;
        }
        struct stat st {};
        if (fstatat(proc, pid, &st, 0) != 0) {
            seen_.erase(it);  // gone meanwhile
            continue;
        }
        // Another user's process cannot be our game; only the game's name is
        // worth a second read: a zombie game has ended.
        seen.game =
            st.st_uid == me && comm_of(proc, pid) == game_image_name && !is_zombie(proc, pid);
        seen.listed = calls_;
        running = running || seen.game;
    }
    closedir(dir);
    std::erase_if(seen_, [this](const auto& entry) { return entry.second.listed != calls_; });
    return running;
}

void kill_by_image_name(const std::string& image_name) {
    for_each_own_process([&image_name](int, const char* pid, const std::string& name) {
        if (name == image_name) kill(static_cast<pid_t>(std::atol(pid)), SIGKILL);
    });
}

void open_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw std::runtime_error("cannot open " + file.string() + ": no such file");
    const std::string path = fs::absolute(file).string();
    // A double-click starts a program in its own folder, where it finds the
    // files that come with it.
    const std::string folder = fs::absolute(file).parent_path().string();
    if (const auto machine = windows_machine(path)) {
        const auto wine = find_in_path("wine");
        if (!wine)
            throw std::runtime_error("cannot start " + path +
                                     ": it is a Windows program and Wine is not installed");
        if (*machine == machine_i386 && !wine_runs_32_bit(*wine))
            throw std::runtime_error(
                "cannot start " + path +
                ": it is a 32-bit Windows program and the 32-bit Wine is not installed (on "
                "Debian: dpkg --add-architecture i386 && apt-get update && apt-get install "
                "wine32:i386)");
        const char* argv[] = {wine->c_str(), path.c_str(), nullptr};
        spawn_detached(argv, folder.c_str());
    } else if (access(path.c_str(), X_OK) == 0) {
        const char* argv[] = {path.c_str(), nullptr};
        spawn_detached(argv, folder.c_str());
    } else {
        const auto opener = find_in_path("xdg-open");
        if (!opener)
            throw std::runtime_error("cannot open " + path +
                                     ": it is not a program and xdg-open is not installed");
        const char* argv[] = {opener->c_str(), path.c_str(), nullptr};
        spawn_detached(argv, folder.c_str());
    }
}

}  // namespace marrowick::platform
