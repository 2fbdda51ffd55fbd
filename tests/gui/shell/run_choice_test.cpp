// The slot and version of the last Run are chosen again at the next start.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "launcher/settings.h"
#include "platform/processes.h"
#include "slots/slot_store.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

class RunChoice : public test::LauncherTest {
  protected:
    RunChoice() {
        test::stop_fake_games();
        setenv("FAKE_GAME_PERIOD_MS", "60000", 1);
        for (const char* slot : {"Frisk", "Chara"}) {
            test::write_file(home.saves() / slot / "file0", std::string(slot) + "\n");
            write_new_marker(home.saves() / slot, slot);
        }
        test::install_fake_game(home.versions(), "v1.08");
        test::install_fake_game(home.versions(), "v1.00");
    }
    ~RunChoice() override {
        test::stop_fake_games();
        unsetenv("FAKE_GAME_PERIOD_MS");
    }

    void press_run(const QString& slot, const QString& version) {
        main_window(launcher).combobox_winmenu_saveslist->setEditText(slot);
        main_window(launcher).combobox_winmenu_versionslist->setEditText(version);
        test::TraceTap quiet;
        slots_state(launcher).button_winmenu_start->click();
    }

    // Closes every window and starts again in the same home.
    void restart() {
        test::close_all_windows();
        delete launcher.root;
        launcher.root = new QWidget;
        launcher.values = home.values();
        build_main_window();
    }
};

TEST_F(RunChoice, TheLastRunIsChosenAtTheNextStart) {
    build_main_window();
    // Two versions and nothing remembered: none is chosen for the player.
    EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->currentText(), "Version");

    // Runs refused before the game starts are not remembered.
    press_run("no such save", "v1.00");
    press_run("Chara", "no such version");
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_FALSE(fs::exists(home.home() / "state.json"));

    dialogs.boxes.clear();
    press_run("Frisk", "v1.00");
    ASSERT_TRUE(test::process_until([] { return game_running(platform::process_list()); }));
    EXPECT_TRUE(dialogs.boxes.empty());
    const Remembered remembered = load_remembered(home.home());
    EXPECT_EQ(remembered.version, "v1.00");
    EXPECT_EQ(remembered.slot, "Frisk");
    test::stop_fake_games();

    // The live folder, which the copy-back follows, belongs to Frisk too;
    // without it the remembered slot is chosen all the same.
    fs::remove(home.live() / "Marrowick.ini");
    restart();
    EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->currentText(), "v1.00");
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "Frisk");
    // No leftover of the write beside it.
    for (const auto& entry : fs::directory_iterator(home.home()))
        EXPECT_EQ(entry.path().filename().string().find("state.json."), std::string::npos)
            << entry.path();
}

}  // namespace
}  // namespace marrowick
