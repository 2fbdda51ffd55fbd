// The automatic save and the Save button never commit a file the game was
// still writing: the next refresh tries again.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <fstream>

#include "gui/kit/launcher.h"
#include "gui/shell/refresh.h"
#include "slots/slot_store.h"
#include "support/launcher_fixture.h"
#include "support/slow_writer.h"
#include "support/sound_ear.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

class StableAutoSave : public test::LauncherTest {};

QWidget* notice(Launcher& l) {
    for (QWidget* w : l.root->findChildren<QWidget*>("saving"))
        if (w->isVisible()) return w;
    return nullptr;
}

// Through the refresh as the game runs: a save seen while the game was still
// writing is put off, with no notice, and copied at a later refresh.
TEST_F(StableAutoSave, ASaveCaughtMidWriteIsCopiedAtALaterRefresh) {
    build_main_window();
    test::make_generation_zero_slot(home.saves() / "A", "A");
    test::make_generation_zero_slot(home.live(), "A");
    launcher.values.last_time_save = fs::last_write_time(home.live() / "file0");
    const auto previous = launcher.values.last_time_save;
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    const auto new_save = fs::last_write_time(home.live() / "file0");

    const std::string whole = test::SlowWriter::whole(1);
    {
        // The game writes its settings and is held up halfway, for as long as it may.
        std::ofstream ini(home.live() / "undertale.ini", std::ios::binary | std::ios::trunc);
        ini << whole.substr(0, whole.size() / 2) << std::flush;
        for (int run = 0; run < 3; ++run) {
            test::TraceTap tap;
            EXPECT_TRUE(refresh(launcher));
            EXPECT_NE(tap.out().find("the game is still writing the live save folder"),
                      std::string::npos)
                << tap.out();
        }
        EXPECT_EQ(launcher.values.last_time_save, previous) << "the save would not be tried again";
        EXPECT_EQ(notice(launcher), nullptr) << "a notice for a save put off";
        EXPECT_EQ(ear.count("save.wav"), 0);
        EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n1\n");
        EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"),
                  test::SlowWriter::whole(0));
        ini << whole.substr(whole.size() / 2);
    }

    {
        test::TraceTap quiet;
        EXPECT_TRUE(refresh(launcher));
        ASSERT_TRUE(test::finish_copy_backs(launcher));
    }
    EXPECT_EQ(launcher.values.last_time_save, new_save);
    EXPECT_EQ(ear.count("save.wav"), 1);
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n2\n");
    EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"), whole);
}

// Save pressed while the game writes waits for the save to be finished, on
// the UI loop, and copies it; a game that never stops writing is told.
TEST_F(StableAutoSave, SaveWaitsForTheGameToFinishItsSave) {
    build_main_window();
    test::make_generation_zero_slot(home.saves() / "A", "A");
    test::make_generation_zero_slot(home.live(), "A");
    QPushButton* save = launcher.win_menu->findChild<QPushButton*>("button_winmenu_save");
    test::TraceTap quiet(test::TraceTap::Streams::both);
    {
        test::SlowWriter writer(home.live() / "undertale.ini");
        test::process_until([&] { return writer.generations() >= 1; });
        save->click();
        EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"),
                  test::SlowWriter::whole(0));
        // The game stops once its save under way is done.
    }
    const std::string last = test::read_file(home.live() / "undertale.ini");
    ASSERT_TRUE(test::SlowWriter::is_whole(last));
    EXPECT_TRUE(test::process_until(
        [&] { return test::read_file(home.saves() / "A" / "undertale.ini") == last; }, 30000));
    EXPECT_TRUE(dialogs.boxes.empty());

    // A game that holds its file open half-written for good.
    std::ofstream held(home.live() / "undertale.ini", std::ios::binary | std::ios::trunc);
    held << test::SlowWriter::whole(7).substr(0, 20) << std::flush;
    save->click();
    ASSERT_TRUE(test::process_until([&] { return !dialogs.boxes.empty(); }, 30000));
    EXPECT_NE(dialogs.boxes[0].text.find("kept changing while it was copied"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"), last);
}

// Without a marker there is nothing to save into: Save traces so and copies
// nothing, and says nothing changed under it.
TEST_F(StableAutoSave, SaveWithoutAMarkerCopiesNothingAndReportsNoFailure) {
    build_main_window();
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    launcher.values.last_time_save = file0_time(home.live());
    test::TraceTap tap;
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    const std::string out = tap.out();
    EXPECT_NE(out.find("Fichier .ini pas ouvert :"), std::string::npos) << out;
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(fs::is_empty(home.saves()));
}

}  // namespace
}  // namespace marrowick
