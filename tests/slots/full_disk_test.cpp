// A disk that fills up during a copy-back, a swap, a keep or a marker write:
// the operation fails saying so, and leaves the slot and the live folder as
// they were, with nothing half-made beside them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/system.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/tree_copy.h"
#include "support/scratch_fs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// 1.5 MiB: fits on the 4 MiB disk once, but a second copy cannot fit in the 512 KiB the cases
// leave free.
constexpr std::size_t big = 1536 << 10;

// The optional `extra` bytes go into file9 alone, so the small files of a save can still be copied
// before the big one fails.
void make_save(const fs::path& folder, const std::string& marker, const std::string& file0,
               std::size_t extra = 0) {
    write_file(folder / "file0", file0);
    write_file(folder / "undertale.ini", "[General]\r\nName=\"Frisk\"\r\n");
    if (extra) write_file(folder / "file9", std::string(extra, 'x'));
    write_new_marker(folder, marker);
}

// Leaves about `bytes` free on the disk holding `dir`.
void leave_free(const ScratchFs& disk, std::size_t bytes) {
    // The filler stays on the disk after the return, and so is part of the snapshot taken before
    // the operation.
    std::ofstream filler(disk.path() / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Flushed after each block, because the free space is asked of the file system, which knows
    // nothing of bytes still in the stream's buffer. It stops with at most one 4096-byte block
    // more than asked.
    while (disk.free_bytes() > bytes + block.size() && filler.write(block.data(), block.size()))
        filler.flush();
    // Up to a block may remain, enough for a marker, so this goes on until a write or flush fails.
    if (bytes == 0)
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
}

// `make` runs while there is room, `act` once only about `left_free` bytes remain; only `act` is
// expected to fail.
struct DiskCase {
    const char* name;
    std::function<void(const LauncherValues&)> make;
    std::function<void(const LauncherValues&)> act;
    std::size_t left_free;
};

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DiskCase> disk_cases() {
    return {
        {"CopyBack",
         [](const LauncherValues& v) {
             make_save(v.Launcher_save_dir / "A", "A", "a\n");
             make_save(v.save_appdata_local, "A", "a, played on\n", big);
         },
         [](const LauncherValues& v) { copy_back(v); }, 512 << 10},
        {"CopyBackIntoANewSlot",
         [](const LauncherValues& v) {
             // The live folder's marker names "Fresh", which has no slot yet: the failed copy must
             // not leave one behind.
             fs::create_directories(v.Launcher_save_dir);
             make_save(v.save_appdata_local, "Fresh", "fresh\n", big);
         },
         [](const LauncherValues& v) { copy_back(v); }, 512 << 10},
        {"Swap",
         [](const LauncherValues& v) {
             // Here the slot is the big one, so the new live folder cannot be built and the small
             // old one must stay.
             make_save(v.Launcher_save_dir / "B", "B", "b\n", big);
             make_save(v.save_appdata_local, "A", "a\n");
         },
         [](const LauncherValues& v) { swap_slot_into_live(v, "B"); }, 512 << 10},
        {"KeepBeforeARun",
         [](const LauncherValues& v) {
             make_save(v.Launcher_save_dir / "A", "A", "a\n");
             make_save(v.save_appdata_local, "A", "a, played on\n", big);
         },
         [](const LauncherValues& v) {
             // Slot "A" is small enough for the swap to fit, so the failure has to come from the
             // keep. Its exception skips the swap, which would otherwise replace progress that was
             // not kept.
             keep_unsaved_live(v, std::chrono::system_clock::now());
             swap_slot_into_live(v, "A");
         },
         512 << 10},
        {"NewSaveImportingTheLiveFolder",
         [](const LauncherValues& v) {
             fs::create_directories(v.Launcher_save_dir);
             make_save(v.save_appdata_local, "A", "a\n", big);
         },
         [](const LauncherValues& v) {
             create_slot(v.Launcher_save_dir, "Imported", v.save_appdata_local);
         },
         512 << 10},
        {"RenameInMarker",
         [](const LauncherValues& v) { make_save(v.Launcher_save_dir / "A", "A", "a\n"); },
         [](const LauncherValues& v) { rename_in_marker(v.Launcher_save_dir / "A", "Other"); }, 0},
        {"NewMarker",
         [](const LauncherValues& v) { make_save(v.Launcher_save_dir / "A", "A", "a\n"); },
         [](const LauncherValues& v) { write_new_marker(v.Launcher_save_dir / "A", "Other"); }, 0},
        // The merge-copy alone: the file that did not fit is not left half-written.
        {"TreeCopyOverAnExistingFolder",
         [](const LauncherValues& v) {
             make_save(v.Launcher_save_dir / "A", "A", "a\n");
             make_save(v.save_appdata_local, "A", "a\n", big);
             fs::remove(v.save_appdata_local / "file0");
         },
         [](const LauncherValues& v) {
             // file0 is now in the destination alone, and must still be there after the failure.
             tree_copy(v.save_appdata_local, v.Launcher_save_dir / "A");
         },
         512 << 10},
    };
}

class FullDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, FailsSayingSoAndLeavesEverythingAsItWas) {
    const DiskCase& c = GetParam();
    ScratchFs disk(4 << 20);
    // Skipped, not run on the ordinary disk, since the test works by filling the disk up.
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why_not();
    const LauncherValues v = test::without_quiet_time(make_launcher_values(
        (disk.path() / "drive").string(), disk.path() / "home", platform::login_name()));
    c.make(v);
    leave_free(disk, c.left_free);
    // Taken after the filling, or the filler itself would count as a change.
    const TreeSnapshot before = snapshot(disk.path());

    // Stays empty if the operation returns normally, and the search for the message then fails.
    std::string failure;
    {
        test::TraceTap quiet;
        try {
            c.act(v);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }

    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    // Drive and home both lie on this disk, so a temporary file left anywhere in them shows up
    // too.
    EXPECT_EQ(snapshot(disk.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, FullDisk, testing::ValuesIn(disk_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
