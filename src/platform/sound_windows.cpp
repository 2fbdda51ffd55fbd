#include "platform/sound.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <stdexcept>

#include "platform/paths.h"

namespace marrowick::platform {

// Synchronous: each sound already plays on a thread of its own.
void play_wav(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error("cannot play " + utf8(file) + ": no such file");
    if (!PlaySoundW(file.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT))
        throw std::runtime_error("cannot play " + utf8(file) +
                                 ": the system refused it (no audio device, or not a WAV file "
                                 "it can play)");
}

}  // namespace marrowick::platform
