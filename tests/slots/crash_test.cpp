// kill -9 at each instant of each file operation: afterwards, and once
// start-up has cleaned up, every folder is exactly as before or as after, and
// doing the operation again ends exactly as an uninterrupted run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "launcher/launcher_values.h"
#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/file_op.h"
#include "support/file_op_runner.h"
#include "support/scratch_fs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"
#include "support/zone_guard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// A home and a system drive side by side under `root`.

// Everything an operation may touch: the saves folder, and the folder holding
// the live folder (where the new live folder is built).
struct State {
    TreeSnapshot saves;
    TreeSnapshot beside_live;
    bool operator==(const State&) const = default;
};

State state_of(const LauncherValues& v) {
    return {snapshot(v.Launcher_save_dir), snapshot(v.save_appdata_local.parent_path())};
}

// A save folder of many files, in folders, as the game's own may grow.
void make_save(const fs::path& folder, const std::string& marker, char fill) {
    for (int i = 0; i < 30; ++i)
        write_file(folder / ("sub" + std::to_string(i % 3)) / ("file" + std::to_string(i)),
                   std::string(6000 + i, fill));
    write_file(folder / "file0", std::string("save ") + fill);
    write_file(folder / "undertale.ini", std::string("[General]\r\nName=\"") + fill + "\"\r\n");
    if (!marker.empty()) write_new_marker(folder, marker);
}

struct CrashCase {
    const char* name;
    std::vector<std::string> args;
    // Operations whose result is also a whole state: a Run cut between its keep and its swap.
    std::vector<std::vector<std::string>> also_whole = {};
    // Doing it again, as the player would after a crash.
    std::vector<std::string> again = {};
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<CrashCase> crash_cases() {
    const std::string plain = "--plain-renames";
    return {
        {"CopyBack", {"copy-back"}},
        {"CopyBackWithPlainRenames", {"copy-back", "-", plain}},
        // The swap alone starts from a live folder its slot holds: a Run
        // after any cut must keep nothing.
        {"Swap", {"swap", "B"}, {}, {"run", "B"}},
        {"SwapWithPlainRenames", {"swap", "B", plain}, {}, {"run", "B", plain}},
        {"Keep", {"keep"}},
        {"RunThatKeepsThenSwaps", {"run", "B"}, {{"keep"}}},
        {"Erase", {"erase", "A"}},
        {"NewSaveImportingTheLiveFolder", {"import", "Imported"}},
    };
}

// Homes where the live folder holds a save of slot "A" with progress that
// slot lacks (except for the swap, which starts from a live folder "A" holds).
void prepare(const fs::path& root, const CrashCase& c) {
    const LauncherValues v = values_in(root);
    fs::create_directories(v.Launcher_version_dir);
    make_save(v.Launcher_save_dir / "A", "A", 'a');
    write_file(v.Launcher_save_dir / "A" / "only in the slot", "kept");
    make_save(v.Launcher_save_dir / "B", "B", 'b');
    write_file(v.save_appdata_local.parent_path() / "Other program" / "settings", "theirs");
    if (c.args[0] == "swap") {
        copy_whole(v.Launcher_save_dir / "A", v.save_appdata_local);
        fs::remove(v.save_appdata_local / "only in the slot");
    } else {
        make_save(v.save_appdata_local, "A", 'l');
    }
}

class KillAtEachInstant : public testing::TestWithParam<CrashCase> {};

TEST_P(KillAtEachInstant, LeavesEveryFolderAsBeforeOrAsAfter) {
    const CrashCase& c = GetParam();
    // A file system in memory keeps the many runs quick; the disk will do.
    ScratchFs fast(64 << 20);
    TempDir on_disk;
    const fs::path base = fast.mounted() ? fast.path() : on_disk.path();
    const fs::path original = base / "original";
    const fs::path work = base / "work";
    prepare(original, c);
    const LauncherValues v = values_in(work);

    copy_whole(original, work);
    const State before = state_of(v);
    const ChildRun full = run_child(work, c.args);
    ASSERT_TRUE(full.finished) << "the operation failed on its own: " << full.errors;
    const State after = state_of(v);
    ASSERT_NE(before, after);
    std::vector<State> whole = {before, after};
    for (const auto& args : c.also_whole) {
        copy_whole(original, work);
        const ChildRun part = run_child(work, args);
        ASSERT_TRUE(part.finished) << part.errors;
        whole.push_back(state_of(v));
    }
    std::set<std::string> slot_names;
    for (const State& s : whole)
        for (const auto& [path, what] : s.saves)
            if (!path.empty() && path.find('/') == std::string::npos) slot_names.insert(path);

    // A kill after each step the operation takes.
    const std::vector<std::size_t> cuts = instants_to_cut(full.instants);
    ASSERT_FALSE(cuts.empty()) << "the operation passed no crash point";
    for (const std::size_t k : cuts) {
        const std::string at = "a kill after \"" + full.instants[k - 1] + "\" (step " +
                               std::to_string(k) + " of " + std::to_string(full.instants.size()) +
                               ")";
        copy_whole(original, work);
        const ChildRun killed = run_child(work, c.args, std::to_string(k));
        ASSERT_TRUE(killed.started);
        ASSERT_FALSE(killed.finished)
            << at << " did not come: " << differs(full.instants, killed.instants);

        // Leftovers never show as slots, even before start-up cleans them.
        for (const std::string& name : list_slots(v.Launcher_save_dir))
            EXPECT_TRUE(slot_names.count(name)) << "\"" << name << "\" listed after " << at;
        test::TraceTap quiet;
        clean_leftovers(v);
        const State now = state_of(v);
        const bool is_whole = std::find(whole.begin(), whole.end(), now) != whole.end();
        EXPECT_TRUE(is_whole) << at << " left a mixed state";

        // Once done, a deletion or a creation is not done again; the others always may be.
        if (now == after && (c.args[0] == "erase" || c.args[0] == "import")) continue;
        bool again = false;
        {
            const ZoneGuard zone("UTC0");
            again = run_file_operation(v, c.again.empty() ? c.args : c.again);
        }
        EXPECT_TRUE(again) << "doing it again after " << at;
        EXPECT_EQ(state_of(v), after) << "doing it again after " << at;
        if (testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, KillAtEachInstant, testing::ValuesIn(crash_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
