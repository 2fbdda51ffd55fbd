#pragma once

#include <atomic>
#include <memory>

#include "gui/kit/launcher.h"

namespace marrowick {

// What the versions panel keeps for the run.
struct VersionsState {
    // Set while an install's worker runs, cleared by the worker as it ends;
    // shared so that the worker may outlive this record.
    std::shared_ptr<std::atomic<bool>> install_running = std::make_shared<std::atomic<bool>>(false);
};

inline VersionsState& versions_state(Launcher& launcher) {
    return part_state<VersionsState>(launcher);
}

}  // namespace marrowick
