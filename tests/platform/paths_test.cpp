#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "launcher/launcher_values.h"
#include "platform/files.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace marrowick;

// Names with letters outside ASCII, as players give them, come back from a
// listing as the same UTF-8 text, and that text finds the folder again.
TEST(Utf8Paths, ANameListedFromDiskIsFoundAgain) {
    const test::TempDir dir;
    for (const std::string name : {"Versión", "セーブ", "Chara ☆ 2"}) {
        SCOPED_TRACE(name);
        fs::create_directory(dir.path() / platform::path_from_utf8(name));
        const std::vector<std::string> listed = platform::list_folders(dir.path());
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
        EXPECT_TRUE(platform::folder_entry_exists(dir.path(), name));
        EXPECT_EQ(platform::utf8(platform::path_from_utf8(name)), name);
    }
}
