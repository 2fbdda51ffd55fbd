#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/env_guard.h"
#include "support/temp_home.h"

namespace marrowick::test {

// A Wine prefix for one test, not made yet: WINEPREFIX points into a fresh
// temporary folder, there is no display, and the Mono and Gecko installers are
// turned off, so Wine makes the prefix at its first start without asking
// anything. Whatever still runs in the prefix is ended at the end.
class WineEnvironment {
  public:
    WineEnvironment();
    ~WineEnvironment();
    WineEnvironment(const WineEnvironment&) = delete;
    WineEnvironment& operator=(const WineEnvironment&) = delete;
    const std::filesystem::path& prefix() const { return prefix_; }

  private:
    TempDir dir_;
    std::filesystem::path prefix_;
    EnvGuard wineprefix_;
    EnvGuard overrides_;
    EnvGuard display_;
    EnvGuard wayland_;
};

// The names of the processes (other than this one) running in a Wine prefix:
// those whose environment holds its WINEPREFIX.
std::vector<std::string> processes_in_prefix(const std::filesystem::path& prefix);

// Kills every process running in the prefix; true when none is left.
bool end_processes_in_prefix(const std::filesystem::path& prefix);

// A Windows program's file: the DOS header, then at its offset "PE\0\0" and
// the machine type.
std::string pe_file(std::uint16_t machine);

}  // namespace marrowick::test
