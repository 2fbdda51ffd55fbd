/*
 * Checks the launcher's periodic refresh against a real main window, a temporary home on disk and
 * real processes. A test arranges folders or a fake game, builds the window, lets the refresh
 * timer fire a chosen number of times, then reads the widgets, the recorded dialogs and the trace.
 * Order matters: a change on disk or in the process list is expected in the window only after a
 * further run. The last test needs no window and feeds process lists as text straight to the
 * matcher.
 */
#include "gui/shell/refresh.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "slots/slot_store.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

class Refresh : public test::LauncherTest {
  protected:
    // Runs even when an ASSERT has ended a test early, so a fake game left running cannot be seen
    // by the next test.
    ~Refresh() override { test::stop_fake_games(); }

    // Searches the menu window's whole object tree and adds 1 for each timer that is active;
    // stopped timers still waiting for deletion do not count.
    int pending_timers() const {
        int n = 0;
        for (const QTimer* t : launcher.win_menu->findChildren<QTimer*>()) n += t->isActive();
        return n;
    }
    // Sorted, so comparisons do not depend on the order in which the folders were read.
    static QStringList items(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        out.sort();
        return out;
    }
    // Lets the periodic refresh run `runs` more times.
    void let_periodic_runs(int runs) {
        // A run is recognised by refresh_timer pointing to another object than before, so the wait
        // is not tied to the refresh interval. A failed ASSERT here leaves only this helper; the
        // calling test continues with its own checks.
        for (int i = 0; i < runs; ++i) {
            QTimer* pending = main_window(launcher).refresh_timer;
            ASSERT_NE(pending, nullptr);
            ASSERT_TRUE(test::process_until(
                [&] { return main_window(launcher).refresh_timer != pending; }));
        }
    }
};

TEST_F(Refresh, AnImmediateRunNeverAddsASecondTimer) {
    build_main_window();
    EXPECT_EQ(pending_timers(), 1);
    // If a direct call started a timer without replacing the pending one, the count after these
    // three calls would be 4, not 1.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(refresh(launcher));
    EXPECT_EQ(pending_timers(), 1);
    let_periodic_runs(1);
    EXPECT_EQ(pending_timers(), 1);
}

TEST_F(Refresh, ListsFollowTheDiskAndKeepTheTypedText) {
    build_main_window();
    fs::create_directories(home.versions() / "v1.08");
    fs::create_directories(home.versions() / "mine");
    fs::create_directories(home.saves() / "Neutral");
    // A plain file among the slot folders, which must not appear in the list.
    test::write_file(home.saves() / "a file", "not a slot");
    // Text that matches no slot, so it survives only if refilling the list leaves the edit field
    // alone.
    main_window(launcher).combobox_winmenu_saveslist->setEditText("typed");
    let_periodic_runs(1);
    EXPECT_EQ(items(main_window(launcher).combobox_winmenu_versionslist),
              QStringList({"mine", "v1.08"}));
    EXPECT_EQ(items(main_window(launcher).combobox_winmenu_saveslist), QStringList({"Neutral"}));
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "typed");
    EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->currentText(), "Version");
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->font().family(), "System");

    fs::remove_all(home.versions() / "mine");
    let_periodic_runs(1);
    EXPECT_EQ(items(main_window(launcher).combobox_winmenu_versionslist), QStringList({"v1.08"}));
}

TEST_F(Refresh, AFailingRunIsShownOnceAndTheCycleGoesOn) {
    // The missing Love entry makes the slot's summary fail while the folder itself remains
    // selectable.
    test::write_file(home.saves() / "broken" / "undertale.ini", "[General]\nName=a\nRoom=1\n");
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("broken");
    test::TraceTap tap(test::TraceTap::Streams::both);
    // Several failing runs in a row: the first may open a dialog, the repeats must go to the trace
    // only.
    let_periodic_runs(3);
    const std::string out = tap.out();
    // ASSERT rather than EXPECT, because the next lines index the first box.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
    EXPECT_NE(dialogs.boxes[0].text.find("Love"), std::string::npos);
    EXPECT_NE(out.find("refresh failed again"), std::string::npos);
    EXPECT_EQ(pending_timers(), 1);

    // Mended, the next run succeeds; broken again, the failure is shown again.
    test::write_file(home.saves() / "broken" / "undertale.ini",
                     "[General]\nName=a\nLove=1\nRoom=1\n");
    let_periodic_runs(1);
    EXPECT_EQ(slots_state(launcher).label_winmenu_route->text(), "Pacifist");
    test::write_file(home.saves() / "broken" / "undertale.ini", "[General]\nName=a\nRoom=1\n");
    {
        test::TraceTap quiet(test::TraceTap::Streams::err);
        let_periodic_runs(1);
    }
    // The boxes were not cleared, so 2 is the earlier failure plus the new one after the
    // successful run.
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(slots_state(launcher).label_winmenu_route->text(), "Pacifist")
        << "labels keep their values";
}

