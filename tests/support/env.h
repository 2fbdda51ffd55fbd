#pragma once

#include <cstdlib>
#include <string>

namespace marrowick::test {

// Sets or removes one environment variable of this process. Windows has no
// setenv: _putenv_s changes both the C library's copy and the system's, which
// is where GetEnvironmentVariableW reads.
inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

}  // namespace marrowick::test
