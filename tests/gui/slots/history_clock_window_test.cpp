// The launcher's own start-up and auto-save with its clock set wrong: the
// trash and the history keep what a right clock would keep.
#include <gtest/gtest.h>

#include "gui/kit/launcher.h"
#include "gui/slots/history_window.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/trash.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

// 2026-12-15 12:00:00 UTC.
const Clock::time_point noon{std::chrono::seconds{1'797'336'000}};

class HistoryClockTest : public test::LauncherTest {
  protected:
    HistoryClockTest() {
        launcher.now = [this] { return clock; };
        const fs::path slot = home.saves() / "Frisk";
        test::write_file(slot / "file0", "Frisk\n0\n");
        write_new_marker(slot, "Frisk");
        fs::create_directories(home.live());
        test::TraceTap quiet;
        swap_slot_into_live(launcher.values, "Frisk");
    }
    // A game save copied back by the auto-save at the launcher's clock.
    void save() {
        test::write_file(home.live() / "file0", "Frisk\n" + std::to_string(++saves) + "\n");
        test::TraceTap quiet;
        CopyBack r = copy_back(launcher.values, clock);
        // The clock that stamps files can lag on a loaded machine: tried
        // again, as the next refresh would.
        for (int attempt = 1; !r.snapshot && attempt < 5; ++attempt)
            r = copy_back(launcher.values, clock);
        ASSERT_TRUE(r.snapshot);
        after_copy_back(launcher, r);
    }
    void start_up() {
        test::TraceTap quiet;
        start_up_history(launcher);
    }
    Clock::time_point clock = noon;
    int saves = 0;
};

TEST_F(HistoryClockTest, AStartAndASaveWithTheClockAYearAheadKeepWhatTheRightClockWould) {
    for (int i = 0; i < 5; ++i) {
        clock = noon + std::chrono::minutes(i);
        save();
    }
    {
        fs::create_directories(home.saves() / "Old");
        write_new_marker(home.saves() / "Old", "Old");
        test::TraceTap quiet;
        erase_to_trash(launcher.values, "Old", noon - 48h);
    }
    // Started with the clock a year ahead: the trash and the history stay
    // whole, and so they do after a save.
    clock = noon + 5min + 24h * 365;
    start_up();
    EXPECT_EQ(list_trash(launcher.values).size(), 1u);
    EXPECT_EQ(list_snapshots(launcher.values, "Frisk").size(), 5u);
    save();
    EXPECT_EQ(list_snapshots(launcher.values, "Frisk").size(), 6u);
    // The clock put right: nothing is lost, nothing emptied.
    clock = noon + 10min;
    start_up();
    save();
    EXPECT_EQ(list_snapshots(launcher.values, "Frisk").size(), 7u);
    EXPECT_EQ(list_trash(launcher.values).size(), 1u);
}

}  // namespace
}  // namespace marrowick
