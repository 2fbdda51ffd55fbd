// kill -9 at each instant of an import and of an export: once start-up has
// cleaned up, each slot and history is there whole or not at all, and the
// archive is the old one or the whole new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "gameversions/zip_maker.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/test_switches.h"
#include "slots/history.h"
#include "slots/share.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/trash.h"
#include "support/marked_save.h"
#include "support/scratch_fs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// Zero never matches: the count is raised before it is compared, so the first crash point is
// number 1.
long kill_at = 0;
long passed = 0;

// SIGKILL cannot be caught, so no destructor, catch block or buffer flush runs after it, and the
// disk stays just as the operation had it at that instant.
void at_crash_point(const char*) {
    if (++passed == kill_at) ::kill(::getpid(), SIGKILL);
}

// Runs `operation` in a child killed at its `at`-th crash point (never for
// 0). Returns the number of crash points it passed when it was not killed,
// -1 when it was.
long run_killed_at(long at, const std::function<void()>& operation) {
    // After the fork the child counts in its own copy of `passed`, so the number has to come back
    // through a pipe.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        kill_at = at;
        passed = 0;
        platform::set_crash_point_hook(at_crash_point);
        // The child must end in _exit whatever happens, or it would return into the test runner
        // and go on with the parent's tests. Code 3 means the operation threw, 4 that the count
        // could not be sent.
        int code = 0;
        try {
            const TraceTap quiet;
            operation();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the operation failed: %s\n", e.what());
            code = 3;
        }
        if (::write(fds[1], &passed, sizeof passed) != sizeof passed) code = 4;
        ::_exit(code);
    }
    ::close(fds[1]);
    // A killed child never writes. As the parent has closed its own writing end, the read then
    // meets the end of the pipe and returns 0 instead of waiting for ever.
    long count = -1;
    const bool wrote = ::read(fds[0], &count, sizeof count) == sizeof count;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the planned signal counts as killed. Another signal, a nonzero exit code or a missing
    // count throws, so a failing operation is not taken for a crash that was survived.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wrote)
        throw std::runtime_error("the child failed on its own");
    return count;
}

// Runs in the parent, where the crash hook was never set, so the cleaning itself is not killed.
void start_up(const LauncherValues& v) {
    const TraceTap quiet;
    clean_leftovers(v);
    repair_history_and_trash(v, std::chrono::system_clock::now());
}

// The entries of `dir` the launcher left under temporary names.
std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> out;
    // With an error code a missing folder gives an empty range instead of an exception, so a
    // history root that does not exist counts as free of leftovers. Only direct entries are looked
    // at, not those in subfolders.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (platform::is_temporary_name(platform::utf8(e.path().filename())))
            out.push_back(e.path().string());
    return out;
}

// The history root is removed but not made again, so an operation starts as in a home that has no
// history yet.
void reset(const LauncherValues& v) {
    fs::remove_all(v.Launcher_save_dir);
    fs::remove_all(history_root(v));
    fs::create_directories(v.Launcher_save_dir);
}

// Kills `operation` after each of its steps in turn and holds each folder
// under `roots` to being absent or as a whole run leaves it.
void kill_at_each_instant(const LauncherValues& v, const std::function<void()>& operation,
                          const std::vector<fs::path>& folders) {
    // The first run is not killed. It serves twice: it counts the crash points, and it leaves the
    // finished folders that later runs are compared with.
    reset(v);
    const long instants = run_killed_at(0, operation);
    ASSERT_GT(instants, 0) << "the operation passed no crash point";
    std::map<fs::path, TreeSnapshot> whole;
    for (const fs::path& f : folders) {
        whole[f] = snapshot(f);
        // Below, an empty snapshot passes as "absent", so a mistyped folder would pass at every
        // step if it were not caught here.
        ASSERT_FALSE(whole[f].empty()) << f;
    }
    // Both ends belong to the range: with 12 crash points, k runs from 1 to 12, and the last run
    // dies at the last point passed. The operation must pass the same number each time, or the
    // assertion on -1 fails.
    for (long k = 1; k <= instants; ++k) {
        reset(v);
        ASSERT_EQ(run_killed_at(k, operation), -1) << "not killed at step " << k;
        start_up(v);
        for (const fs::path& f : folders) {
            const TreeSnapshot now = snapshot(f);
            EXPECT_TRUE(now.empty() || now == whole[f])
                << f << " is half made after a kill at step " << k << " of " << instants;
        }
        EXPECT_EQ(temporaries_in(v.Launcher_save_dir), std::vector<std::string>{})
            << "after a kill at step " << k;
        EXPECT_EQ(temporaries_in(history_root(v)), std::vector<std::string>{})
            << "after a kill at step " << k;
    }
}

// The five files under `sub` give the save a folder and several files to copy, so a kill can fall
// in the middle of one save.
void make_save(const fs::path& folder, const std::string& name) {
    make_marked_save(folder, name, "save of " + name);
    for (int i = 0; i < 5; ++i)
        write_file(folder / "sub" / ("f" + std::to_string(i)), std::string(3000, 'a'));
}

}  // namespace

