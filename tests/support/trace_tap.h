#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// Standard output sent to a file while it lives, readable at any moment: for
// traces that come later from the UI loop, which a test waits for.
class TraceTap {
  public:
    TraceTap() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    // What was caught goes on to the real output, test messages included.
    ~TraceTap() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        const std::string caught = read_file(file_);
        std::fwrite(caught.data(), 1, caught.size(), stdout);
        std::fflush(stdout);
    }
    TraceTap(const TraceTap&) = delete;
    TraceTap& operator=(const TraceTap&) = delete;

    std::string text() const {
        std::fflush(stdout);
        return read_file(file_);
    }
    bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }

  private:
    TempDir dir_;
    std::filesystem::path file_ = dir_.path() / "stdout";
    int saved_ = -1;
};

}  // namespace marrowick::test
