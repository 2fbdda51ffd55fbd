// A clock set wrong, ahead or back, and put right: the retention of the
// history and the emptying of the trash remove nothing a right clock would
// keep, on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "slots/trash.h"
#include "support/file_facts.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/zone_guard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// 2026-12-15 12:00:00 UTC.
const Clock::time_point noon{std::chrono::seconds{1'797'336'000}};
constexpr Clock::duration year = 24h * 365;

struct Home {
    TempHome h{false};
    LauncherValues v = h.values();
    int saves = 0;
    Home() {
        fs::create_directories(v.Launcher_save_dir);
        fs::create_directories(v.save_appdata_local);
        // Slot "A", swapped into the live folder as after a Run.
        const fs::path a = v.Launcher_save_dir / "A";
        fs::create_directories(a);
        write_new_marker(a, "A");
        write_file(a / "file0", "Frisk\nstart\n");
        test::TraceTap quiet;
        swap_slot_into_live(v, "A");
        record_sync(v, "A");
    }
    // A game save at `t`, copied back and pruned as the auto-save does.
    void save(Clock::time_point t) {
        write_file(v.save_appdata_local / "file0", "Frisk\nsave " + std::to_string(++saves) + "\n");
        test::TraceTap quiet;
        CopyBack r = copy_back(v, t);
        // The clock that stamps files can lag on a loaded machine: tried
        // again, as the next refresh would.
        for (int attempt = 1; !r.snapshot && attempt < 5; ++attempt) r = copy_back(v, t);
        ASSERT_TRUE(r.snapshot) << r.history_problem;
        prune_history(v, "A", {}, t);
    }
    std::size_t snapshots() const { return list_snapshots(v, "A").size(); }
    // Slot `name` erased at `t`; with a snapshot kept at `history` first.
    void erase(const std::string& name, Clock::time_point t,
               std::optional<Clock::time_point> history = std::nullopt) {
        const fs::path slot = v.Launcher_save_dir / name;
        fs::create_directories(slot);
        write_new_marker(slot, name);
        test::TraceTap quiet;
        if (history) {
            const fs::path old = platform::temporary_path(v.Launcher_save_dir, "old");
            fs::create_directories(old);
            ASSERT_TRUE(keep_snapshot(v, name, old, *history).id);
        }
        erase_to_trash(v, name, t);
    }
    std::vector<std::string> trash_names() const {
        std::vector<std::string> names;
        for (const TrashEntry& e : list_trash(v)) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

// ---- retention ----

TEST(HistoryRetention, AClockSetWrongRemovesNothingTillItAgrees) {
    const ZoneGuard zone("UTC0");
    constexpr auto year = 24h * 365;
    struct Case {
        const char* what;
        std::vector<Clock::duration> at;  // after noon, oldest first
        Clock::duration now;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        // Each would be kept a day, then one of that day: never all removed at once.
        {"a save with the clock a year ahead",
         {-3h, -2h, -1h, year},
         year,
         {true, true, true, true}},
        {"then the clock put right", {-3h, -2h, -1h, year}, 1h, {true, true, true, true}},
        {"a day after that save, the clock is believed",
         {-3h, -2h, -1h, year},
         year + 25h,
         {false, false, true, true}},
        {"saves with the clock two years back",
         {-2h, -1h, -2 * year, -2 * year + 1min},
         -2 * year + 2min,
         {true, true, true, true}},
        {"then the clock put right",
         {-2 * year, -2 * year + 1min, -2h, -1h},
         1h,
         {true, true, true, true}},
        {"two days after, the clock is believed",
         {-2 * year, -2 * year + 1min, -2h, -1h},
         47h,
         {false, true, false, true}},
        // Nothing was saved meanwhile: time passing is no jump, up to three months.
        {"two months without playing", {-3h, -2h, -1h}, 24h * 61, {false, false, true}},
        {"a start a year on", {-3h, -2h, -1h}, year, {true, true, true}},
        {"a save after a month away waits a day",
         {-3h, -2h, -1h, 24h * 35},
         24h * 35,
         {true, true, true, true}},
        {"a break shorter than the windows is ordinary",
         {-3h, -2h, -1h, 24h * 3},
         24h * 3,
         {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Clock::time_point> times;
        for (const auto at : c.at) times.push_back(noon + at);
        EXPECT_EQ(retained(times, {}, noon + c.now), c.kept);
    }
}

TEST(HistoryClock, SnapshotsKeptWhileTheClockWasWrongOutliveItsCorrection) {
    const ZoneGuard zone("UTC0");
    // After a morning of 20 saves: each step is a save (copied back and
    // pruned) or a start-up (pruned alone), and the snapshots left after it.
    struct Step {
        Clock::duration at;  // after noon
        bool save;
        std::size_t snapshots;
    };
    std::vector<Step> ten_back;
    for (int i = 1; i <= 10; ++i)
        ten_back.push_back({-2 * year + std::chrono::minutes(i), true, 20u + i});
    ten_back.push_back({1h, true, 31});
    ten_back.push_back({1h + 1min, false, 31});
    // Two days on, one of the day (the newest, the last made with the clock
    // back) and one of the month two years back: a right clock would have
    // kept one.
    ten_back.push_back({49h, false, 2});
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a save with the clock a year ahead, then the right clock",
         {{year, true, 21}, {1h, true, 22}, {2h, false, 22}}},
        {"ten saves with the clock two years back, then the right clock", ten_back},
        {"a start with the clock a year ahead, then the right clock",
         {{year, false, 20}, {year + 1h, false, 20}, {1h, true, 21}}},
        // Ages count to the clock: a start-up two months on prunes the
        // morning to its newest, and the saves after are ordinary.
        {"two months without playing",
         {{24h * 61, false, 1},
          {24h * 61 + 1h, true, 2},
          {24h * 61 + 2h, true, 3},
          {24h * 63, false, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        for (int i = 0; i < 20; ++i) home.save(noon - 200min + std::chrono::minutes(10 * i));
        ASSERT_EQ(home.snapshots(), 20u);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(time_name(noon + step.at));
            if (step.save) {
                home.save(noon + step.at);
            } else {
                test::TraceTap quiet;
                prune_history(home.v, "A", {}, noon + step.at);
            }
            EXPECT_EQ(home.snapshots(), step.snapshots);
        }
    }
}

// ---- trash ----

TEST(HistoryClock, TheTrashEmptiesOnlyWhatLaterSavesHaveAged) {
    // "E" is erased two days before noon, "A" saved an hour before it; then
    // what each case adds, and a start-up at `start`.
    struct Save {
        Clock::duration at;
    };
    struct Erase {
        const char* name;
        Clock::duration at;
        std::optional<Clock::duration> history;
    };
    const struct {
        const char* what;
        std::vector<Save> saves;
        std::vector<Erase> erases;
        Clock::duration start;
        std::vector<std::string> left;
    } cases[] = {
        {"the clock 31 days ahead", {}, {}, 24h * 31, {"E"}},
        {"the clock a year ahead", {}, {}, year, {"E"}},
        {"saves kept at that time since", {{24h * 31}}, {}, 24h * 31 + 1h, {}},
        {"saves less than 30 days after the erase", {{24h * 27}}, {}, 24h * 40, {"E"}},
        {"an erase ahead of the clock keeps all",
         {},
         {{"Ahead", 24h * 5, {}}, {"Old", -24h * 40, {}}},
         0s,
         {"Ahead", "E", "Old"}},
        // Its history says it was saved this morning, whatever the name says.
        {"an erase with the clock two years back",
         {{24h * 29}},
         {{"Back", -2 * year, -3h}},
         24h * 29 + 1h,
         {"Back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        home.save(noon - 1h);
        home.erase("E", noon - 48h);
        for (const Erase& e : c.erases)
            home.erase(e.name, noon + e.at,
                       e.history ? std::optional(noon + *e.history) : std::nullopt);
        for (const Save& s : c.saves) home.save(noon + s.at);
        test::TraceTap quiet;
        empty_old_trash(home.v, 30, noon + c.start);
        EXPECT_EQ(home.trash_names(), c.left);
    }
}

// A name out of a clock's reach, made by hand or by another system: refused,
// or read as the very time it says, never as another.
TEST(HistoryClock, ANameBeyondWhatTheClockCountsIsNoOtherTime) {
    for (const char* name : {"9999-12-31T00-00-00.000000000Z", "0000-01-01T00-00-00.000000000Z",
                             "2262-04-12T00-00-00.000000000Z", "1677-09-21T00-00-00.000000000Z"}) {
        if (const auto t = parse_time_name(name)) {
            EXPECT_EQ(time_name(*t), name);
        }
    }
}
