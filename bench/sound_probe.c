/* Preloaded into the game by bench/sound_server.py: notes when each sound is
 * started (the tick's play_sample) and counts the underruns ALSA reports to
 * the library's driver, in the file named by SOUND_PROBE_LOG: a line
 * "play SECONDS LENGTH" per sound (CLOCK_MONOTONIC, the sample's length in
 * frames) and "underrun SECONDS" per underrun. */
#define _GNU_SOURCE
#include <allegro.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static FILE *out(void) {
    static FILE *f;
    if (!f) {
        const char *path = getenv("SOUND_PROBE_LOG");
        f = fopen(path ? path : "/dev/null", "w");
        if (f) setvbuf(f, NULL, _IOLBF, 0);
    }
    return f;
}

int play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop) {
    static __typeof__(&play_sample) real;
    if (!real) real = (__typeof__(&play_sample))dlsym(RTLD_NEXT, "play_sample");
    if (out()) fprintf(out(), "play %.6f %lu\n", now(), spl ? spl->len : 0);
    return real(spl, vol, pan, freq, loop);
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buf, snd_pcm_uframes_t n) {
    static __typeof__(&snd_pcm_writei) real;
    if (!real) {
        void *alsa = dlopen("libasound.so.2", RTLD_NOW);
        real = (__typeof__(&snd_pcm_writei))dlsym(alsa, "snd_pcm_writei");
    }
    const snd_pcm_sframes_t r = real(pcm, buf, n);
    if (r == -EPIPE && out()) fprintf(out(), "underrun %.6f\n", now());
    return r;
}
