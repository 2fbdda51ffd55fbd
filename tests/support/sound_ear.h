#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace marrowick::test {

// The launcher's sounds for the length of a test: each is noted, then played
// for real (tests send ALSA to a null device or a file of their own).
class SoundEar final : public platform::Sound {
  public:
    void play(const std::filesystem::path& file) override {
        {
            const std::lock_guard lock(mutex_);
            heard_.push_back(file.filename().string());
        }
        speaker_.play(file);
    }

    int count(const std::string& name) const {
        const std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& h : heard_) n += h == name;
        return n;
    }
    std::vector<std::string> heard() const {
        const std::lock_guard lock(mutex_);
        return heard_;
    }

  private:
    platform::SystemSound speaker_;
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
};

}  // namespace marrowick::test
