#pragma once

#include <optional>
#include <string>

#include "launcher/launcher_values.h"
#include "slots/retention.h"

namespace marrowick {

// Start-up and Run: when the live marker names slot X, the live folder holds
// something X lacks, and X is exactly as the launcher last synchronised it,
// the game wrote progress while the launcher was not watching (and no other
// home swapped the live folder in): it is copied
// back into X as a normal copy-back, snapshot included. Returns X then;
// otherwise changes nothing (the Run's keeping of unsaved live content then
// keeps both). `problem` receives what keep_snapshot said.
std::optional<std::string> recover_live_progress(const LauncherValues& v, Clock::time_point now,
                                                 std::string* problem = nullptr);

// True when the live folder's content is kept in one of the newest snapshots
// of the slot its marker names: after a restore into that slot, the live
// folder holds the content the restore put aside, and no new slot need keep it.
bool live_kept_in_history(const LauncherValues& v);

}  // namespace marrowick
