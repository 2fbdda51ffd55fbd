// kill -9 at each instant of the history's file operations: once start-up
// has cleaned up, every snapshot is complete or absent, no save that existed
// before is lost, and a slot is never both in the saves and in the trash, nor
// in neither.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "launcher/launcher_values.h"
#include "platform/system.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "slots/trash.h"
#include "support/file_op_runner.h"
#include "support/scratch_fs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// A save of many files, so that each operation can be cut at many points.
void make_save(const fs::path& folder, const std::string& marker, char fill) {
    // The letter fills all 30 files, ten to each subfolder, so two saves made with different
    // letters differ in each of them and a mixture of the two equals neither.
    for (int i = 0; i < 30; ++i)
        write_file(folder / ("sub" + std::to_string(i % 3)) / ("file" + std::to_string(i)),
                   std::string(6000 + i, fill));
    write_file(folder / "file0", std::string("save ") + fill);
    write_new_marker(folder, marker);
}

// 2026-12-15 02:00:00 UTC. A fixed instant keeps the prepared snapshot's time independent of when
// the test runs.
const Clock::time_point earlier{std::chrono::seconds{1'797'300'000}};

// Returns the contents of the snapshots, newest first, without their ids: two runs that named the
// same content differently still compare equal.
std::vector<TreeSnapshot> snapshots_of(const LauncherValues& v, const std::string& slot) {
    std::vector<TreeSnapshot> out;
    for (const Snapshot& s : list_snapshots(v, slot))
        out.push_back(snapshot(snapshot_folder(v, slot, s.id)));
    return out;
}

struct CrashCase {
    const char* name;
    std::function<void(const LauncherValues&)> prepare;
    std::function<std::vector<std::string>(const LauncherValues&)> args;
    // Whether what is on disk after the cut and start-up's clean-up is
    // allowed, given the states before and after a whole run.
    std::function<bool(const LauncherValues& now, const LauncherValues& before,
                       const LauncherValues& after)>
        consistent;
    // An operation cut short in each copy of the home before this one runs
    // (its args and the instant it is cut at): what it parks is known by its
    // place on the disk, which a copy does not keep.
    std::vector<std::string> cut_first = {};
    std::string cut_at = {};
};

void cut_first(const CrashCase& c, const fs::path& root) {
    if (!c.cut_first.empty()) {
        ASSERT_FALSE(run_child(root, c.cut_first, c.cut_at).finished);
    }
}

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

// Slot "A" with one snapshot; the live folder holds progress "A" lacks.
void slot_with_history(const LauncherValues& v) {
    make_save(v.Launcher_save_dir / "A", "A", 'a');
    make_save(v.save_appdata_local, "A", 'b');
    // The slot goes from 'a' to 'b' and 'a' becomes its snapshot. With the live folder then set to
    // 'c', each case based on this starts from slot 'b', one snapshot 'a' and live 'c'.
    copy_back(v, earlier);
    make_save(v.save_appdata_local, "A", 'c');
    record_sync(v, "A");
}

// Compares contents under different roots, since the states before, after and now are each in a
// home of their own.
bool same(const fs::path& a, const fs::path& b) {
    return snapshot(a) == snapshot(b);
}

// The slot as before with its history, or as after with the content it
// replaced kept in the history too: the check of every operation that puts a
// new content in a slot.
bool slot_replaced_keeping_the_former(const LauncherValues& now, const LauncherValues& before,
                                      const LauncherValues& after) {
    const auto snaps = snapshots_of(now, "A");
    if (same(now.Launcher_save_dir / "A", before.Launcher_save_dir / "A"))
        return snaps == snapshots_of(before, "A");
    return same(now.Launcher_save_dir / "A", after.Launcher_save_dir / "A") &&
           snaps == snapshots_of(after, "A");
}

std::vector<std::string> restore_newest(const LauncherValues& v) {
    return {"restore-snapshot", "A", list_snapshots(v, "A").at(0).id};
}

std::vector<CrashCase> crash_cases() {
    return {
        {"CopyBackKeepingASnapshot", slot_with_history,
         [](const LauncherValues&) { return std::vector<std::string>{"copy-back-history"}; },
         slot_replaced_keeping_the_former},
        {"CopyBackKeepingASnapshotWithPlainRenames", slot_with_history,
         [](const LauncherValues&) {
             return std::vector<std::string>{"copy-back-history", "-", "--plain-renames"};
         },
         slot_replaced_keeping_the_former},
        // Start-up's copy-back of what the game wrote while no launcher watched.
        {"RecoveryAtStartUp", slot_with_history,
         [](const LauncherValues&) { return std::vector<std::string>{"recover"}; },
         slot_replaced_keeping_the_former},
        {"EraseToTrash", slot_with_history,
         [](const LauncherValues&) {
             return std::vector<std::string>{"erase-to-trash", "A"};
         },
         [](const LauncherValues& now, const LauncherValues& before, const LauncherValues&) {
             const bool in_saves =
                 same(now.Launcher_save_dir / "A", before.Launcher_save_dir / "A");
             const auto trash = list_trash(now);
             if (in_saves)
                 return trash.empty() && snapshots_of(now, "A") == snapshots_of(before, "A");
             return !fs::exists(now.Launcher_save_dir / "A") && trash.size() == 1 &&
                    same(trash_slot_folder(now, trash[0].id), before.Launcher_save_dir / "A") &&
                    fs::exists(trash_slot_folder(now, trash[0].id).parent_path() /
                               list_snapshots(before, "A").at(0).id) &&
                    !fs::exists(history_root(now) / "A");
         }},
        {"RestoreFromTrash",
         [](const LauncherValues& v) {
             slot_with_history(v);
             erase_to_trash(v, "A", earlier + 1h);
         },
         [](const LauncherValues& v) {
             return std::vector<std::string>{"restore-from-trash", list_trash(v).at(0).id};
         },
         [](const LauncherValues& now, const LauncherValues& before, const LauncherValues& after) {
             const auto trash = list_trash(now);
             if (!fs::exists(now.Launcher_save_dir / "A"))
                 return trash.size() == 1 && same(trash_slot_folder(now, trash[0].id),
                                                  trash_slot_folder(before, trash[0].id));
             return trash.empty() &&
                    same(now.Launcher_save_dir / "A", after.Launcher_save_dir / "A") &&
                    snapshots_of(now, "A") == snapshots_of(after, "A");
         }},
        {"RestoreSnapshot", slot_with_history, restore_newest, slot_replaced_keeping_the_former},
        {"RestoreSnapshotWithPlainRenames", slot_with_history,
         [](const LauncherValues& v) {
             auto args = restore_newest(v);
             args.push_back("--plain-renames");
             return args;
         },
         slot_replaced_keeping_the_former},
        // The undo of a restore: the snapshot that kept what the restore replaced.
        {"UndoOfARestore",
         [](const LauncherValues& v) {
             slot_with_history(v);
             restore_snapshot(v, "A", list_snapshots(v, "A").at(0).id, earlier + 1h);
         },
         restore_newest, slot_replaced_keeping_the_former},
        {"Rename", slot_with_history,
         [](const LauncherValues&) {
             return std::vector<std::string>{"rename", "A", "B"};
         },
         [](const LauncherValues& now, const LauncherValues& before, const LauncherValues& after) {
             const fs::path saves = now.Launcher_save_dir;
             if (fs::exists(saves / "A"))
                 return !fs::exists(saves / "B") &&
                        same(saves / "A", before.Launcher_save_dir / "A") &&
                        snapshots_of(now, "A") == snapshots_of(before, "A");
             return same(saves / "B", after.Launcher_save_dir / "B") &&
                    snapshots_of(now, "B") == snapshots_of(after, "B") &&
                    !fs::exists(history_root(now) / "A");
         }},
        // Start-up after a save cut right after its exchange, itself cut:
        // the content the save replaced reaches the history all the same.
        {"StartUpAfterASaveCutShort",
         slot_with_history,
         [](const LauncherValues&) { return std::vector<std::string>{"start-up"}; },
         [](const LauncherValues& now, const LauncherValues&, const LauncherValues& after) {
             return same(now.Launcher_save_dir / "A", after.Launcher_save_dir / "A") &&
                    snapshots_of(now, "A") == snapshots_of(after, "A") &&
                    snapshots_of(after, "A").size() == 2;
         },
         {"copy-back-history"},
         "folders exchanged"},
        // A day of snapshots, pruned a month on to the newest of that day.
        {"Prune",
         [](const LauncherValues& v) {
             make_save(v.Launcher_save_dir / "A", "A", 'a');
             for (int i = 0; i < 6; ++i) {
                 make_save(v.save_appdata_local, "A", static_cast<char>('b' + i));
                 copy_back(v, earlier + std::chrono::minutes(10 * i));
             }
         },
         [](const LauncherValues&) {
             return std::vector<std::string>{"prune", "A"};
         },
         [](const LauncherValues& now, const LauncherValues& before, const LauncherValues& after) {
             const auto snaps = snapshots_of(now, "A");
             const auto all = snapshots_of(before, "A");
             const auto kept = snapshots_of(after, "A");
             for (const auto& s : snaps)
                 if (std::find(all.begin(), all.end(), s) == all.end()) return false;
             for (const auto& s : kept)
                 if (std::find(snaps.begin(), snaps.end(), s) == snaps.end()) return false;
             return same(now.Launcher_save_dir / "A", before.Launcher_save_dir / "A");
         }},
    };
}

class HistoryKillAtEachInstant : public testing::TestWithParam<CrashCase> {};

TEST_P(HistoryKillAtEachInstant, LeavesSnapshotsCompleteOrAbsent) {
    const CrashCase& c = GetParam();
    ScratchFs fast(64 << 20);
    TempDir on_disk;
    const fs::path base = fast.mounted() ? fast.path() : on_disk.path();
    const fs::path original = base / "original", finished = base / "finished", work = base / "work";
    {
        test::TraceTap quiet;
        const LauncherValues v = values_in(original);
        fs::create_directories(v.Launcher_version_dir);
        c.prepare(v);
    }
    const std::vector<std::string> args = c.args(values_in(original));
    const LauncherValues before = values_in(original), after = values_in(finished),
                         v = values_in(work);
    copy_whole(original, finished);
    cut_first(c, finished);
    const ChildRun whole = run_child(finished, args);
    ASSERT_TRUE(whole.finished) << "the operation failed on its own: " << whole.errors;
    ASSERT_TRUE(c.consistent(after, before, after)) << "a whole run is not consistent";
    if (c.cut_first.empty()) {
        ASSERT_TRUE(c.consistent(before, before, after)) << "no run is not consistent";
    }

    const std::vector<std::size_t> cuts = instants_to_cut(whole.instants);
    ASSERT_FALSE(cuts.empty()) << "the operation passed no crash point";
    for (const std::size_t k : cuts) {
        const std::string at = "a kill after \"" + whole.instants[k - 1] + "\" (step " +
                               std::to_string(k) + " of " + std::to_string(whole.instants.size()) +
                               ")";
        copy_whole(original, work);
        cut_first(c, work);
        const ChildRun killed = run_child(work, args, std::to_string(k));
        ASSERT_FALSE(killed.finished)
            << at << " did not come: " << differs(whole.instants, killed.instants);
        test::TraceTap quiet;
        clean_leftovers(v);
        repair_history_and_trash(v, Clock::now());
        EXPECT_TRUE(c.consistent(v, before, after)) << at << " left history and trash inconsistent";
        if (testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, HistoryKillAtEachInstant, testing::ValuesIn(crash_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
