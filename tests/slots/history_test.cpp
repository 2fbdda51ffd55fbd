// Snapshots kept by each copy-back, retention, restore, the trash and the
// copy-back of progress made while the launcher was closed, on real folders.
#include "slots/history.h"
#include "slots/live_recovery.h"
#include "slots/sync_record.h"
#include "slots/trash.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/refusal.h"
#include "platform/files.h"
#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/file_facts.h"
#ifndef _WIN32
#include "support/scratch_fs.h"
#endif
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"
#include "support/zone_guard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// 2026-12-15 12:00:00 UTC.
const Clock::time_point noon{std::chrono::seconds{1'797'336'000}};

// What the game writes at each save: its three files, the marker naming `slot`.
void game_writes(const fs::path& live, const std::string& slot, const std::string& progress,
                 const std::string& love = "1") {
    write_file(live / "file0", "Frisk\n" + progress + "\n");
    write_file(live / "undertale.ini",
               "[General]\r\nName=\"Frisk\"\r\nLove=\"" + love + "\"\r\nRoom=\"12.000000\"\r\n");
    if (!fs::exists(live / marker_file_name)) write_new_marker(live, slot);
}

struct Home {
    TempHome h{false};
    LauncherValues v = h.values();
    Home() {
        fs::create_directories(v.Launcher_save_dir);
        fs::create_directories(v.save_appdata_local);
    }
    fs::path slot(const std::string& name) const { return v.Launcher_save_dir / name; }
    // A slot holding the game's first save, swapped into the live folder, as after a Run.
    void run_new_slot(const std::string& name) {
        fs::create_directories(slot(name));
        write_new_marker(slot(name), name);
        game_writes(slot(name), name, "start");
        write_file(slot(name) / "only in the slot", "old");
        {
            test::TraceTap quiet;
            swap_slot_into_live(v, name);
        }
        record_sync(v, name);
    }
};

TreeSnapshot quiet_snapshot(const fs::path& p) {
    return snapshot(p);
}

// A copy-back, tried again while it finds the live folder still changing, as
// the auto-save does at its next turn: on a loaded machine the clock that
// stamps files can lag enough for a save just written to look unsettled.
CopyBack quiet_copy_back(const LauncherValues& v, Clock::time_point at) {
    test::TraceTap quiet;
    CopyBack r = copy_back(v, at);
    for (int attempt = 1; !r.saved && attempt < 5; ++attempt) r = copy_back(v, at);
    return r;
}

// ---- names ----

TEST(HistoryNames, TimeNamesReadBackAndNothingElseIsOne) {
    const Clock::time_point t = noon + 123456789ns;
    EXPECT_EQ(time_name(t), "2026-12-15T12-00-00.123456789Z");
    EXPECT_EQ(parse_time_name(time_name(t)), t);
    for (const char* bad :
         {"", "..", "2026-12-15T12-00-00.123456789", "2026-02-31T12-00-00.000000000Z",
          "2026-12-15T12-00-00.12345678xZ", "../2026-12-15T12-00-00.0000000Z", "synced", "slot",
          "2026-12-15T25-00-00.000000000Z"})
        EXPECT_FALSE(parse_time_name(bad)) << bad;
    Home home;
    EXPECT_THROW(snapshot_folder(home.v, "A", "../../saves"), std::invalid_argument);
    EXPECT_THROW(snapshot_folder(home.v, "../A", time_name(noon)), Refusal);
    EXPECT_THROW(trash_slot_folder(home.v, "../saves"), std::invalid_argument);
}

// ---- retention ----

TEST(HistoryRetention, KeepsTheLastDayThenOneADayThenOneAMonth) {
    const ZoneGuard zone("UTC0");
    struct Case {
        const char* what;
        Retention retention;
        std::vector<Clock::duration> ages;  // before now
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"all of the last 24 hours", {}, {1min, 3h, 23h, 24h}, {true, true, true, true}},
        // now is 12:00: 13:00 and 20:00 two days back are one day, 23:00 three days back another.
        {"the newest of each day after that",
         {},
         {47h, 40h, 61h, 30h + 24h * 5},
         {false, true, true, true}},
        // 5 and 3 November are one month; September and November 2025 two others.
        {"the newest of each month after 30 days",
         {},
         {24h * 40, 24h * 42, 24h * 80, 24h * 400},
         {true, false, true, true}},
        {"months limited", {24, 30, 2}, {24h * 40, 24h * 80, 24h * 400}, {true, false, false}},
        {"a shorter day", {1, 2, 0}, {30min, 2h, 30h, 24h * 3}, {true, true, true, false}},
        {"a clock set back keeps what looks future", {}, {-5h}, {true}},
        {"more days than the clock counts", {1, 1'000'000, 0}, {30h, 24h * 400}, {true, true}},
        {"the newest whatever the settings", {0, 0, 0}, {1h, 2h}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Clock::time_point> times;
        for (const auto age : c.ages) times.push_back(noon - age);
        EXPECT_EQ(retained(times, c.retention, noon), c.kept);
    }
}

// ---- snapshots by copy-back ----

TEST(HistorySnapshots, EachSaveKeepsTheOneBeforeAndSharesUnchangedFiles) {
    Home home;
    home.run_new_slot("A");
    std::vector<TreeSnapshot> states = {quiet_snapshot(home.slot("A"))};
    for (int i = 1; i <= 3; ++i) {
        game_writes(home.v.save_appdata_local, "A", "save " + std::to_string(i));
        const CopyBack r = quiet_copy_back(home.v, noon + std::chrono::minutes(i));
        ASSERT_TRUE(r.saved);
        ASSERT_TRUE(r.snapshot);
        EXPECT_EQ(r.history_problem, "");
        states.push_back(quiet_snapshot(home.slot("A")));
    }
    const std::vector<Snapshot> snaps = list_snapshots(home.v, "A");
    ASSERT_EQ(snaps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Newest first: the state before the last save comes first.
        EXPECT_EQ(snaps[i].kept, noon + std::chrono::minutes(3 - i));
        EXPECT_EQ(snapshot(snapshot_folder(home.v, "A", snaps[i].id)), states[2 - i]) << i;
    }
    // A file no save changed is stored once, shared by the slot and every snapshot.
    const std::uint64_t shared = file_id(home.slot("A") / "only in the slot");
    for (const Snapshot& s : snaps)
        EXPECT_EQ(file_id(snapshot_folder(home.v, "A", s.id) / "only in the slot"), shared);
    EXPECT_NE(file_id(snapshot_folder(home.v, "A", snaps[0].id) / "file0"),
              file_id(home.slot("A") / "file0"));
    // Nothing of the history is in the slot or travels into the live folder.
    swap_slot_into_live(home.v, "A");
    EXPECT_EQ(snapshot(home.v.save_appdata_local), snapshot(home.slot("A")));
    EXPECT_FALSE(fs::exists(home.slot("A") / history_folder_name));
}

TEST(HistorySnapshots, ASaveThatChangesNothingWritesNothingAndKeepsNothing) {
    Home home;
    home.run_new_slot("A");
    const std::uint64_t file0 = file_id(home.slot("A") / "file0");
    // Right after a Run the live folder is the slot's copy: the first copy-back finds nothing new.
    const CopyBack r = quiet_copy_back(home.v, noon);
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.snapshot);
    EXPECT_TRUE(list_snapshots(home.v, "A").empty());
    EXPECT_EQ(file_id(home.slot("A") / "file0"), file0);
}

TEST(HistorySnapshots, ANewSlotHasNoFormerStateToKeep) {
    Home home;
    game_writes(home.v.save_appdata_local, "Fresh", "first");
    const CopyBack r = quiet_copy_back(home.v, noon);
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.snapshot);
    EXPECT_EQ(read_file(home.slot("Fresh") / "file0"), "Frisk\nfirst\n");
}

