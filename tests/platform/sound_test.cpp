#include "platform/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/alsa_to_file.h"
#include "support/spawn.h"
#include "support/stand_in_library.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// ALSA's default device writes into a file, so the played samples can be read back.
class Sound : public testing::Test {
  protected:
    static std::string samples_of(const fs::path& wav) { return test::AlsaToFile::samples_of(wav); }

    test::TempDir dir;
    test::AlsaToFile alsa;
    const fs::path& out = alsa.played();
};

TEST_F(Sound, PlayingAWavDeliversItsSamples) {
    const fs::path wav = test::data_dir() / "save.wav";
    platform::play_wav(wav);
    EXPECT_EQ(test::read_file(out), samples_of(wav));
}

TEST_F(Sound, SoundPlayPlaysOnItsOwnThread) {
    const fs::path wav = test::data_dir() / "start.wav";
    const std::string expected = samples_of(wav);
    platform::SystemSound().play(wav);
    std::error_code ec;
    for (int i = 0; i < 500 && (fs::file_size(out, ec) < expected.size() || ec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_file(out), expected);
}

TEST_F(Sound, AMissingWavIsReportedOnStandardError) {
    const fs::path missing = dir.path() / "missing.wav";
    EXPECT_THROW(platform::play_wav(missing), std::runtime_error);

    // The report comes from the sound's own thread; play returns at once.
    std::mutex mutex;
    std::string reported;
    platform::SystemSound sound([&](const std::string& what) {
        const std::lock_guard lock(mutex);
        reported = what;
    });
    sound.play(missing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            const std::lock_guard lock(mutex);
            if (!reported.empty() || std::chrono::steady_clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::lock_guard lock(mutex);
    EXPECT_NE(reported.find(missing.string()), std::string::npos) << reported;
    EXPECT_FALSE(fs::exists(out));
}

// libasound is loaded the first time a sound plays, in a process that has
// not loaded it before. Where the library found is missing its functions, or
// is no library at all, the sound fails saying so and nothing is played.
TEST_F(Sound, LibasoundIsLoadedAtTheFirstSoundAndAWrongOneIsReported) {
    struct Case {
        const char* what;
        std::optional<test::StandIn> library;  // nothing: the system's own
        const char* reason;                    // on standard error; nothing: the sound plays
    };
    const Case cases[] = {
        {"the system's library", std::nullopt, nullptr},
        {"a library that is not libasound", test::StandIn::other_library,
         "cannot load libasound: a function is missing"},
        {"not a library at all", test::StandIn::text_file, "cannot load libasound: "},
    };
    const fs::path wav = test::data_dir() / "save.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path libraries = dir.path() / "lib";
        fs::remove_all(libraries);
        fs::remove(out);
        test::SpawnOptions options{.argv = {SOUND_CHILD_PATH, wav.string()},
                                   .err_file = dir.path() / "err"};
        if (c.library) {
            test::put_stand_in(libraries, "libasound.so.2", *c.library);
            options.environment["LD_LIBRARY_PATH"] = libraries.string();
        }
        test::Child child(options);
        const auto code = child.wait_exit(std::chrono::seconds(20));
        const std::string err = test::read_file(dir.path() / "err");
        if (!c.reason) {
            EXPECT_EQ(code, std::optional<int>(0)) << err;
            EXPECT_EQ(test::read_file(out), samples_of(wav));
            continue;
        }
        EXPECT_EQ(code, std::optional<int>(1)) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("cannot play " + wav.string() +
                           ": no audio device: libasound cannot be loaded"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(out)) << "something was played";
    }
}

}  // namespace
}  // namespace marrowick
