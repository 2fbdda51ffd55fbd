#pragma once

#include <filesystem>
#include <string>

#include "slots/slot_store.h"
#include "support/tree_snapshot.h"

namespace marrowick::test {

// A save of the game in `folder`, `file0` its content, marked as slot `marker`.
inline void make_marked_save(const std::filesystem::path& folder, const std::string& marker,
                             const std::string& file0) {
    make_tree(folder, {file("file0", file0),
                       file("undertale.ini",
                            "[General]\r\nName=\"F\"\r\nLove=\"1\"\r\nRoom=\"68.000000\"\r\n")});
    write_new_marker(folder, marker);
}

}  // namespace marrowick::test
