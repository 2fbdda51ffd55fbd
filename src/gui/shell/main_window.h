#pragma once

namespace marrowick {

struct Launcher;

// Builds the main window `win_menu` in place of the splash and runs the first
// refresh.
void start_win_menu(Launcher& launcher);

}  // namespace marrowick
