#include "platform/sound.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace marrowick::platform {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct PcmCloser {
    void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};

void check_alsa(int rc, const std::filesystem::path& file, const char* what) {
    if (rc < 0)
        throw std::runtime_error("cannot play " + file.string() + ": " + what + ": " +
                                 snd_strerror(rc));
}

}  // namespace

void play_wav(const std::filesystem::path& file) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> wav(sf_open(file.c_str(), SFM_READ, &info));
    if (!wav)
        throw std::runtime_error("cannot play " + file.string() + ": " + sf_strerror(nullptr));

    snd_pcm_t* raw = nullptr;
    check_alsa(snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0), file, "no audio device");
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    check_alsa(snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                  static_cast<unsigned>(info.channels),
                                  static_cast<unsigned>(info.samplerate), 1, 200000),
               file, "audio format refused");

    std::vector<short> buffer(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t frames = sf_readf_short(wav.get(), buffer.data(), 4096);
        if (frames <= 0) break;
        const short* data = buffer.data();
        snd_pcm_sframes_t left = frames;
        while (left > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), data, left);
            if (written < 0) written = snd_pcm_recover(pcm.get(), static_cast<int>(written), 1);
            check_alsa(static_cast<int>(written < 0 ? written : 0), file, "playback failed");
            data += written * info.channels;
            left -= written;
        }
    }
    snd_pcm_drain(pcm.get());
}

}  // namespace marrowick::platform
