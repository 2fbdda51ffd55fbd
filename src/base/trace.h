#pragma once

#include <string_view>

namespace marrowick {

// Writes one trace line to standard output and flushes it at once, so the
// lines interleave correctly with the game's and the tests' own output.
void trace(std::string_view line);

}  // namespace marrowick
