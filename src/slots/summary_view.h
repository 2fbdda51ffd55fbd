#pragma once

#include <string>

namespace marrowick {

struct Launcher;

// Shows the summary of the slot named `slot_text` in the four summary labels.
void show_summary(Launcher& launcher, const std::string& slot_text);

}  // namespace marrowick
