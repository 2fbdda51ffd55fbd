#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "gui/kit/launcher.h"
#include "support/scripted_browser.h"
#include "support/scripted_dialogs.h"
#include "support/sound_ear.h"
#include "support/temp_home.h"
#include "support/ui_helpers.h"

namespace marrowick::test {

// Presses KILL as a player does once it has shown a while: by the launcher's
// own clock, past the guard against the rest of a double click on RUN.
void press_kill(Launcher& launcher);

// Runs the UI loop until the copy-backs asked for have ended and their
// results are shown; false if they have not within a generous time.
bool finish_copy_backs(Launcher& launcher);

// A launcher in a fresh temporary home, with scripted message boxes. The
// windows it builds are removed after the test.
class LauncherTest : public testing::Test {
  protected:
    LauncherTest() : LauncherTest(TempHome::Drive::temporary) {}
    explicit LauncherTest(TempHome::Drive drive) : home(true, drive) {
        launcher.dialogs = &dialogs;
        launcher.browser = &browser;
        launcher.sound = &ear;
        launcher.root = new QWidget;
        launcher.values = home.values();
        launcher.screen_width = 1001;
        launcher.screen_height = 701;
    }
    ~LauncherTest() override {
        delete launcher.root;
        close_all_windows();
    }

    // Start-up's folders and images, then the main window, as start-up leaves
    // them, once the copy-back its first refresh asked for has ended.
    void build_main_window();

    TempHome home;
    ScriptedDialogs dialogs;
    ScriptedBrowser browser;
    SoundEar ear;  // what the player hears
    Launcher launcher;
};

}  // namespace marrowick::test