TEST(ShareKillAtEachInstant, ImportFromAZipLeavesEachSlotWholeOrAbsent) {
    const TempHome h;
    const TempDir there;
    const LauncherValues v = h.values();
    const fs::path zip = there.path() / "shared.zip";
    // With two slots in one zip a kill can also fall between them. Each is judged alone, so Frisk
    // whole and Chara absent is a good result.
    make_zip(zip, {file_member("Frisk/file0", "f", 0), file_member("Frisk/undertale.ini", "i", 0),
                   file_member("Frisk/sub/a", std::string(4000, 'a'), 0),
                   file_member("Chara/file0", "c", 0), file_member("Chara/file9", "c9", 0)});
    // Planning is part of the operation, so each child plans afresh against the saves folder that
    // was just reset.
    kill_at_each_instant(v, [&] { import_saves(v, plan_import(v, zip)); },
                         {slot_folder(v, "Frisk"), slot_folder(v, "Chara")});
}

TEST(ShareKillAtEachInstant, ImportFromAHomeLeavesEachSlotAndHistoryWholeOrAbsent) {
    const TempHome h;
    const TempHome other;
    const LauncherValues v = h.values();
    const LauncherValues w = other.values();
    make_save(slot_folder(w, "Frisk"), "Frisk");
    make_save(history_root(w) / "Frisk" / "2026-01-01T00-00-00.000000000Z", "Frisk");
    make_save(history_root(w) / "Frisk" / "2026-01-02T00-00-00.000000000Z", "Frisk");
    // The history folder is compared as one unit: one snapshot of the two without the other counts
    // as half made.
    kill_at_each_instant(v, [&] { import_saves(v, plan_home_import(v, other.home(), true)); },
                         {slot_folder(v, "Frisk"), history_root(v) / "Frisk"});
}

TEST(ShareKillAtEachInstant, ExportLeavesTheOldArchiveOrTheWholeNewOne) {
    const TempHome h;
    const TempDir there;
    const LauncherValues v = h.values();
    make_save(slot_folder(v, "Frisk"), "Frisk");
    const fs::path zip = there.path() / "Frisk.zip";
    // The export only reads the slot, so it is made once; the archive is what each round puts back
    // to "old".
    const auto operation = [&] { export_slots(v, {"Frisk"}, zip); };
    write_file(zip, "old");
    const long instants = run_killed_at(0, operation);
    ASSERT_GT(instants, 0);
    for (long k = 1; k <= instants; ++k) {
        write_file(zip, "old");
        ASSERT_EQ(run_killed_at(k, operation), -1);
        start_up(v);
        EXPECT_EQ(temporaries_in(v.Launcher_save_dir), std::vector<std::string>{}) << "step " << k;
        // Beside the archive, at most the new one not yet renamed into place.
        for (const std::string& left : temporaries_in(there.path())) fs::remove(left);
        ASSERT_EQ(std::distance(fs::directory_iterator(there.path()), fs::directory_iterator()), 1);
        // Killed before the replacement, the old archive stands. Anything else must open as a zip
        // and hold the entire save, which the plan below shows.
        if (read_file(zip) == "old") continue;
        const ImportPlan plan = plan_import(v, zip);
        ASSERT_EQ(plan.entries.size(), 1u) << "step " << k;
        // Five files under `sub` plus file0 and undertale.ini; the marker is not exported.
        EXPECT_EQ(plan.entries[0].files.size(), 7u) << "step " << k;
    }
}

namespace {

// Leaves about `bytes` free on `disk`.
void leave_free(const ScratchFs& disk, std::size_t bytes) {
    // Opening truncates the filler, so a second call starts over instead of adding to the first.
    // Each block is flushed at once, so that free_bytes() sees it, and the loop ends when at most
    // one block more than `bytes` is free or a write fails.
    std::ofstream filler(disk.path() / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (disk.free_bytes() > bytes + block.size() && filler.write(block.data(), block.size()))
        filler.flush();
}

}  // namespace

TEST(ShareOnAFullDisk, ImportAndExportSaySoAndLeaveTheDiskAsItWas) {
    ScratchFs disk(16 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why_not();
    const TempDir there;
    const LauncherValues v = test::without_quiet_time(make_launcher_values(
        (disk.path() / "drive").string(), disk.path() / "home", platform::login_name()));
    make_save(slot_folder(v, "Frisk"), "Frisk");
    const fs::path zip = there.path() / "big.zip";
    make_zip(zip, {file_member("Chara/file0", std::string(1 << 20, 'c'), 0)});
    // Planned while there is still room, so the lack of space has to be noticed by the import
    // itself.
    const ImportPlan plan = plan_import(v, zip);
    ASSERT_TRUE(plan.entries.at(0).importable()) << plan.entries[0].problem();

    // The save is 1 MB and about 5 MB stay free, yet the import must decline: the refusal comes
    // before the disk is really full.
    leave_free(disk, 5 << 20);
    // Taken after the filling, so the filler is in both snapshots and any difference comes from
    // the import.
    TreeSnapshot before = snapshot(disk.path());
    const std::vector<ImportOutcome> outcomes = import_saves(v, plan);
    EXPECT_FALSE(outcomes.at(0).created);
    EXPECT_NE(outcomes[0].problem.find("only"), std::string::npos) << outcomes[0].problem;
    EXPECT_EQ(snapshot(disk.path()), before);

    leave_free(disk, 0);
    before = snapshot(disk.path());
    // This time the archive goes onto the full disk itself, so a partly written one left behind
    // would show in the snapshot.
    const fs::path target = disk.path() / "Frisk.zip";
    EXPECT_THROW(export_slots(v, {"Frisk"}, target), std::exception);
    EXPECT_EQ(snapshot(disk.path()), before);
}
