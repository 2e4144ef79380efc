/* A sound card's timing for a machine without one: preloaded into the game
 * (LD_PRELOAD) over ALSA's "null" device, it plays what the game writes at the
 * rate the game asked for, in real time, and counts the underruns: the times
 * the card would have run out of sound before the game's mixer wrote more.
 * At exit it prints the buffer the game got, the underruns, the lowest fill
 * seen when the mixer wrote, and the longest gap between the mixer's wakes,
 * to the file named by PACED_PCM_REPORT (stderr without it). */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned rate = 44100, periods;
static snd_pcm_uframes_t period;
static double started = -1, lastWake = -1, longestGap, lowestMs = 1e9;
static long written, underruns, writes, gaps15, gaps25;
static int xrun;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The real calls, from libasound as the library's sound module loads it (in
 * its own scope, out of RTLD_NEXT's sight). */
static void *alsa(void) {
    static void *handle;
    if (!handle) handle = dlopen("libasound.so.2", RTLD_NOW);
    return handle;
}
#define REAL(name) ((__typeof__(&name))dlsym(alsa(), #name))
/* The hardware parameter calls the library's driver links by this version. */
#define REAL_RC4(name) ((__typeof__(&name))dlvsym(alsa(), #name, "ALSA_0.9.0rc4"))

/* Frames still to play; below zero, the card ran dry. */
static double level(double t) { return started < 0 ? (double)written : (double)written - (t - started) * rate; }

static void check(double t) {
    if (started >= 0 && !xrun && level(t) < 0) {
        xrun = 1;
        underruns++;
    }
}

int snd_pcm_hw_params_set_rate_near(snd_pcm_t *pcm, snd_pcm_hw_params_t *p, unsigned int *val, int *dir) {
    const int r = REAL_RC4(snd_pcm_hw_params_set_rate_near)(pcm, p, val, dir);
    if (r >= 0) rate = *val;
    return r;
}

int snd_pcm_hw_params_get_period_size(const snd_pcm_hw_params_t *p, snd_pcm_uframes_t *val, int *dir) {
    const int r = REAL_RC4(snd_pcm_hw_params_get_period_size)(p, val, dir);
    if (r >= 0) period = *val;
    return r;
}

int snd_pcm_hw_params_get_periods(const snd_pcm_hw_params_t *p, unsigned int *val, int *dir) {
    const int r = REAL_RC4(snd_pcm_hw_params_get_periods)(p, val, dir);
    if (r >= 0) periods = *val;
    return r;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buf, snd_pcm_uframes_t n) {
    pthread_mutex_lock(&lock);
    const double t = now();
    check(t);
    if (xrun) {
        pthread_mutex_unlock(&lock);
        return -EPIPE;
    }
    if (started >= 0 && level(t) * 1000 / rate < lowestMs) lowestMs = level(t) * 1000 / rate;
    written += (long)n;
    writes++;
    if (started < 0 && (snd_pcm_uframes_t)written >= period) started = t;
    pthread_mutex_unlock(&lock);
    REAL(snd_pcm_writei)(pcm, buf, n);
    return (snd_pcm_sframes_t)n;
}

int snd_pcm_poll_descriptors_revents(snd_pcm_t *pcm, struct pollfd *pfds, unsigned int nfds, unsigned short *revents) {
    (void)pcm, (void)pfds, (void)nfds;
    pthread_mutex_lock(&lock);
    const double t = now();
    if (lastWake >= 0 && t - lastWake > longestGap) longestGap = t - lastWake;
    if (lastWake >= 0) gaps15 += t - lastWake > 0.015, gaps25 += t - lastWake > 0.025;
    lastWake = t;
    check(t);
    *revents = xrun ? POLLERR : (double)(period * periods) - level(t) >= (double)period ? POLLOUT : 0;
    pthread_mutex_unlock(&lock);
    return 0;
}

snd_pcm_state_t snd_pcm_state(snd_pcm_t *pcm) {
    (void)pcm;
    pthread_mutex_lock(&lock);
    check(now());
    const snd_pcm_state_t s = xrun ? SND_PCM_STATE_XRUN : started >= 0 ? SND_PCM_STATE_RUNNING : SND_PCM_STATE_PREPARED;
    pthread_mutex_unlock(&lock);
    return s;
}

int snd_pcm_prepare(snd_pcm_t *pcm) {
    pthread_mutex_lock(&lock);
    written = 0;
    started = -1;
    xrun = 0;
    pthread_mutex_unlock(&lock);
    return REAL(snd_pcm_prepare)(pcm);
}

__attribute__((destructor)) static void report(void) {
    if (!period) return;
    const char *path = getenv("PACED_PCM_REPORT");
    FILE *f = path ? fopen(path, "w") : stderr;
    if (!f) return;
    fprintf(f, "buffer_frames=%lu (%u periods of %lu) buffer_ms=%.1f rate=%u\n", (unsigned long)(period * periods),
            periods, (unsigned long)period, 1000.0 * (double)(period * periods) / rate, rate);
    fprintf(f, "writes=%ld underruns=%ld lowest_fill_ms=%.1f\n", writes, underruns, lowestMs > 1e8 ? -1.0 : lowestMs);
    fprintf(f, "mixer wakes: longest gap %.1f ms, %ld gaps over 15 ms, %ld over 25 ms\n", longestGap * 1000, gaps15,
            gaps25);
    if (f != stderr) fclose(f);
}
