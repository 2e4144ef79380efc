#include "platform/sound_server.h"

#include <alsa/asoundlib.h>
#include <allegro.h>
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/sound_thread.h"

namespace {

// The driver writes a period every 12 ms; a card or a loaded machine stalls
// for a fraction of a second, a PulseAudio null sink at its first stream for 1.5 s.
constexpr int64_t kStillMs = 3000;

std::atomic<bool> watching{false};
std::atomic<bool> gone{false};
std::atomic<int64_t> lastTaken{0};  // steady clock, ms: the server last took sound

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// From the mixer's thread or the loop's, whichever sees it first.
void went_away() {
    if (gone.exchange(true)) return;
    hold_mixer(true);
    static const char message[] =
        "kiwi-derby: the sound server went away, playing on without sound; trying again at the next race\n";
    ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
}

using Writei = snd_pcm_sframes_t (*)(snd_pcm_t *, const void *, snd_pcm_uframes_t);

Writei alsa_writei() {
    // The next in line (a test's stand-in card, preloaded), else libasound's own.
    void *next = dlsym(RTLD_NEXT, "snd_pcm_writei");
    if (!next) {
        void *alsa = dlopen("libasound.so.2", RTLD_NOW);
        if (alsa) next = dlsym(alsa, "snd_pcm_writei");
    }
    return reinterpret_cast<Writei>(next);
}

bool alsa_sound() { return digi_driver && digi_driver->id == DIGI_ALSA; }

void start_watch() {
    lastTaken = now_ms();
    watching = alsa_sound();
}

}  // namespace

// The library's ALSA driver writes every period through here (the game
// exports it, so the driver's module finds it before libasound's).
extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t size) {
    static const Writei real = alsa_writei();
    if (gone || !real) return static_cast<snd_pcm_sframes_t>(size);  // into the void, quietly
    const snd_pcm_sframes_t written = real(pcm, buffer, size);
    if (written > 0) lastTaken = now_ms();
    if (written >= 0 || written == -EAGAIN) return written;
    // An underrun is mended by starting again; a server that has gone
    // cannot even be started again.
    if (written == -EPIPE && snd_pcm_prepare(pcm) == 0) return written;
    if (!watching) return written;
    went_away();
    return static_cast<snd_pcm_sframes_t>(size);
}

void watch_sound() { start_watch(); }

bool alsa_goes_to_pulseaudio() {
    snd_pcm_t *pcm = NULL;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    bool pulse = false;
    snd_output_t *out = NULL;
    if (snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG && snd_output_buffer_open(&out) == 0) {
        // The plugin names itself first: "ALSA <-> PulseAudio PCM I/O Plugin".
        snd_pcm_dump(pcm, out);
        char *text = NULL;
        snd_output_buffer_string(out, &text);
        pulse = text && std::strstr(text, "PulseAudio");
        snd_output_close(out);
    }
    snd_pcm_close(pcm);
    return pulse;
}

void sound_tick(bool raceBegins) {
    if (watching && !gone && now_ms() - lastTaken >= kStillMs) went_away();
    if (!gone || !raceBegins) return;
    watching = false;
    remove_sound();
    install_sound_with_mixer_thread(DIGI_AUTODETECT, MIDI_NONE);
    if (!alsa_sound()) return;  // not back yet: again at the next race
    start_watch();
    gone = false;
    hold_mixer(false);
    std::fputs("kiwi-derby: the sound is back\n", stderr);
}
