#include "support/launcher_fixture.h"

#include "shell/main_window.h"
#include "shell/startup.h"
#include "slots/home_id.h"
#include "support/trace_tap.h"

namespace marrowick::test {

void LauncherTest::build_main_window() {
    test::TraceTap quiet;
    verification(launcher.values);
    keep_home_id(launcher.values);
    load_images(launcher);
    start_win_menu(launcher);
}

}  // namespace marrowick::test
