// Runs one of the launcher's file operations (see file_op.h) on a given home
// and system drive, so that a test can kill it at each instant a crash can cut
// it. It writes "r" to descriptor 3 just before the operation and "d" once it
// is over. The file layer's crash points are written, one a line, to the file
// MARROWICK_TEST_INSTANTS names; with MARROWICK_TEST_KILL_AT=<n>, the child
// kills itself with SIGKILL at the n-th one (from 1), or at the first of that
// name when it is not a number.
//
//   file_op_child <drive> <home> <operation> [argument] [--plain-renames]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "slots/launcher_values.h"
#include "support/file_op.h"

namespace {

void signal_parent(char c) {
    while (::write(3, &c, 1) < 0 && errno == EINTR) {
    }
}

int instants_fd = -1;
long kill_at = 0;
std::string kill_at_name;
std::atomic<long> passed{0};

void at_crash_point(const char* instant) {
    const long n = ++passed;
    if (instants_fd >= 0) {
        std::string line = instant;
        line += '\n';
        while (::write(instants_fd, line.data(), line.size()) < 0 && errno == EINTR) {
        }
    }
    if (n == kill_at || kill_at_name == instant) ::kill(::getpid(), SIGKILL);
}

void watch_crash_points() {
    if (const char* file = std::getenv("MARROWICK_TEST_INSTANTS"))
        instants_fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (const char* at = std::getenv("MARROWICK_TEST_KILL_AT")) {
        char* end = nullptr;
        kill_at = std::strtol(at, &end, 10);
        if (*at == '\0' || *end != '\0') kill_at_name = at;
    }
    marrowick::platform::set_crash_point_hook(at_crash_point);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <drive> <home> <operation> [argument]\n", argv[0]);
        return 2;
    }
    // Kept slots are named in this zone, so that every run names them alike.
    setenv("TZ", "UTC0", 1);
    const marrowick::LauncherValues v =
        marrowick::make_launcher_values(argv[1], argv[2], marrowick::platform::login_name());
    try {
        watch_crash_points();
        signal_parent('r');
        if (!marrowick::test::run_file_operation(v,
                                                 std::vector<std::string>(argv + 3, argv + argc)))
            return 3;
        signal_parent('d');
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
