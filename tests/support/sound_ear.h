#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace marrowick::test {

// Hears the sounds the launcher plays for the length of a test.
class SoundEar {
  public:
    SoundEar() {
        set_sound_listener([this](const std::filesystem::path& file) {
            const std::lock_guard lock(mutex_);
            heard_.push_back(file.filename().string());
        });
    }
    ~SoundEar() { set_sound_listener({}); }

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
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
};

}  // namespace marrowick::test