#ifndef _WIN32  // Wine cannot make symbolic links.
TEST(HistorySnapshots, ALinkWhereTheHistoryGoesStopsSnapshotsNotTheSave) {
    for (const bool slot_level : {false, true}) {
        SCOPED_TRACE(slot_level ? "history/A is a link" : "history is a link");
        Home home;
        TempDir elsewhere;
        home.run_new_slot("A");
        if (slot_level) {
            fs::remove_all(history_root(home.v) / "A");
            fs::create_directory_symlink(elsewhere.path(), history_root(home.v) / "A");
        } else {
            fs::remove_all(history_root(home.v));
            fs::create_directory_symlink(elsewhere.path(), history_root(home.v));
        }
        game_writes(home.v.save_appdata_local, "A", "played on");
        const CopyBack r = quiet_copy_back(home.v, noon);
        EXPECT_TRUE(r.saved);
        EXPECT_FALSE(r.snapshot);
        EXPECT_NE(r.history_problem.find("not a folder"), std::string::npos) << r.history_problem;
        EXPECT_EQ(read_file(home.slot("A") / "file0"), "Frisk\nplayed on\n");
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        // Nothing left beside the slot either.
        EXPECT_EQ(platform::list_folders(home.v.Launcher_save_dir), std::vector<std::string>{"A"});
        EXPECT_EQ(std::distance(fs::directory_iterator(home.v.Launcher_save_dir),
                                fs::directory_iterator()),
                  1);
    }
}

