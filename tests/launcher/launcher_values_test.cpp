/*
 * Checks how the save folder's path is built from a drive, a home and a user name.
 */
#include "launcher/launcher_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace marrowick;

// The live folder lies under the system drive's root, never under the
// drive's current folder.
TEST(LauncherValues, TheSystemDriveIsJoinedAsTheSystemJoinsIt) {
    // On Windows the separator is a wchar_t, hence the cast.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const LauncherValues v = make_launcher_values(std::string("C:"), "home", "Frisk");
    EXPECT_EQ(
        platform::utf8(v.save_appdata_local),
        "C:" + sep + "Users" + sep + "Frisk" + sep + "AppData" + sep + "Local" + sep + "UNDERTALE");
#ifdef _WIN32
    // There a drive without a root directory is not absolute.
    EXPECT_TRUE(v.save_appdata_local.is_absolute());
#endif
    // Three steps up from UNDERTALE pass Local and AppData and reach the user's folder, whose
    // accented name must survive as UTF-8.
    const LauncherValues named = make_launcher_values(std::string("C:"), "home", "Sebastián");
    EXPECT_EQ(platform::utf8(
                  named.save_appdata_local.parent_path().parent_path().parent_path().filename()),
              "Sebastián");
}
