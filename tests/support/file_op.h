#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_values.h"

namespace marrowick::test {

// Runs one of the launcher's file operations as the launcher does, named by
// `args`: copy-back; swap <slot>; keep; run <slot> (keep then swap); erase
// <slot>; import <name> (a new slot copied from the live folder);
// copy-back-history (keeping a snapshot); erase-to-trash <slot>;
// restore-snapshot <slot> <id>; restore-from-trash <id>; start-up (its
// clean-up and repairs); recover (start-up's
// copy-back of progress made while no launcher watched); rename <slot> <new
// name>; prune <slot> (a month later, keeping the newest of each day). A trailing
// "--plain-renames" takes the path of file systems without atomic exchange.
// Kept slots are named after one fixed instant. Returns false when the
// operation ended without doing its work (a copy-back that found the live
// folder changing); throws what the operation throws.
bool run_file_operation(const LauncherValues& v, const std::vector<std::string>& args);

}  // namespace marrowick::test
