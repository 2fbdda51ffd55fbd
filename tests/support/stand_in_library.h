#pragma once

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// What a child whose LD_LIBRARY_PATH leads to a folder finds there in place of
// a library the launcher loads on first use.
enum class StandIn {
    other_library,  // a shared library without any of the real one's functions
    text_file,      // no library at all
};

// Puts `stand_in` in `folder` under the real library's `soname`.
inline void put_stand_in(const std::filesystem::path& folder, const std::string& soname,
                         StandIn stand_in) {
    std::filesystem::create_directories(folder);
    if (stand_in == StandIn::other_library)
        std::filesystem::copy_file(NOT_THE_LIBRARY_PATH, folder / soname);
    else
        write_file(folder / soname, "not a library\n");
}

}  // namespace marrowick::test
