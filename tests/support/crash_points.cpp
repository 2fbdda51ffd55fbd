/*
 * watch_crash_points copies the environment settings into globals and only then installs the hook,
 * which counts, logs and perhaps kills at each call.
 */
#include "support/crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/test_switches.h"

namespace marrowick::test {

namespace {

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
    // The line is written first, so the file's last line names the instant of death. SIGKILL runs
    // no handlers or destructors.
    if (n == kill_at || kill_at_name == instant) ::kill(::getpid(), SIGKILL);
}

}  // namespace

void watch_crash_points() {
    if (const char* file = std::getenv("MARROWICK_TEST_INSTANTS"))
        instants_fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (const char* at = std::getenv("MARROWICK_TEST_KILL_AT")) {
        char* end = nullptr;
        kill_at = std::strtol(at, &end, 10);
        // A name such as "rename" leaves kill_at at 0, which n, counting from 1, never equals.
        if (*at == '\0' || *end != '\0') kill_at_name = at;
    }
    marrowick::platform::set_crash_point_hook(at_crash_point);
}

}  // namespace marrowick::test
