#include "platform/sound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// ALSA reads its configuration from ALSA_CONFIG_PATH: point the default device
// at a file so the played samples can be read back.
class Sound : public testing::Test {
  protected:
    void SetUp() override {
        out = dir.path() / "played.raw";
        const fs::path conf = dir.path() / "asound.conf";
        test::write_file(conf, "pcm.!default {\n  type file\n  slave.pcm \"sink\"\n  file \"" +
                                   out.string() + "\"\n  format \"raw\"\n}\n" +
                                   "pcm.sink { type null }\n");
        if (const char* old = std::getenv("ALSA_CONFIG_PATH")) old_config = old;
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    void TearDown() override {
        if (old_config.empty())
            unsetenv("ALSA_CONFIG_PATH");
        else
            setenv("ALSA_CONFIG_PATH", old_config.c_str(), 1);
    }

    // The samples of a WAV file as 16-bit interleaved bytes.
    static std::string samples_of(const fs::path& wav) {
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr);
        std::vector<short> data(static_cast<size_t>(info.frames * info.channels));
        sf_readf_short(f, data.data(), info.frames);
        sf_close(f);
        return std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(short));
    }

    test::TempDir dir;
    fs::path out;
    std::string old_config;
};

TEST_F(Sound, PlayingAWavDeliversItsSamples) {
    const fs::path wav = test::data_dir() / "save.wav";
    platform::play_wav(wav);
    EXPECT_EQ(test::read_file(out), samples_of(wav));
}

TEST_F(Sound, SoundPlayPlaysOnItsOwnThread) {
    const fs::path wav = test::data_dir() / "start.wav";
    const std::string expected = samples_of(wav);
    sound_play(wav);
    std::error_code ec;
    for (int i = 0; i < 500 && (fs::file_size(out, ec) < expected.size() || ec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_file(out), expected);
}

TEST_F(Sound, AMissingWavIsReportedOnStandardError) {
    const fs::path missing = dir.path() / "missing.wav";
    EXPECT_THROW(platform::play_wav(missing), std::runtime_error);

    testing::internal::CaptureStderr();
    sound_play(missing);  // returns at once; the report comes from the sound's thread
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing.string()), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace marrowick
