#include "support/launcher_fixture.h"

#include "shell/main_window.h"
#include "shell/startup.h"

namespace marrowick::test {

void LauncherTest::build_main_window() {
    testing::internal::CaptureStdout();
    verification(launcher.values);
    load_images(launcher);
    start_win_menu(launcher);
    testing::internal::GetCapturedStdout();
}

}  // namespace marrowick::test
