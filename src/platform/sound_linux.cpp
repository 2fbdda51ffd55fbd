/*
 * Decodes the whole file into 16-bit samples before it opens the default ALSA device, then writes
 * them in a blocking loop and waits for the end. An error at either stage becomes a runtime_error
 * that names the file.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/wav.h"

namespace marrowick::platform {

namespace {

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
    Pcm16 wav;
    try {
        wav = decode_wav(read_regular_file(file, false));
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot play " + file.string() + ": " + e.what());
    }

    snd_pcm_t* raw = nullptr;
    check_alsa(snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0), file, "no audio device");
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    // The 1 lets ALSA resample a rate the device lacks; 200000 is the wanted latency in
    // microseconds.
    check_alsa(snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                  wav.channels, wav.rate, 1, 200000),
               file, "audio format refused");

    const std::int16_t* data = wav.samples.data();
    // Counted in frames, one sample per channel: 88200 stereo samples are 44100 frames.
    auto left = static_cast<snd_pcm_sframes_t>(wav.samples.size() / wav.channels);
    while (left > 0) {
        snd_pcm_sframes_t written =
            snd_pcm_writei(pcm.get(), data, static_cast<snd_pcm_uframes_t>(left));
        // A recovered underrun gives 0, so nothing advances and the same frames are written again;
        // an error that stays negative throws below.
        if (written < 0) written = snd_pcm_recover(pcm.get(), static_cast<int>(written), 1);
        check_alsa(static_cast<int>(written < 0 ? written : 0), file, "playback failed");
        data += written * static_cast<snd_pcm_sframes_t>(wav.channels);
        left -= written;
    }
    // Closing without this would cut off what the device still has buffered.
    snd_pcm_drain(pcm.get());
}

}  // namespace marrowick::platform