#endif

#ifndef _WIN32  // The full disk is a tmpfs mounted for the test.
// A slot "A" played from the live folder, on a small disk of its own.
struct SmallDiskHome {
    ScratchFs disk{24 << 20};
    LauncherValues v = test::without_quiet_time(make_launcher_values(
        (disk.path() / "drive").string(), disk.path() / "home", platform::login_name()));
    void run_new_slot() {
        fs::create_directories(v.Launcher_save_dir / "A");
        write_new_marker(v.Launcher_save_dir / "A", "A");
        game_writes(v.Launcher_save_dir / "A", "A", "start");
        fs::create_directories(v.save_appdata_local);
        test::TraceTap quiet;
        swap_slot_into_live(v, "A");
    }
    // Leaves about 1 MB: room for a save, not for the history's reserve.
    void fill() const {
        std::ofstream filler(disk.path() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (disk.free_bytes() > (1u << 20) && filler.write(block.data(), block.size()))
            filler.flush();
    }
};

TEST(HistorySnapshots, AnAlmostFullDiskStopsSnapshotsWithAMessageButSaves) {
    SmallDiskHome home;
    if (!home.disk.mounted()) GTEST_SKIP() << home.disk.why_not();
    const LauncherValues& v = home.v;
    home.run_new_slot();
    home.fill();
    game_writes(v.save_appdata_local, "A", "played on");
    const CopyBack r = quiet_copy_back(v, noon);
    EXPECT_TRUE(r.saved);
    EXPECT_FALSE(r.snapshot);
    EXPECT_NE(r.history_problem.find("The save was made"), std::string::npos);
    EXPECT_NE(r.history_problem.find("MB free"), std::string::npos) << r.history_problem;
    EXPECT_EQ(read_file(v.Launcher_save_dir / "A" / "file0"), "Frisk\nplayed on\n");
    EXPECT_TRUE(list_snapshots(v, "A").empty());
    // The former content is gone for good, not left taking the room.
    EXPECT_EQ(platform::list_folders(v.Launcher_save_dir), std::vector<std::string>{"A"});
}

TEST(HistoryRestore, AnAlmostFullDiskRefusesTheRestoreAndLosesNothing) {
    SmallDiskHome home;
    if (!home.disk.mounted()) GTEST_SKIP() << home.disk.why_not();
    const LauncherValues& v = home.v;
    home.run_new_slot();
    game_writes(v.save_appdata_local, "A", "newest");
    ASSERT_TRUE(quiet_copy_back(v, noon).snapshot);
    const std::vector<Snapshot> snaps = list_snapshots(v, "A");
    ASSERT_EQ(snaps.size(), 1u);
    home.fill();
    const TreeSnapshot newest = snapshot(v.Launcher_save_dir / "A");

    test::TraceTap quiet;
    try {
        restore_snapshot(v, "A", snaps[0].id, noon + 1min);
        FAIL() << "restored with no room to keep the newest save";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("MB free"), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(v.Launcher_save_dir / "A"), newest);
    EXPECT_EQ(list_snapshots(v, "A").size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(v.Launcher_save_dir), fs::directory_iterator()),
              1);
}
#endif

// ---- retention applied ----

