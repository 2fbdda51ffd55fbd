// libasound, loaded the first time a sound plays rather than when the launcher
// starts: every start-up would otherwise pay for mapping and binding it before
// the first window, while the first sound comes only once the player acts.
//
// The launcher calls ALSA through these functions of the same names, each
// passing its arguments on to the library's own.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

#include "platform/linux/on_demand.h"

namespace {

struct Alsa {
    decltype(&::snd_pcm_open) pcm_open = nullptr;
    decltype(&::snd_pcm_close) pcm_close = nullptr;
    decltype(&::snd_pcm_set_params) pcm_set_params = nullptr;
    decltype(&::snd_pcm_writei) pcm_writei = nullptr;
    decltype(&::snd_pcm_recover) pcm_recover = nullptr;
    decltype(&::snd_pcm_drain) pcm_drain = nullptr;
    decltype(&::snd_strerror) strerror = nullptr;
    bool loaded = false;
};

// Loaded once; when the library is missing no sound device opens, and the
// reason goes to standard error.
const Alsa& libasound() {
    static Alsa a;
    static std::once_flag once;
    std::call_once(once, [] {
        a.loaded = marrowick::platform::load_on_demand(
            "libasound.so.2", "libasound", "snd_pcm_open", a.pcm_open, "snd_pcm_close", a.pcm_close,
            "snd_pcm_set_params", a.pcm_set_params, "snd_pcm_writei", a.pcm_writei,
            "snd_pcm_recover", a.pcm_recover, "snd_pcm_drain", a.pcm_drain, "snd_strerror",
            a.strerror);
    });
    return a;
}

}  // namespace

extern "C" {

int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    if (libasound().loaded) return libasound().pcm_open(pcm, name, stream, mode);
    *pcm = nullptr;
    return -ENOSYS;
}

// Nothing is open unless the library is loaded.
int snd_pcm_close(snd_pcm_t* pcm) {
    return libasound().pcm_close(pcm);
}

int snd_pcm_set_params(snd_pcm_t* pcm, snd_pcm_format_t format, snd_pcm_access_t access,
                       unsigned int channels, unsigned int rate, int soft_resample,
                       unsigned int latency) {
    return libasound().pcm_set_params(pcm, format, access, channels, rate, soft_resample, latency);
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
    return libasound().pcm_writei(pcm, buffer, size);
}

int snd_pcm_recover(snd_pcm_t* pcm, int err, int silent) {
    return libasound().pcm_recover(pcm, err, silent);
}

int snd_pcm_drain(snd_pcm_t* pcm) {
    return libasound().pcm_drain(pcm);
}

// The reason of a failed snd_pcm_open, which may be that the library is missing.
const char* snd_strerror(int errnum) {
    return libasound().loaded ? libasound().strerror(errnum) : "libasound cannot be loaded";
}

}  // extern "C"
