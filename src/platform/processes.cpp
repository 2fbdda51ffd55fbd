#include "platform/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/wine.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

bool is_pid(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

std::string comm_of(const fs::path& proc_dir) {
    std::ifstream in(proc_dir / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A process that has ended but not been reaped yet is no longer running.
bool is_zombie(const fs::path& proc_dir) {
    std::ifstream in(proc_dir / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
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
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_pid(it->path().filename().string())) continue;
        const std::string name = comm_of(it->path());
        if (!name.empty() && !is_zombie(it->path())) out += name + "\n";
    }
    return out;
}

void kill_by_image_name(const std::string& image_name) {
    const uid_t me = geteuid();
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (!is_pid(pid) || comm_of(it->path()) != image_name) continue;
        struct stat st {};
        if (stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
        kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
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
