// Starts the real game on the X display in DISPLAY and measures what a player
// feels, from the screen alone:
//   - the time from launch to the first frame (the logo's pixels on screen);
//   - the game's and the X server's CPU on the title screen;
//   - the intervals between frames on the title and in the race (each frame
//     is the burst of screen updates the DAMAGE extension reports);
//   - key to screen: a key sent with XTEST from this connection, at a random
//     moment, to the first screen read that shows the blue horse moved.
//
//   feel_probe GAME ASSETS_DIR XSERVER_PID [TITLE_S RACE_S TRIALS]
// prints one "name=value" line per figure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <allegro.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

unsigned rgb_of(int c) { return (getr32(c) << 16) | (getg32(c) << 8) | getb32(c); }

Display *d;
Window root;
int sw, sh;

// The first screen pixel showing playfield pixel p (of n) on a screen of m.
int screen_of(int p, int n, int m) { return static_cast<int>((static_cast<long>(p) * m + n - 1) / n); }

// A screen rectangle read back, pixels as 0xRRGGBB.
struct Grab {
    int x0, y0, w, h;
    std::vector<unsigned> px;
    bool read() {
        XImage *img = XGetImage(d, root, x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!img) return false;
        px.resize(size_t(w) * h);
        for (int y = 0; y < h; y++) {
            const char *line = img->data + size_t(y) * size_t(img->bytes_per_line);
            for (int x = 0; x < w; x++) {
                unsigned v;
                std::memcpy(&v, line + size_t(x) * 4, 4);  // depth 24 is 32 bits a pixel
                px[size_t(y) * w + x] = v & 0xFFFFFF;
            }
        }
        XDestroyImage(img);
        return true;
    }
    unsigned at(int sx, int sy) const { return px[size_t(sy - y0) * w + (sx - x0)]; }
};

long cpu_ticks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');
    if (!p) return -1;
    long v[20] = {};
    // Fields after the name: state is 3, utime 14 and stime 15.
    int field = 3;
    for (const char *q = p + 2; *q && field <= 15; field++) {
        if (field >= 14) v[field - 14] = std::strtol(q, nullptr, 10);
        while (*q && *q != ' ') q++;
        while (*q == ' ') q++;
    }
    return v[0] + v[1];
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

// The blue horse, found on screen by the pixels where its picture changes from
// one row to the next: a horse one row off matches few of them, and the stars
// never draw over it.
struct HorseFinder {
    struct Point {
        int x, y;  // in the picture
        unsigned rgb;
    };
    std::vector<Point> points;
    int px = 100;  // where the picture stands across

    explicit HorseFinder(BITMAP *horse) {
        for (int y = 1; y + 1 < 40 && y + 1 < horse->h; y++)
            for (int x = 0; x < horse->w; x++) {
                const int c = getpixel(horse, x, y), up = getpixel(horse, x, y - 1), down = getpixel(horse, x, y + 1);
                if (c == MASK_COLOR_32 || up == MASK_COLOR_32 || down == MASK_COLOR_32) continue;
                if (rgb_of(c) == rgb_of(up) && rgb_of(c) == rgb_of(down)) continue;
                points.push_back({x, y, rgb_of(c)});
            }
    }

    // The playfield row of the picture's top in [lo, hi] that the screen shows
    // best, when at least 90 % of the points agree; -1000 when none does.
    // A kiwi's touch pushes the horse to the right: when it is not where it
    // was, it is looked for up to 80 pixels further on.
    int find(int lo, int hi) {
        const int at = find_at(px, lo, hi);
        if (at != -1000) return at;
        for (int x = px + 1; x <= px + 80 && x + 162 <= 1920; x++) {
            const int y = find_at(x, lo, hi);
            if (y != -1000) {
                px = x;
                return y;
            }
        }
        return -1000;
    }

    int find_at(int x0, int lo, int hi) const {
        Grab g;
        g.x0 = screen_of(x0, 1920, sw);
        g.w = screen_of(x0 + 162, 1920, sw) - g.x0;
        g.y0 = std::max(0, screen_of(std::max(lo, 0), 1080, sh));
        g.h = std::min(sh, screen_of(hi + 40, 1080, sh)) - g.y0;
        if (g.w <= 0 || g.h <= 0 || !g.read()) return -1000;
        int best = -1000;
        size_t bestScore = 0;
        for (int top = lo; top <= hi; top++) {
            size_t score = 0, seen = 0;
            for (const Point &p : points) {
                const int fy = top + p.y;
                if (fy < 0 || fy >= 1080) continue;
                const int sx = screen_of(x0 + p.x, 1920, sw), sy = screen_of(fy, 1080, sh);
                if (sy < g.y0 || sy >= g.y0 + g.h || sx >= g.x0 + g.w) continue;
                seen++;
                score += g.at(sx, sy) == p.rgb;
            }
            if (seen > points.size() / 2 && score * 10 >= seen * 9 && score > bestScore) best = top, bestScore = score;
        }
        return best;
    }
};

