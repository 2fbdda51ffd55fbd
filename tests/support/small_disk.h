#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// A small tmpfs mounted for the test's length, to fill up. Mounting needs
// root's rights: when it is refused, mounted() is false and why() says so.
class SmallDisk {
  public:
    // `inodes` 0: tmpfs's own default.
    explicit SmallDisk(std::uint64_t bytes, std::uint64_t inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::uint64_t free_bytes() const;
    // Fills the disk up with one file until a write is refused.
    void fill(const std::filesystem::path& file) const;

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace marrowick::test
