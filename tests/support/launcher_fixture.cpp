/*
 * Brings a launcher to a settled main window and presses its KILL button, without waiting in real
 * time for the guard to pass. Copy-backs end while the UI loop runs, so the window counts as built
 * only once they are idle.
 */
#include "support/launcher_fixture.h"

#include <QPushButton>
#include <chrono>

#include "gui/shell/main_window.h"
#include "gui/shell/startup.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "slots/home_id.h"
#include "support/trace_tap.h"

namespace marrowick::test {

bool finish_copy_backs(Launcher& launcher) {
    return process_until([&launcher] { return copy_backs_idle(launcher); });
}

void press_kill(Launcher& launcher) {
    const auto shown = slots_state(launcher).kill_shown_at;
    const auto clock = slots_state(launcher).button_now;
    // Reads one second past the guard. The click is handled before click() returns, so the usual
    // clock can come straight back.
    slots_state(launcher).button_now = [shown] {
        return shown + kill_guard + std::chrono::seconds(1);
    };
    slots_state(launcher).button_winmenu_start->click();
    slots_state(launcher).button_now = clock;
}

void LauncherTest::build_main_window() {
    test::TraceTap quiet;
    verification(launcher.values);
    keep_home_id(launcher.values);
    load_images(launcher);
    start_win_menu(launcher);
    // The first refresh's copy-back, if it asked for one, is over as well.
    EXPECT_TRUE(finish_copy_backs(launcher));
}

}  // namespace marrowick::test