// Collects the screen's update bursts: one burst, one frame.
struct FrameClock {
    Damage damage;
    int eventBase;
    std::vector<double> frames;
    double last = -1;

    void start() {
        int err;
        XDamageQueryExtension(d, &eventBase, &err);
        damage = XDamageCreate(d, root, XDamageReportNonEmpty);
        XSync(d, False);
    }
    // Reads update events for s seconds.
    void run(double s) {
        frames.clear();
        XSync(d, False);
        while (XPending(d)) {  // what came before this run
            XEvent e;
            XNextEvent(d, &e);
        }
        XDamageSubtract(d, damage, None, None);
        last = -1;
        const double end = now() + s;
        while (now() < end) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != eventBase + XDamageNotify) continue;
                const double t = now();
                // Updates closer than 8 ms belong to one frame (frames are 16.7 ms apart,
                // and a frame sent row by row is spread over a few milliseconds).
                if (last < 0 || t - last > 0.008) frames.push_back(t);
                last = t;
                XDamageSubtract(d, damage, None, None);
            }
            XFlush(d);
            sleep_s(0.0002);
        }
    }
    void report(const char *name) const {
        std::vector<double> iv;
        for (size_t i = 1; i < frames.size(); i++) iv.push_back((frames[i] - frames[i - 1]) * 1000);
        size_t doubled = 0;
        for (double v : iv) doubled += v > 1.5 * 16.667;
        const double span = frames.size() > 1 ? frames.back() - frames.front() : 0;
        std::printf("%s_frames_per_second=%.1f\n", name, span > 0 ? double(iv.size()) / span : 0);
        std::printf("%s_interval_median_ms=%.2f\n%s_interval_p99_ms=%.2f\n%s_interval_max_ms=%.2f\n", name,
                    quantile(iv, 0.5), name, quantile(iv, 0.99), name, quantile(iv, 1.0));
        std::printf("%s_double_intervals=%zu of %zu\n", name, doubled, iv.size());
    }
};