TEST(HistorySnapshots, AMonthOfSavesIsPrunedToTheRetention) {
    const ZoneGuard zone("UTC0");
    Home home;
    home.run_new_slot("A");
    // Four saves a day for 40 days, pruned after each as the auto-save does.
    Clock::time_point t = noon - 24h * 40;
    int n = 0;
    for (int day = 0; day < 40; ++day)
        for (int hour : {9, 13, 17, 21}) {
            t = noon - 24h * (40 - day) + std::chrono::hours(hour - 12);
            game_writes(home.v.save_appdata_local, "A", "save " + std::to_string(++n));
            ASSERT_TRUE(quiet_copy_back(home.v, t).snapshot);
            test::TraceTap quiet;
            prune_history(home.v, "A", {}, t);
        }
    const std::vector<Snapshot> snaps = list_snapshots(home.v, "A");
    std::vector<Clock::time_point> times;
    for (const Snapshot& s : snaps) times.push_back(s.kept);
    // The last 24 hours whole (four saves that day, one the evening before),
    // the newest of each of the 30 days before, and the newest of November
    // before those.
    int within_day = 0, days = 0, older = 0;
    for (const auto& k : times) {
        if (t - k <= 24h)
            ++within_day;
        else if (t - k <= 24h * 30)
            ++days;
        else
            ++older;
    }
    EXPECT_EQ(within_day, 5);
    EXPECT_EQ(days, 30);
    EXPECT_EQ(older, 1);
    // The slot's current state is untouched by pruning.
    EXPECT_EQ(read_file(home.slot("A") / "file0"), "Frisk\nsave " + std::to_string(n) + "\n");
}

// ---- restore ----

TEST(HistoryRestore, PutsASnapshotBackAndCanBeUndone) {
    Home home;
    home.run_new_slot("A");
    game_writes(home.v.save_appdata_local, "A", "second");
    quiet_copy_back(home.v, noon);
    game_writes(home.v.save_appdata_local, "A", "third");
    quiet_copy_back(home.v, noon + 1min);
    const TreeSnapshot third = snapshot(home.slot("A"));
    const std::vector<Snapshot> before = list_snapshots(home.v, "A");
    ASSERT_EQ(before.size(), 2u);
    const TreeSnapshot first = snapshot(snapshot_folder(home.v, "A", before[1].id));
    EXPECT_FALSE(live_kept_in_history(home.v));

    test::TraceTap quiet;
    const std::optional<std::string> kept =
        restore_snapshot(home.v, "A", before[1].id, noon + 2min);
    EXPECT_EQ(snapshot(home.slot("A")), first);
    ASSERT_TRUE(kept);
    EXPECT_EQ(snapshot(snapshot_folder(home.v, "A", *kept)), third);
    EXPECT_EQ(list_snapshots(home.v, "A").size(), 3u);
    // The live folder holds what the restore put aside: the next Run need not keep it.
    EXPECT_TRUE(live_kept_in_history(home.v));
    // The snapshot restored is still there, unchanged.
    EXPECT_EQ(snapshot(snapshot_folder(home.v, "A", before[1].id)), first);

    restore_snapshot(home.v, "A", *kept, noon + 3min);
    EXPECT_EQ(snapshot(home.slot("A")), third);
}

TEST(HistoryRestore, TheRestoredMarkerNamesTheSlotAfterARename) {
    Home home;
    home.run_new_slot("A");
    game_writes(home.v.save_appdata_local, "A", "second");
    quiet_copy_back(home.v, noon);
    platform::move_folder(home.slot("A"), home.slot("B"));
    move_history(home.v, "A", "B");
    rename_in_marker(home.slot("B"), "B");
    const std::vector<Snapshot> snaps = list_snapshots(home.v, "B");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_TRUE(list_snapshots(home.v, "A").empty());
    {
        test::TraceTap quiet;
        restore_snapshot(home.v, "B", snaps[0].id, noon + 1min);
    }
    EXPECT_EQ(read_marker(home.slot("B")), "B");
    EXPECT_EQ(read_file(home.slot("B") / "file0"), "Frisk\nstart\n");
    // The snapshot itself still holds its own marker.
    EXPECT_EQ(read_marker(snapshot_folder(home.v, "B", snaps[0].id)), "A");
}

TEST(HistoryRestore, ARenameOntoAnOldHistoryKeepsBoth) {
    Home home;
    home.run_new_slot("A");
    game_writes(home.v.save_appdata_local, "A", "second");
    quiet_copy_back(home.v, noon);
    // "B" once had a history, then its folder went away outside the launcher.
    fs::create_directories(history_root(home.v) / "B" / time_name(noon));
    write_file(history_root(home.v) / "B" / time_name(noon) / "file0", "old B");
    platform::move_folder(home.slot("A"), home.slot("B"));
    move_history(home.v, "A", "B");
    const auto snaps = list_snapshots(home.v, "B");
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_FALSE(fs::exists(history_root(home.v) / "A"));
}

// ---- trash ----

