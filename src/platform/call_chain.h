#pragma once

#include <string>
#include <vector>

namespace marrowick::platform {

// The calls that lead to the caller, outermost first, one line each: the
// function and, where the debug information tells, its file and line. The
// innermost `skip` callers are left out. Empty when nothing can be read.
std::vector<std::string> call_chain(int skip = 0);

}  // namespace marrowick::platform
