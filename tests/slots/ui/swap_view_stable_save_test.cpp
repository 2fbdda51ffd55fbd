// The automatic save and the Save button never commit a file the game was
// still writing: the next refresh tries again.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include "shell/refresh.h"
#include "slots/slot_store.h"
#include "support/launcher_fixture.h"
#include "support/slow_writer.h"
#include "support/sound_ear.h"
#include "support/trace_tap.h"
#include "ui/launcher.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

class StableAutoSave : public test::LauncherTest {};

// Through the refresh as the game runs: the save seen while the game was
// still writing is copied at the next refresh run, not lost.
TEST_F(StableAutoSave, ASaveCaughtMidWriteIsCopiedAtTheNextRefresh) {
    build_main_window();
    test::make_generation_zero_slot(home.saves() / "A", "A");
    test::make_generation_zero_slot(home.live(), "A");
    launcher.values.last_time_save = fs::last_write_time(home.live() / "file0");
    const auto previous = launcher.values.last_time_save;
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    const auto new_save = fs::last_write_time(home.live() / "file0");

    {
        test::SlowWriter writer(home.live() / "undertale.ini");
        test::process_until([&] { return writer.generations() >= 1; });
        {
            test::TraceTap quiet(test::TraceTap::Streams::both);
            EXPECT_TRUE(refresh(launcher));
            // The Save button tries a few times, then says so.
            launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
        }
        EXPECT_EQ(launcher.values.last_time_save, previous) << "the save would not be tried again";
        EXPECT_EQ(ear.count("save.wav"), 0);
        EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n1\n");
        EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"),
                  test::SlowWriter::whole(0));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_NE(dialogs.boxes[0].text.find("kept changing while it was copied"),
                  std::string::npos)
            << dialogs.boxes[0].text;
    }

    {
        test::TraceTap quiet;
        EXPECT_TRUE(refresh(launcher));
    }
    EXPECT_EQ(launcher.values.last_time_save, new_save);
    EXPECT_EQ(ear.count("save.wav"), 1);
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n2\n");
    EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"),
              test::read_file(home.live() / "undertale.ini"));
}

// Without a marker there is nothing to save into: Save traces so and copies
// nothing, and says nothing changed under it.
TEST_F(StableAutoSave, SaveWithoutAMarkerCopiesNothingAndReportsNoFailure) {
    build_main_window();
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    launcher.values.last_time_save = file0_time(home.live());
    test::TraceTap tap;
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
    const std::string out = tap.out();
    EXPECT_NE(out.find("Fichier .ini pas ouvert :"), std::string::npos) << out;
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(fs::is_empty(home.saves()));
}

}  // namespace
}  // namespace marrowick
