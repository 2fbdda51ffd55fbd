/*
 * Switches TZ for the life of the object and puts back the old value, or its absence, at the end;
 * tzset() follows each change because the C library keeps the zone it has read.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/env.h"

namespace marrowick::test {

// Sets the process's time zone for one test.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        set_env("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (old_)
            set_env("TZ", *old_);
        else
            unset_env("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace marrowick::test
