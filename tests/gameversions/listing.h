#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// Every path under `dir`: folders with a trailing "/", links marked, files
// with their content. Unlike a snapshot it ignores permission bits, which
// extraction leaves to the umask.
inline std::set<std::string> listing(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).generic_string();
        if (e.is_symlink())
            out.insert(rel + " -> link");
        else if (e.is_directory())
            out.insert(rel + "/");
        else
            out.insert(rel + " = " + read_file(e.path()));
    }
    return out;
}

}  // namespace marrowick::test
