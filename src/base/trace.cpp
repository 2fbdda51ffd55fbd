/*
 * Writes by length, so the line needs no terminating NUL.
 */
#include "base/trace.h"

#include <cstdio>

namespace marrowick {

void trace(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace marrowick
