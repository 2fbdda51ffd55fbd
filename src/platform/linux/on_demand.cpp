/*
 * Prints why an on-demand library stays unused, asking dlerror() only when the library itself
 * could not be opened.
 */
#include "platform/linux/on_demand.h"

#include <cstdio>

namespace marrowick::platform {

void report_not_loaded(const char* what, bool library_found) {
    std::fprintf(stderr, "cannot load %s: %s\n", what,
                 library_found ? "a function is missing" : dlerror());
    std::fflush(stderr);
}

}  // namespace marrowick::platform
