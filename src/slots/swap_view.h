#pragma once

namespace marrowick {

struct Launcher;

// The copy-back the refresh runs when the game has written a new "file0": the
// "* Saving..." notice, the copy into the slot, the sound. The notice closes
// 2500 ms later whether or not the copy succeeded.
void auto_save(Launcher& launcher);

}  // namespace marrowick
