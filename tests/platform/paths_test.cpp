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

// The live folder lies under the system drive's root, never under the
// drive's current folder.
TEST(Utf8Paths, TheSystemDriveIsJoinedAsTheSystemJoinsIt) {
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const LauncherValues v = make_launcher_values(std::string("C:"), "home", "Frisk");
    EXPECT_EQ(
        platform::utf8(v.save_appdata_local),
        "C:" + sep + "Users" + sep + "Frisk" + sep + "AppData" + sep + "Local" + sep + "UNDERTALE");
#ifdef _WIN32
    EXPECT_TRUE(v.save_appdata_local.is_absolute());
#endif
    const LauncherValues named = make_launcher_values(std::string("C:"), "home", "Sebastián");
    EXPECT_EQ(platform::utf8(
                  named.save_appdata_local.parent_path().parent_path().parent_path().filename()),
              "Sebastián");
}
