#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// A small tmpfs of its own, mounted on a temporary folder for the test's
// length: a disk that fills up for real, or a fast one that a child process
// can be killed on many times. Mounting needs the right to mount; when it is
// not granted, `mounted()` is false and `why_not()` says why.
class ScratchFs {
  public:
    // `inodes` 0: tmpfs's own default.
    explicit ScratchFs(std::size_t bytes, std::size_t inodes = 0);
    ~ScratchFs();
    ScratchFs(const ScratchFs&) = delete;
    ScratchFs& operator=(const ScratchFs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Bytes still free.
    std::size_t free_bytes() const;
    // Fills the disk up with one file until a write is refused.
    void fill(const std::filesystem::path& file) const;

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace marrowick::test
