#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/env.h"

namespace marrowick::test {

// Sets (or, given nothing, unsets) one environment variable for the guard's
// lifetime, then puts back what was there.
class EnvGuard {
  public:
    EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            set_env(name_, *value);
        else
            unset_env(name_);
    }
    ~EnvGuard() {
        if (old_)
            set_env(name_, *old_);
        else
            unset_env(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace marrowick::test