TEST(HistoryTrash, EraseListsRestoresAndRenamesWhenTaken) {
    Home home;
    home.run_new_slot("A");
    game_writes(home.v.save_appdata_local, "A", "second");
    quiet_copy_back(home.v, noon);
    const TreeSnapshot slot = snapshot(home.slot("A"));
    const TreeSnapshot history = snapshot(history_root(home.v) / "A");

    test::TraceTap quiet;
    const std::string id = erase_to_trash(home.v, "A", noon + 1h);
    EXPECT_FALSE(fs::exists(home.slot("A")));
    EXPECT_FALSE(fs::exists(history_root(home.v) / "A"));
    const std::vector<TrashEntry> trash = list_trash(home.v);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].name, "A");
    EXPECT_EQ(trash[0].erased, noon + 1h);
    EXPECT_EQ(snapshot(trash_slot_folder(home.v, id)), slot);

    // Meanwhile a new "A" was made: the erased one comes back beside it.
    fs::create_directories(home.slot("A"));
    const std::string name = restore_from_trash(home.v, id);
    EXPECT_EQ(name, "A (2)");
    EXPECT_EQ(read_marker(home.slot("A (2)")), "A (2)");
    EXPECT_EQ(read_file(home.slot("A (2)") / "file0"), "Frisk\nsecond\n");
    EXPECT_EQ(list_snapshots(home.v, "A (2)").size(), 1u);
    EXPECT_TRUE(list_trash(home.v).empty());
    EXPECT_TRUE(fs::is_empty(trash_root(home.v)));
    (void)history;
}

TEST(HistoryTrash, EmptyingAtStartUpTakesOnlyWhatIsOlderThanItsDays) {
    Home home;
    for (const auto& [name, age] : std::vector<std::pair<std::string, Clock::duration>>{
             {"old", 24h * 31}, {"recent", 24h * 29}}) {
        fs::create_directories(home.slot(name));
        write_new_marker(home.slot(name), name);
        test::TraceTap quiet;
        erase_to_trash(home.v, name, noon - age);
    }
    // Days count to the newest save: one made now.
    home.run_new_slot("A");
    game_writes(home.v.save_appdata_local, "A", "today");
    ASSERT_TRUE(quiet_copy_back(home.v, noon).snapshot);
    test::TraceTap quiet;
    // More days than the clock counts keep everything.
    EXPECT_TRUE(empty_old_trash(home.v, 1'000'000, noon).empty());
    const auto removed = empty_old_trash(home.v, 30, noon);
    EXPECT_EQ(removed.size(), 1u);
    const auto left = list_trash(home.v);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "recent");
}

TEST(HistoryTrash, HostileNamesAndLinksAreRefused) {
    Home home;
    TempDir elsewhere;
#ifndef _WIN32  // Wine cannot make symbolic links.
    fs::create_directory_symlink(elsewhere.path(), home.slot("Linked"));
    EXPECT_THROW(erase_to_trash(home.v, "Linked", noon), std::exception);
#endif
    EXPECT_THROW(erase_to_trash(home.v, "../saves", noon), Refusal);
    EXPECT_THROW(erase_to_trash(home.v, "A\nB", noon), Refusal);
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(home.slot("Linked")));
#endif
    // A trash entry whose name file names a path is not listed nor restored.
    const fs::path entry = trash_root(home.v) / time_name(noon);
    fs::create_directories(entry / "slot");
    write_file(entry / "name", "../../escape");
    EXPECT_TRUE(list_trash(home.v).empty());
    EXPECT_THROW(restore_from_trash(home.v, time_name(noon)), std::exception);
    EXPECT_TRUE(fs::exists(entry / "slot"));
#ifndef _WIN32  // Wine cannot make symbolic links.
    // A trash that is a link is never written through.
    fs::remove_all(trash_root(home.v));
    fs::create_directory_symlink(elsewhere.path(), trash_root(home.v));
    fs::create_directories(home.slot("A"));
    EXPECT_THROW(erase_to_trash(home.v, "A", noon), std::exception);
    EXPECT_TRUE(fs::is_directory(home.slot("A")));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
#endif
}

