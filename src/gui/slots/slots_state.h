#pragma once

#include "gui/kit/launcher.h"
#include "slots/summary.h"

namespace marrowick {

// What the saves panel keeps for the run.
struct SlotsState {
    SummaryCache summary_cache;  // the selected slot's file is read once per change
};

inline SlotsState& slots_state(Launcher& launcher) {
    return feature_state<SlotsState>(launcher);
}

}  // namespace marrowick
