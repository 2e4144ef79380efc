// The present on the X11 screen, run on a (virtual) X display: first checked
// against the library's stretch_sprite pixel for pixel, both in the screen's
// memory and in what the X server shows, then both timed per frame (wall
// clock and this process's CPU). Exit status 1 on any difference.
#include <allegro.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <unistd.h>

#include "frame/present.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Noise with the mask colour sprinkled in, so skipped pixels show.
void fill_playfield(BITMAP *b) {
    uint32_t s = 777;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            s = s * 1103515245u + 12345u;
            const int v = static_cast<int>(s >> 8);
            putpixel(b, x, y, (v & 31) == 0 ? MASK_COLOR_32 : makecol(v & 255, (v >> 8) & 255, (v >> 16) & 255));
        }
}

void fill_pattern(BITMAP *pattern) {
    for (int y = 0; y < pattern->h; y++)
        for (int x = 0; x < pattern->w; x++) putpixel(pattern, x, y, makecol(x & 255, y & 255, (x ^ y) & 255));
}

long differences(BITMAP *a, BITMAP *b) {
    long n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++) n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

}  // namespace

int main() {
    if (allegro_init() != 0 || install_keyboard() != 0 || install_timer() != 0) {
        std::fprintf(stderr, "bench_screen: cannot start the library (is DISPLAY set?)\n");
        return 1;
    }
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0) {
        std::fprintf(stderr, "bench_screen: no desktop\n");
        return 1;
    }
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, w, h, 0, 0) != 0) {
        std::fprintf(stderr, "bench_screen: cannot set %dx%d: %s\n", w, h, allegro_error);
        return 1;
    }
    BITMAP *buffer = create_bitmap(1920, 1080);
    BITMAP *pattern = create_bitmap(w, h);
    BITMAP *want = create_bitmap(w, h);
    BITMAP *got = create_bitmap(w, h);
    fill_playfield(buffer);
    fill_pattern(pattern);

    // The screen's memory after each present, over the same old picture.
    blit(pattern, screen, 0, 0, 0, 0, w, h);
    stretch_sprite(screen, buffer, 0, 0, w, h);
    blit(screen, want, 0, 0, 0, 0, w, h);
    blit(pattern, screen, 0, 0, 0, 0, w, h);
    present_frame(screen, buffer, w, h);
    blit(screen, got, 0, 0, 0, 0, w, h);
    const long inMemory = differences(want, got);

    // What the X server shows: every row must have been handed over.
    vsync();
    rest(300);
    BITMAP *shown = create_bitmap(w, h);
    const bool read = std::system(nullptr) != 0;
    long onServer = -1;
    if (read) {
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "xwd -root -silent | convert xwd:- -depth 8 bmp3:/tmp/bench_screen_%d.bmp",
                      static_cast<int>(getpid()));
        if (std::system(cmd) == 0) {
            std::snprintf(cmd, sizeof cmd, "/tmp/bench_screen_%d.bmp", static_cast<int>(getpid()));
            set_color_conversion(COLORCONV_TOTAL);
            BITMAP *s = load_bitmap(cmd, nullptr);
            std::remove(cmd);
            if (s) {
                blit(s, shown, 0, 0, 0, 0, w, h);
                onServer = differences(want, shown);
            }
        }
    }
    std::printf("screen %dx%d: present vs library: %ld pixels differ in the screen's memory, %ld on the X server%s\n",
                w, h, inMemory, onServer, onServer < 0 ? " (not read: xwd/convert missing)" : "");

    const int frames = 120;
    auto time = [&](const char *what, auto present) {
        present();
        const double t0 = now();
        const std::clock_t c0 = std::clock();
        for (int i = 0; i < frames; i++) present();
        const double wall = (now() - t0) / frames * 1e3;
        const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC / frames * 1e3;
        std::printf("  %-34s %6.2f ms wall  %6.2f ms cpu per frame\n", what, wall, cpu);
        return wall;
    };
    const double lib = time("stretch_sprite(screen, ...)", [&] { stretch_sprite(screen, buffer, 0, 0, w, h); });
    const double fast = time("present_frame(screen, ...)", [&] { present_frame(screen, buffer, w, h); });
    BITMAP *composed = create_bitmap(w, h);
    time("present_frame(memory) + blit", [&] {
        present_frame(composed, buffer, w, h);
        blit(composed, screen, 0, 0, 0, 0, w, h);
    });
    std::printf("  library / present: %.2f\n", lib / fast);
    return inMemory == 0 && onServer <= 0 ? 0 : 1;
}
END_OF_MAIN()
