/*
 * Plays each sound on a detached thread that holds its own copies of the path and the failure
 * sink, so it does not need the SystemSound that started it.
 */
#include "platform/sound.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace marrowick::platform {

SystemSound::SystemSound(FailureSink on_failure) : on_failure_(std::move(on_failure)) {
    if (!on_failure_)
        on_failure_ = [](const std::string& what) {
            std::fprintf(stderr, "sound: %s\n", what.c_str());
        };
}

void SystemSound::play(const std::filesystem::path& file) {
    std::thread([file, on_failure = on_failure_] {
        // An exception that left the thread's function would end the whole program.
        try {
            play_wav(file);
        } catch (const std::exception& e) {
            on_failure(e.what());
        }
    }).detach();
}

}  // namespace marrowick::platform
