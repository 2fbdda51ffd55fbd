#pragma once

// A shared library that is opened the first time the launcher calls into it
// rather than when the launcher starts (Linux): each caller keeps a record of
// the library's functions and fills it once through load_on_demand.
#include <dlfcn.h>

namespace marrowick::platform {

// Says on standard error why "<what>" cannot be used: the loader's reason, or
// that a function is missing from the library found.
void report_not_loaded(const char* what, bool library_found);

inline bool find_each(void*) {
    return true;
}

template <class F, class... Rest>
bool find_each(void* library, const char* name, F& function, Rest&... rest) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function && find_each(library, rest...);
}

// Opens `soname` and sets each function pointer to the library's function of
// the name before it: load_on_demand("libx.so.1", "libx", "x_open", open, ...).
// False, with the reason on standard error, when anything is missing.
template <class... Functions>
bool load_on_demand(const char* soname, const char* what, Functions&... functions) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    const bool all = library && find_each(library, functions...);
    if (!all) report_not_loaded(what, library != nullptr);
    return all;
}

}  // namespace marrowick::platform
