#pragma once

#include <filesystem>
#include <functional>

namespace marrowick::platform {

// Plays a WAV file to its end through the default ALSA device. Blocks; a
// failure throws naming the file and the reason.
void play_wav(const std::filesystem::path& file);

}  // namespace marrowick::platform

namespace marrowick {

// Plays a WAV file on a detached thread of its own and returns at once; a
// failure is written to standard error on that thread and goes no further.
void sound_play(const std::filesystem::path& file);

// Hears every sound_play call before it plays (what a person at the desk would
// hear); an empty function stops listening.
void set_sound_listener(std::function<void(const std::filesystem::path&)> listener);

}  // namespace marrowick
