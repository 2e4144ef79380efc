// Watches the X screen for the intro's first and last frames and prints the
// game's tick rate: the logo's first frame and the prompt's first frame are
// 200 ticks apart. Only the screen is read: the logo and the prompt are
// recognised by their own pixels, worked out here from the asset files.
//
//   intro_timer ASSETS_DIR [TIMEOUT_SECONDS]
// prints "logo_at=<s> prompt_at=<s> ticks_per_second=<n>" (seconds since start).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Probe {
    int y = -1;                  // screen row
    std::vector<int> x;          // screen columns on it
    std::vector<unsigned> rgb;   // the colour each must show
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

unsigned rgb_of(int c) { return (getr32(c) << 16) | (getg32(c) << 8) | getb32(c); }

// The playfield row of `pic` (drawn at px, py) with the most pixels that are
// neither masked nor black, mapped to the screen of sw x sh.
Probe probe_for(BITMAP *pic, int px, int py, int sw, int sh) {
    int bestRow = -1;
    size_t best = 0;
    for (int y = 0; y < pic->h; y++) {
        const int sy = py + y;
        // The first screen row that shows playfield row sy.
        const int screenY = static_cast<int>((static_cast<long>(sy) * sh + 1079) / 1080);
        if (static_cast<long>(screenY) * 1080 / sh != sy) continue;
        size_t n = 0;
        for (int x = 0; x < pic->w; x++) {
            const int c = getpixel(pic, x, y);
            n += c != MASK_COLOR_32 && rgb_of(c) != 0;
        }
        if (n > best) best = n, bestRow = y;
    }
    Probe p;
    if (bestRow < 0) return p;
    const int sy = py + bestRow;
    p.y = static_cast<int>((static_cast<long>(sy) * sh + 1079) / 1080);
    for (int x = 0; x < pic->w; x++) {
        const int c = getpixel(pic, x, bestRow);
        if (c == MASK_COLOR_32 || rgb_of(c) == 0) continue;
        const int fx = px + x;
        const int screenX = static_cast<int>((static_cast<long>(fx) * sw + 1919) / 1920);
        if (static_cast<long>(screenX) * 1920 / sw != fx || screenX >= sw) continue;
        p.x.push_back(screenX);
        p.rgb.push_back(rgb_of(c));
    }
    return p;
}

bool shows(Display *d, Window root, const Probe &p) {
    if (p.x.empty()) return false;
    const int x0 = p.x.front(), x1 = p.x.back();
    XImage *img = XGetImage(d, root, x0, p.y, static_cast<unsigned>(x1 - x0 + 1), 1, AllPlanes, ZPixmap);
    if (!img) return false;
    bool all = true;
    for (size_t i = 0; i < p.x.size() && all; i++) {
        const unsigned long v = XGetPixel(img, p.x[i] - x0, 0);
        const unsigned r = (v & img->red_mask) >> 16, g = (v & img->green_mask) >> 8, b = v & img->blue_mask;
        all = ((r << 16) | (g << 8) | b) == p.rgb[i];
    }
    XDestroyImage(img);
    return all;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: intro_timer ASSETS_DIR [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const double timeout = argc > 2 ? std::atof(argv[2]) : 60;
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "intro_timer: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    XWindowAttributes wa;
    XGetWindowAttributes(d, root, &wa);
    if (wa.depth != 24) {
        std::fprintf(stderr, "intro_timer: needs a depth-24 screen, this one is %d\n", wa.depth);
        return 1;
    }

    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    const std::string dir = argv[1];
    BITMAP *logo = load_bitmap((dir + "/sLogo.bmp").c_str(), nullptr);
    FONT *font = load_font((dir + "/sFont.pcx").c_str(), nullptr, nullptr);
    if (!logo || !font) {
        std::fprintf(stderr, "intro_timer: cannot load %s/sLogo.bmp or %s/sFont.pcx\n", dir.c_str(), dir.c_str());
        return 1;
    }
    // The prompt as the game draws it, on its own.
    BITMAP *text = create_bitmap(1200, text_height(font) + 2);
    clear_to_color(text, MASK_COLOR_32);
    textprintf_ex(text, font, 0, 0, makecol(255, 255, 255), -1, "PRESS ENTER TO PLAY");
    const Probe logoProbe = probe_for(logo, 100, 80, wa.width, wa.height);
    const Probe promptProbe = probe_for(text, 80, 600, wa.width, wa.height);
    if (logoProbe.x.size() < 8 || promptProbe.x.size() < 8) {
        std::fprintf(stderr, "intro_timer: the logo or the prompt has too few pixels to be recognised\n");
        return 1;
    }

    const double start = now();
    double logoAt = -1, promptAt = -1;
    while (now() - start < timeout) {
        if (logoAt < 0 && shows(d, root, logoProbe)) logoAt = now() - start;
        if (logoAt >= 0 && shows(d, root, promptProbe)) {
            promptAt = now() - start;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (promptAt < 0) {
        std::fprintf(stderr, "intro_timer: %s within %.0f s\n", logoAt < 0 ? "no logo" : "no prompt", timeout);
        return 1;
    }
    std::printf("logo_at=%.3f prompt_at=%.3f ticks_per_second=%.1f\n", logoAt, promptAt, 200 / (promptAt - logoAt));
    return 0;
}
