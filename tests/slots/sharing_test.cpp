// Windows lets a program open a file shut to every other: the game holding a
// save that way must never cost the slot its last good copy. Wine keeps these
// sharing rules between the handles of its programs, so this runs under it.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/launcher_values.h"
#include "platform/paths.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

TEST(SharingViolation, ASaveHeldShutIsNotCopiedAndTheSlotKeepsItsLastCopy) {
    const TempHome h;
    const LauncherValues v = h.values();
    verification(v);
    const fs::path slot = create_slot(v.Launcher_save_dir, "Frisk", std::nullopt);
    write_file(slot / "file0", "old");
    swap_slot_into_live(v, "Frisk");
    write_file(v.save_appdata_local / "file0", "new");

    const HANDLE held =
        CreateFileW((v.save_appdata_local / "file0").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        const CopyBack result = copy_back(v);
        EXPECT_FALSE(result.saved);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("file0"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(slot / "file0"), "old");
    EXPECT_EQ(read_marker(slot), "Frisk");
    CloseHandle(held);

    // Once the game lets go, the next copy-back takes the save.
    EXPECT_TRUE(copy_back(v).saved);
    EXPECT_EQ(read_file(slot / "file0"), "new");
}
#endif
