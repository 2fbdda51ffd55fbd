// Runs one of the launcher's file operations (see file_op.h) on a given home
// and system drive, so that a test can kill it at each instant a crash can cut
// it. It writes "r" to descriptor 3 just before the operation and "d" once it
// is over. Its crash points are watched (see crash_points.h).
//
//   file_op_child <drive> <home> <operation> [argument] [--plain-renames]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "launcher/launcher_values.h"
#include "platform/system.h"
#include "support/crash_points.h"
#include "support/file_op.h"
#include "support/temp_home.h"

namespace {

void signal_parent(char c) {
    while (::write(3, &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <drive> <home> <operation> [argument]\n", argv[0]);
        return 2;
    }
    // Kept slots are named in this zone, so that every run names them alike.
    setenv("TZ", "UTC0", 1);
    const marrowick::LauncherValues v = marrowick::test::without_quiet_time(
        marrowick::make_launcher_values(argv[1], argv[2], marrowick::platform::login_name()));
    try {
        marrowick::test::watch_crash_points();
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
