#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace marrowick::platform {

// Plays a WAV file to its end through the system's default sound device
// (ALSA on Linux, PlaySound on Windows). Blocks; a failure throws naming the
// file and the reason.
void play_wav(const std::filesystem::path& file);

// The launcher's sounds: each plays to its end without holding the caller.
class Sound {
  public:
    virtual ~Sound() = default;
    // Returns at once; a sound that cannot be played goes no further.
    virtual void play(const std::filesystem::path& file) = 0;
};

// Each sound on a detached thread of its own, through play_wav. A failure is
// handed to `on_failure` on that thread: standard error unless told otherwise.
class SystemSound final : public Sound {
  public:
    using FailureSink = std::function<void(const std::string& description)>;
    explicit SystemSound(FailureSink on_failure = {});
    void play(const std::filesystem::path& file) override;

  private:
    FailureSink on_failure_;
};

}  // namespace marrowick::platform