TEST(HistoryTrash, DeletingForGoodTakesTheEntryAndNothingElse) {
    Home home;
    for (const char* name : {"Frisk", "Chara"}) {
        fs::create_directories(home.slot(name));
        write_file(home.slot(name) / "file0", name);
        write_new_marker(home.slot(name), name);
    }
    test::TraceTap quiet;
    const std::string frisk = erase_to_trash(home.v, "Frisk", noon);
    erase_to_trash(home.v, "Chara", noon + 1min);
    // Ids that are no entry of the trash, or lead out of it, delete nothing.
    for (const std::string& id :
         {std::string("../history"), std::string(""), std::string("Chara"), time_name(noon + 5min)})
        EXPECT_THROW(delete_from_trash(home.v, id), std::exception) << id;
    EXPECT_EQ(list_trash(home.v).size(), 2u);
#ifndef _WIN32  // Wine cannot make symbolic links.
    TempDir elsewhere;
    write_file(elsewhere.path() / "precious", "kept");
    fs::create_directory_symlink(elsewhere.path(), trash_root(home.v) / time_name(noon + 2min));
    EXPECT_THROW(delete_from_trash(home.v, time_name(noon + 2min)), std::exception);
    EXPECT_EQ(read_file(elsewhere.path() / "precious"), "kept");
    fs::remove(trash_root(home.v) / time_name(noon + 2min));
#endif

    delete_from_trash(home.v, frisk);
    ASSERT_EQ(list_trash(home.v).size(), 1u);
    EXPECT_EQ(list_trash(home.v)[0].name, "Chara");
    EXPECT_FALSE(fs::exists(trash_root(home.v) / frisk));
    EXPECT_EQ(empty_trash(home.v).size(), 1u);
    EXPECT_TRUE(fs::is_empty(trash_root(home.v)));
    EXPECT_TRUE(empty_trash(home.v).empty());
}

// ---- progress made while the launcher was closed ----

TEST(HistoryRecovery, CopiesBackIntoAnUnchangedSlotAndKeepsBothOtherwise) {
    struct Case {
        const char* what;
        std::function<void(Home&)> meanwhile;
        bool copied;
    };
    const Case cases[] = {
        {"the game saved, the slot is as the launcher left it", [](Home&) {}, true},
        {"the slot changed too",
         [](Home& h) { write_file(h.slot("A") / "file9", "written elsewhere"); }, false},
        {"no sync was ever recorded",
         [](Home& h) { fs::remove(history_root(h.v) / "A" / "synced"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        home.run_new_slot("A");
        const TreeSnapshot slot_before = snapshot(home.slot("A"));
        // The launcher is closed; the game runs from elsewhere and saves.
        game_writes(home.v.save_appdata_local, "A", "played while closed");
        c.meanwhile(home);
        const TreeSnapshot slot_then = snapshot(home.slot("A"));
        test::TraceTap quiet;
        const auto recovered = recover_live_progress(home.v, noon);
        if (c.copied) {
            EXPECT_EQ(recovered, "A");
            EXPECT_EQ(read_file(home.slot("A") / "file0"), "Frisk\nplayed while closed\n");
            const auto snaps = list_snapshots(home.v, "A");
            ASSERT_EQ(snaps.size(), 1u);
            EXPECT_EQ(snapshot(snapshot_folder(home.v, "A", snaps[0].id)), slot_before);
        } else {
            EXPECT_FALSE(recovered);
            EXPECT_EQ(snapshot(home.slot("A")), slot_then);
            EXPECT_TRUE(list_snapshots(home.v, "A").empty());
        }
    }
}

TEST(HistoryRecovery, NothingToDoWhenTheLiveFolderHoldsNothingNew) {
    Home home;
    home.run_new_slot("A");
    {
        test::TraceTap quiet;
        EXPECT_FALSE(recover_live_progress(home.v, noon));
    }
    EXPECT_TRUE(list_snapshots(home.v, "A").empty());
}

// ---- start-up repair ----

TEST(HistoryRepair, AnEraseCutBeforeTheTrashIsFinishedAtStartUp) {
    Home home;
    // What an erase leaves when killed between its two renames.
    fs::create_directories(history_root(home.v) / "A" / "slot");
    write_file(history_root(home.v) / "A" / "slot" / "file0", "A's save");
    write_file(history_root(home.v) / "A" / "name", "A");
    test::TraceTap quiet;
    const auto done = repair_history_and_trash(home.v, noon);
    EXPECT_EQ(done.size(), 1u);
    const auto trash = list_trash(home.v);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].name, "A");
    EXPECT_EQ(read_file(trash_slot_folder(home.v, trash[0].id) / "file0"), "A's save");
}

}  // namespace
