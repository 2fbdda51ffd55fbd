#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/launcher_values.h"

namespace marrowick {

// Empties the live save folder and copies the slot `slot` into it, marker
// included. Throws, leaving everything as it was, when the live folder has
// vanished; a file that cannot be deleted stops the swap there and throws.
void swap_slot_into_live(const LauncherValues& v, const std::string& slot);

// Copies the live folder into the slot its marker names and returns that name;
// without a marker, copies nothing and returns nullopt. Throws when the marker
// cannot be read or names something that is not a plain folder name.
std::optional<std::string> copy_back(const LauncherValues& v);

// Run calls this before it empties the live folder. When the live folder holds
// anything its slot does not hold identically, copies it into a new slot named
// after `now` (with its own marker) and returns that name; otherwise creates
// nothing and returns nullopt. Throws when keeping fails.
std::optional<std::string> keep_unsaved_live(const LauncherValues& v,
                                             std::chrono::system_clock::time_point now);

}  // namespace marrowick