void send_key(KeySym k, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
    XFlush(d);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: feel_probe GAME ASSETS_DIR XSERVER_PID [TITLE_S RACE_S TRIALS]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string game = argv[1], dir = argv[2];
    const pid_t xserver = pid_t(std::atoi(argv[3]));
    const double titleS = argc > 4 ? std::atof(argv[4]) : 20, raceS = argc > 5 ? std::atof(argv[5]) : 20;
    const int trials = argc > 6 ? std::atoi(argv[6]) : 40;
    d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "feel_probe: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(d, &ev, &er, &maj, &min) || !XDamageQueryExtension(d, &ev, &er)) {
        std::fprintf(stderr, "feel_probe: the X server lacks XTEST or DAMAGE\n");
        return 1;
    }
    root = DefaultRootWindow(d);
    sw = DisplayWidth(d, DefaultScreen(d));
    sh = DisplayHeight(d, DefaultScreen(d));

    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    BITMAP *logo = load_bitmap((dir + "/sLogo.bmp").c_str(), nullptr);
    BITMAP *horse = load_bitmap((dir + "/sHorse.bmp").c_str(), nullptr);
    if (!logo || !horse) {
        std::fprintf(stderr, "feel_probe: cannot load %s/sLogo.bmp or sHorse.bmp\n", dir.c_str());
        return 1;
    }
    // A few logo pixels that are neither masked nor black, spread over it.
    struct Spot {
        int sx, sy;
        unsigned rgb;
    };
    std::vector<Spot> spots;
    for (int y = 40; y < logo->h && spots.size() < 24; y += 37)
        for (int x = 13; x < logo->w && spots.size() < 24; x += 71) {
            const int c = getpixel(logo, x, y);
            if (c == MASK_COLOR_32 || rgb_of(c) == 0) continue;
            spots.push_back({screen_of(100 + x, 1920, sw), screen_of(80 + y, 1080, sh), rgb_of(c)});
        }

    const double launch = now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        char home[] = "/tmp/feel-home-XXXXXX";
        if (mkdtemp(home)) setenv("HOME", home, 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execl(game.c_str(), game.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    auto finish = [&](int status) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return status;
    };

    // The first frame: most of the logo's spots show its colours.
    double first = -1;
    while (now() - launch < 10) {
        size_t shown = 0;
        for (const Spot &s : spots) {
            XImage *img = XGetImage(d, root, s.sx, s.sy, 1, 1, AllPlanes, ZPixmap);
            if (img) {
                shown += (unsigned(XGetPixel(img, 0, 0)) & 0xFFFFFF) == s.rgb;
                XDestroyImage(img);
            }
        }
        if (shown * 4 >= spots.size() * 3) {
            first = now() - launch;
            break;
        }
        sleep_s(0.0005);
    }
    if (first < 0) {
        std::fprintf(stderr, "feel_probe: no logo on screen within 10 s\n");
        return finish(1);
    }
    std::printf("first_frame_ms=%.0f\n", first * 1000);

    // The intro is 200 ticks; then the title screen.
    sleep_s(3.6);
    FrameClock clock;
    clock.start();
    const long hz = sysconf(_SC_CLK_TCK);
    const long g0 = cpu_ticks(pid), x0 = cpu_ticks(xserver);
    const double t0 = now();
    clock.run(titleS);
    const double t1 = now();
    const long g1 = cpu_ticks(pid), x1 = cpu_ticks(xserver);
    clock.report("title");
    std::printf("title_game_cpu_percent=%.1f\ntitle_xserver_cpu_percent=%.1f\n",
                100.0 * double(g1 - g0) / double(hz) / (t1 - t0), 100.0 * double(x1 - x0) / double(hz) / (t1 - t0));

    send_key(XK_Return, true);
    sleep_s(0.1);
    send_key(XK_Return, false);
    sleep_s(0.5);

    // Key to screen, with the blue horse kept near the top edge, where few
    // kiwis can touch it: down and up by turns, each trial after the horse has
    // come to rest.
    HorseFinder finder(horse);
    std::mt19937 rng(20261218);
    std::vector<double> lat;
    int unsteady = 0, unseen = 0;  // trials with no horse at rest, and with no move seen
    int restarts = 0;
    for (int i = 0; i < trials; i++) {
        int y0 = -1000, stable = 0;
        for (double until = now() + 3; now() < until && stable < 10;) {
            const int y = y0 == -1000 ? finder.find(-5, 500) : finder.find(y0 - 40, y0 + 40);
            stable = y == y0 && y != -1000 ? stable + 1 : 0;
            y0 = y;
            sleep_s(0.01);
        }
        if (stable < 10) {
            // The kiwis push the horse on, and in the end across the line: on
            // the winner screen ENTER starts the next race, and the trial is
            // made again there.
            if (restarts++ < 10) {
                send_key(XK_Return, true);
                sleep_s(0.1);
                send_key(XK_Return, false);
                sleep_s(0.5);
                i--;
            } else {
                unsteady++;
            }
            continue;
        }
        sleep_s(std::uniform_real_distribution<double>(0.0, 0.05)(rng));
        const KeySym k = y0 < 3 || (i % 2 == 0 && y0 < 150) ? XK_s : XK_w;
        const double down = now();
        send_key(k, true);
        double seen = -1;
        while (now() - down < 0.5) {
            const int y = finder.find(y0 - 12, y0 + 12);
            if (y != -1000 && y != y0) {
                seen = now();
                break;
            }
        }
        send_key(k, false);
        if (seen < 0)
            unseen++;
        else
            lat.push_back((seen - down) * 1000);
        sleep_s(0.3);
    }
    std::printf("key_to_screen_median_ms=%.1f\nkey_to_screen_p95_ms=%.1f\nkey_to_screen_max_ms=%.1f\n",
                quantile(lat, 0.5), quantile(lat, 0.95), quantile(lat, 1.0));
    std::printf("key_to_screen_trials=%zu left_out=%d (horse not at rest %d, no move seen in 0.5 s %d), "
                "races started again %d\n",
                lat.size(), unsteady + unseen, unsteady, unseen, std::min(restarts, 10));

    clock.run(raceS);
    clock.report("race");
    if (waitpid(pid, nullptr, WNOHANG) != 0) {
        std::fprintf(stderr, "feel_probe: the game ended before the measurements did\n");
        return 1;
    }
    return finish(0);
}
