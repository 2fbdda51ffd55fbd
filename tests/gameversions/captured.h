#pragma once

#include <gtest/gtest.h>

#include <string>

namespace marrowick::test {

// Captures standard output, standard error or both from its making until
// out() or err() is first asked for, or until it goes: an assertion that
// leaves a test early must not leave the capture running for the next one.
class Captured {
  public:
    enum What { stdout_only = 1, stderr_only = 2, both = 3 };
    explicit Captured(What what = stdout_only) : what_(what) {
        if (what_ & stdout_only) testing::internal::CaptureStdout();
        if (what_ & stderr_only) testing::internal::CaptureStderr();
    }
    ~Captured() { finish(); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    const std::string& out() {
        finish();
        return out_;
    }
    const std::string& err() {
        finish();
        return err_;
    }

  private:
    void finish() {
        if (done_) return;
        done_ = true;
        if (what_ & stderr_only) err_ = testing::internal::GetCapturedStderr();
        if (what_ & stdout_only) out_ = testing::internal::GetCapturedStdout();
    }
    What what_;
    bool done_ = false;
    std::string out_;
    std::string err_;
};

}  // namespace marrowick::test
