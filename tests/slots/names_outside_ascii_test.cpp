// Slots named with letters outside ASCII, through every step a player takes:
// the UTF-8 name read from a marker, a listing or the trash must find the same
// folder again. Windows is where this breaks (its narrow strings are not UTF-8),
// so these run there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "slots/history.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/summary.h"
#include "slots/swap.h"
#include "slots/trash.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;
using platform::path_from_utf8;

namespace {

// 2026-12-15 12:00:00 UTC.
const Clock::time_point noon{std::chrono::seconds{1'797'336'000}};

// Compares byte for byte, so a name that came back in another encoding would not be found.
bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only file0 varies, which lets the test tell one state of the save from another; the fixed
// undertale.ini feeds the summary. The marker is left untouched, so the folder keeps its slot
// name. It serves for a slot folder as well as the live one.
void game_writes(const fs::path& live, const std::string& progress) {
    write_file(live / "file0", progress);
    write_file(live / "undertale.ini",
               "[General]\r\nName=\"Frisk\"\r\nLove=\"3\"\r\nRoom=\"12.000000\"\r\n");
}

}  // namespace

TEST(NamesOutsideAscii, ASlotGoesThroughSwapSaveHistoryTrashAndRename) {
    // The steps build on each other, and each name gets a fresh home, so the counts of one
    // snapshot and one trash entry hold on every pass.
    for (const std::string name : {"Versión", "セーブ", "Chara ☆ 2"}) {
        SCOPED_TRACE(name);
        const TempHome h;
        const LauncherValues v = h.values();
        verification(v);
        const fs::path folder = create_slot(v.Launcher_save_dir, name, std::nullopt);
        EXPECT_EQ(platform::utf8(folder.filename()), name);
        EXPECT_TRUE(has(list_slots(v.Launcher_save_dir), name));
        EXPECT_EQ(read_marker(folder), name);

        game_writes(folder, "first");
        swap_slot_into_live(v, name);
        EXPECT_EQ(read_marker(v.save_appdata_local), name);
        EXPECT_EQ(read_file(v.save_appdata_local / "file0"), "first");

        // The live save now differs from the slot. Copying back puts "second" into the slot and
        // keeps the replaced "first" as its one snapshot.
        game_writes(v.save_appdata_local, "second");
        const CopyBack saved = copy_back(v, noon);
        ASSERT_TRUE(saved.saved);
        EXPECT_EQ(saved.slot, name);
        EXPECT_EQ(read_file(folder / "file0"), "second");
        ASSERT_TRUE(saved.snapshot);
        const std::vector<Snapshot> kept = list_snapshots(v, name);
        // Stops here if the count is wrong, since kept[0] is read next.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(snapshot_folder(v, name, kept[0].id) / "file0"), "first");
        EXPECT_TRUE(live_held_by(v, name));

        const SlotSummary summary =
            summarize_slot(v.Launcher_save_dir, name, nlohmann::json{{"12", "Ruins"}});
        EXPECT_EQ(summary.name, "Name:Frisk");
        EXPECT_EQ(summary.lv, "Lv:3");

        // A rename takes three steps: move the folder, rewrite the marker inside it, move the
        // history. The marker is looked for under the new path, so the folder has to move first.
        // Paths are built with path_from_utf8 because a plain std::string would be read in the
        // narrow encoding on Windows.
        const std::string renamed = name + " 2";
        platform::move_folder(folder, v.Launcher_save_dir / path_from_utf8(renamed));
        rename_in_marker(v.Launcher_save_dir / path_from_utf8(renamed), renamed);
        move_history(v, name, renamed);
        EXPECT_EQ(list_snapshots(v, renamed).size(), 1u);
        EXPECT_TRUE(list_snapshots(v, name).empty());

        // The id returned here is what restoring needs; the entry's name is only compared.
        // Restoring must bring back both the save, "second", and the snapshot that moved along
        // with the rename.
        const std::string id = erase_to_trash(v, renamed, noon);
        EXPECT_FALSE(has(list_slots(v.Launcher_save_dir), renamed));
        const std::vector<TrashEntry> trash = list_trash(v);
        ASSERT_EQ(trash.size(), 1u);
        EXPECT_EQ(trash[0].name, renamed);
        EXPECT_EQ(restore_from_trash(v, id), renamed);
        EXPECT_EQ(read_file(v.Launcher_save_dir / path_from_utf8(renamed) / "file0"), "second");
        EXPECT_EQ(list_snapshots(v, renamed).size(), 1u);
    }
}
