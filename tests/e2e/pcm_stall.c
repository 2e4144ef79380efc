/* Preloaded into the game by the sound-thread tests: a sound card that stops
 * taking sound for a while. KIWI_STALL_AFTER seconds (2) after the game's first
 * write, every write answers "try again" (-EAGAIN) for KIWI_STALL_FOR seconds
 * (0.5), once; the library's driver then writes again at once, over and over,
 * without sleeping. Every other write goes on to the real device. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double from_env(const char *name, double otherwise) {
    const char *v = getenv(name);
    return v && *v ? atof(v) : otherwise;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buf, snd_pcm_uframes_t n) {
    static double first = -1;
    const double t = now();
    if (first < 0) first = t;
    const double from = first + from_env("KIWI_STALL_AFTER", 2.0);
    if (t >= from && t < from + from_env("KIWI_STALL_FOR", 0.5)) return -EAGAIN;
    /* The real call, from libasound as the library's sound module loads it
     * (in its own scope, out of RTLD_NEXT's sight). */
    static void *alsa;
    if (!alsa) alsa = dlopen("libasound.so.2", RTLD_NOW);
    return ((__typeof__(&snd_pcm_writei))dlsym(alsa, "snd_pcm_writei"))(pcm, buf, n);
}
