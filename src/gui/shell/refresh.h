#pragma once

namespace marrowick {

struct Launcher;

// One run of the refresh: both choosers' lists, Run or Kill, the summary of the
// selected slot, the auto-save when the game has saved, and the next periodic
// run armed unless one is pending. Throws on failure.
void main_update(Launcher& launcher);

// A refresh run whose failure is handled here: shown once (the same failure
// again is counted in its box while that is open, and only traced once it has
// been answered, until a run succeeds), and the periodic timer re-armed at
// once, the box waiting on screen, so the automatic copy-back goes on.
// True when the run went to its end. Used by the timer and for an immediate
// refresh.
bool refresh(Launcher& launcher);

// Arms the periodic refresh 700 ms from now unless a run is already pending.
void arm_refresh(Launcher& launcher);

}  // namespace marrowick
