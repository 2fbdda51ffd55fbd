/*
 * Writes an ALSA configuration into a temporary folder and points ALSA_CONFIG_PATH at it, so
 * default-device playback lands raw in a file. A test can then compare that file with what
 * samples_of extracts from a WAV. The destructor restores the variable before the folder member
 * itself is destroyed.
 */
#include "support/alsa_to_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace marrowick::test {

// played_ is built from dir_, so dir_ must stay declared first.
AlsaToFile::AlsaToFile() : played_(dir_.path() / "played.raw") {
    const fs::path conf = dir_.path() / "asound.conf";
    write_file(conf, "pcm.!default {\n  type file\n  slave.pcm \"sink\"\n  file \"" +
                         played_.string() + "\"\n  format \"raw\"\n}\npcm.sink { type null }\n");
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) old_config_ = old;
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

AlsaToFile::~AlsaToFile() {
    if (old_config_.empty())
        unsetenv("ALSA_CONFIG_PATH");
    else
        setenv("ALSA_CONFIG_PATH", old_config_.c_str(), 1);
}

std::string AlsaToFile::samples_of(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << wav;
    if (!f) return {};
    // A frame holds one sample per channel: 100 stereo frames make 200 shorts, or 400 bytes.
    std::vector<short> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, data.data(), info.frames);
    sf_close(f);
    return std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(short));
}

}  // namespace marrowick::test
