// Links where the launcher expects plain folders, met through the player's
// buttons: nothing outside is touched and no save is lost.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/slots/slots_state.h"
#include "slots/slot_store.h"
#include "slots/trash.h"
#include "support/launcher_fixture.h"
#include "support/marked_save.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// Run refuses a live folder that is a link to a slot, ERASE removes a slot's
// links and not what they name.
class LinksThroughTheButtons : public LauncherTest {};

TEST_F(LinksThroughTheButtons, RunRefusesALinkedLiveFolderAndEraseRemovesOnlyLinks) {
    const fs::path outside = home.home().parent_path() / "outside";
    make_tree(outside, {file("secret", "not a save"), dir("deep"), file("deep/x", "x")});
    make_marked_save(home.saves() / "A", "A", "a\n");
    fs::create_directory_symlink(outside, home.saves() / "A" / "doc");
    fs::create_symlink(outside / "secret", home.saves() / "A" / "file9");
    make_marked_save(home.saves() / "B", "B", "b\n");
    fs::remove_all(home.live());
    fs::create_directories(home.live().parent_path());
    fs::create_directory_symlink(home.saves() / "B", home.live());
    // A version to run, so that the Run gets as far as the live folder.
    test::write_file(home.versions() / "v1.08" / "UNDERTALE.exe", "MZ");
    // No game save to copy back: only the Run is under test.
    launcher.values.last_time_save = file0_time(home.live());
    build_main_window();
    const fs::path everything = home.home().parent_path();
    const TreeSnapshot before = snapshot(everything);

    ASSERT_TRUE(dialogs.boxes.empty());
    main_window(launcher).combobox_winmenu_saveslist->setEditText("A");
    main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    {
        test::TraceTap quiet(test::TraceTap::Streams::both);
        slots_state(launcher).button_winmenu_start->click();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
    EXPECT_NE(dialogs.boxes[0].text.find("is a symbolic link"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(snapshot(everything), before);

    dialogs.boxes.clear();
    dialogs.answer(true);
    {
        test::TraceTap quiet;
        launcher.win_menu->findChild<QPushButton*>("button_winmenu_suprrsave")->click();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.saves() / "A")));
    // A went to the trash whole, its links with it, none of them followed.
    TreeSnapshot expected = before;
    std::erase_if(expected,
                  [](const auto& entry) { return entry.first.starts_with("home/saves/A"); });
    TreeSnapshot now = snapshot(everything);
    std::erase_if(now, [](const auto& entry) {
        for (const char* dir : {"home/trash", "home/history"})
            if (entry.first == dir || entry.first.starts_with(std::string(dir) + "/")) return true;
        return false;
    });
    EXPECT_EQ(now, expected);
    ASSERT_EQ(list_trash(launcher.values).size(), 1u);
    EXPECT_EQ(list_trash(launcher.values)[0].name, "A");
}

}  // namespace