TEST_F(Refresh, ASlotWhoseSummaryFailsStillGetsEverySaveOfTheGame) {
    // The live folder belongs to the selected slot, whose "undertale.ini" lacks Love.
    const fs::path slot = home.saves() / "broken";
    test::write_file(slot / "undertale.ini", "[General]\nName=a\nRoom=1\n");
    test::write_file(slot / "file0", "before");
    // Written before the copy below, so the live folder carries the slot's marker too.
    write_new_marker(slot, "broken");
    fs::create_directories(home.live());
    fs::copy(slot, home.live(), fs::copy_options::recursive);
    // Starts from the live file's present time, so the saves written below differ from what the
    // launcher already knows.
    launcher.values.last_time_save = file0_time(home.live());
    {
        test::TraceTap quiet(test::TraceTap::Streams::both);
        build_main_window();
        EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "broken");

        for (const char* content : {"first save", "second save"}) {
            test::write_file(home.live() / "file0", content);
            // Moves the time a second past the write's own, so a save written within the same
            // clock tick as the remembered one still has a different time.
            fs::last_write_time(home.live() / "file0", fs::last_write_time(home.live() / "file0") +
                                                           std::chrono::seconds(1));
            let_periodic_runs(1);
            // The slot's file is read only after pending copies have finished.
            ASSERT_TRUE(test::finish_copy_backs(launcher));
            EXPECT_EQ(test::read_file(slot / "file0"), content);
        }
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u) << "one failure, shown once";
    EXPECT_NE(dialogs.boxes[0].text.find("Love"), std::string::npos);
    EXPECT_EQ(items(main_window(launcher).combobox_winmenu_saveslist), QStringList({"broken"}));
    EXPECT_EQ(pending_timers(), 1);
}

TEST_F(Refresh, RunTurnsIntoKillWhileTheGameRuns) {
    build_main_window();
    EXPECT_FALSE(slots_state(launcher).start_button_kills);
    const fs::path game = test::install_fake_game(home.versions(), "outside");
    platform::open_file(game);  // started outside the launcher
    // Starting a process takes time; a refresh before it is listed would still show Run.
    ASSERT_TRUE(test::process_until([] { return game_running(platform::process_list()); }));
    let_periodic_runs(1);
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->icon().pixmap(60, 25).toImage(),
              launcher.picture_kill_0.toImage());
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->accessibleName(), "Kill");
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->toolTip(), "End the running game");

    // A deliberate press, a second after Kill appeared by the launcher's clock
    // (one within that second does nothing).
    slots_state(launcher).button_now = [] {
        return std::chrono::steady_clock::now() + kill_guard + std::chrono::seconds(1);
    };
    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(test::process_until([] { return !game_running(platform::process_list()); }));
    EXPECT_TRUE(slots_state(launcher).start_button_kills)
        << "the button changes at the next run only";
    let_periodic_runs(1);
    EXPECT_FALSE(slots_state(launcher).start_button_kills);
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->icon().pixmap(60, 25).toImage(),
              launcher.picture_run_0.toImage());
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->accessibleName(), "Run");
}

TEST_F(Refresh, AnotherUsersGameLeavesRunAsRun) {
    test::OtherUsersGame other;
    // Without the rights to start such a process there is nothing to test, so the test is skipped,
    // not failed.
    if (!other.started()) GTEST_SKIP() << "only root can start a process of another user";
    build_main_window();
    let_periodic_runs(2);
    EXPECT_FALSE(slots_state(launcher).start_button_kills);
    EXPECT_EQ(slots_state(launcher).button_winmenu_start->icon().pixmap(60, 25).toImage(),
              launcher.picture_run_0.toImage());
    // The refresh must also leave the other user's process running.
    EXPECT_TRUE(other.alive());
}

TEST(GameRunning, LooksForTheWholeImageNameInItsLetterCase) {
    EXPECT_TRUE(game_running("init\nUNDERTALE.exe\nbash\n"));
    EXPECT_TRUE(game_running("UNDERTALE.exe"));
    EXPECT_FALSE(game_running("init\nundertale.exe\n"));
    // The name inside a longer one does not count, whether the extra characters stand before it or
    // after it.
    EXPECT_FALSE(game_running("NOT_UNDERTALE.exe\nUNDERTALE.exe2\n"));
    EXPECT_FALSE(game_running(""));
}

}  // namespace
}  // namespace marrowick
