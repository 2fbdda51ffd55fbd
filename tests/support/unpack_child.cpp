// Extracts an archive into a folder, as an install does, in a process of its
// own that tests kill part-way: unpack_child <archive> <folder> [--plain-renames].
// Writes "extracting" on standard output as the extraction begins. Its crash
// points are watched (see crash_points.h). With
// --plain-renames, folders are put in place as on file systems that cannot
// exchange two names.
#include <cstdio>
#include <exception>
#include <string_view>

#include "gameversions/unpack.h"
#include "platform/files.h"
#include "platform/test_switches.h"
#include "support/crash_points.h"

int main(int argc, char** argv) {
    const bool plain = argc == 4 && std::string_view(argv[3]) == "--plain-renames";
    if (argc != 3 && !plain) {
        std::fprintf(stderr, "usage: unpack_child <archive> <folder> [--plain-renames]\n");
        return 2;
    }
    marrowick::platform::set_rename_exchange_allowed(!plain);
    marrowick::test::watch_crash_points();
    std::printf("extracting\n");
    std::fflush(stdout);
    try {
        marrowick::extract_archive(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
