// Plays a WAV file through the system's sound device, in a process of its own
// whose library path a test chooses: sound_child <file>.
#include <cstdio>
#include <exception>

#include "platform/sound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_child <file>\n");
        return 2;
    }
    try {
        marrowick::platform::play_wav(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
