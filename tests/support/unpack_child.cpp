// Extracts an archive into a folder, as an install does, in a process of its
// own that tests kill part-way: unpack_child <archive> <folder>. Writes
// "extracting" on standard output as the extraction begins.
#include <cstdio>
#include <exception>

#include "gameversions/unpack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unpack_child <archive> <folder>\n");
        return 2;
    }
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
