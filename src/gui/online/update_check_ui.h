#pragma once

namespace marrowick {

struct Launcher;

// The update check's place in start-up. Only prepares the check: it runs on a
// thread of its own once the main window is up, so that it neither delays the
// windows nor competes with their making. Its traces come when the answer
// does, its question over the main window. Throws on the UI thread when the
// repository setting is unusable.
void check_update(Launcher& launcher);

// Called once the main window is on screen: starts the prepared update check.
void main_window_up_for_update(Launcher& launcher);

}  // namespace marrowick
