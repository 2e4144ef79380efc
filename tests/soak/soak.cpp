// Soak: the whole game's logic -- title, race and the 1000 stars -- run headless for a
// million ticks of random W, S, Up, Down and Enter, with every field checked after
// every tick and a full frame drawn with the real assets every 1000th tick. Built with
// the sanitizers it also proves the drawing stays inside its bitmaps and no integer
// overflows.
//
//   soak <assets folder> [ticks]
//
// The keys come from a fixed-seed generator of our own, so a failure names a tick
// that the same run reproduces.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/cStar.h"
#include "game/cHorseKiwiCol.h"
#include "game/cTitle.h"
#include "app/main_loop.h"
#include "frame/frame_assets.h"
#include "platform/startup.h"

namespace {

// splitmix64: small, fast and the same on every platform, unlike rand(), which
// the game itself draws on and must not be disturbed.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }
};

// A key is held or released for a random stretch, as a player would, rather than
// flickering every tick: holds are what push the vertical speeds to their bounds.
struct RandomKey {
    int code;
    int downPercent;  // chance that a new stretch holds the key
    int longest;      // longest stretch in ticks
    int left;
};

RandomKey keys[] = {
    {KEY_W, 50, 40, 0},
    {KEY_S, 50, 40, 0},
    {KEY_UP, 50, 40, 0},
    {KEY_DOWN, 50, 40, 0},
    // Enter mostly released, so winner screens last a while before the restart.
    {KEY_ENTER, 10, 400, 0},
};

void press_random_keys(Rng &rng) {
    for (RandomKey &k : keys) {
        if (k.left-- > 0) continue;
        key[k.code] = rng.below(100) < k.downPercent ? 1 : 0;
        k.left = rng.below(k.longest);
    }
}

long tick_now;  // for the failure message

[[noreturn]] void fail(const char *what, long value, long low, long high) {
    std::fprintf(stderr, "soak: tick %ld: %s = %ld, outside %ld..%ld\n", tick_now, what, value,
                 low, high);
    std::exit(1);
}

void within(const char *what, long value, long low, long high) {
    if (value < low || value > high) fail(what, value, low, high);
}

// The same for a field of one of many objects, named only when it fails.
void within(const char *kind, int index, const char *field, long value, long low, long high) {
    if (value >= low && value <= high) return;
    char what[64];
    std::snprintf(what, sizeof what, "%s %d %s", kind, index, field);
    fail(what, value, low, high);
}

// Bounds that follow from the rules, checked after every tick.
//
// Stars: a star moves left by its speed and respawns at 1920 once it is left of -64,
// so after a tick it lies in -64..1920; speeds are always 4..31; y is 0..1078 at
// creation and 1..1079 at respawn.
// Only the checking pass goes unsanitized (the stars are read in bounds by
// construction): with a check on every member read it cost more than the stars'
// own run, which stays instrumented like all the game's code.
__attribute__((no_sanitize("address", "undefined"))) void check_stars(const cStar *stars) {
    // One cheap pass over the thousand stars; the message is worked out only on a fault.
    bool sound = true;
    for (int i = 0; i < 1000; i++) {
        const cStar &s = stars[i];
        sound &= s.speed >= 4 && s.speed <= 31 && s.x >= -64 && s.x <= 1920 && s.y >= 0 &&
                 s.y <= 1079;
    }
    if (sound) return;
    for (int i = 0; i < 1000; i++) {
        within("star", i, "speed", stars[i].speed, 4, 31);
        within("star", i, "x", stars[i].x, -64, 1920);
        within("star", i, "y", stars[i].y, 0, 1079);
    }
}

// Kiwis: a touched kiwi respawns at 1921..3839, a missed one at 1920, and each flies
// 24 a tick, respawning once it is left of -128: so x stays in -152..3815 (3839 only
// before the first race tick). From a respawn at 3815 a kiwi needs 166 ticks to
// respawn again, so its angle, reset to 1..254 units, grows to at most 420 units.
void check_kiwis(const cHorseKiwiCol &race, bool raced) {
    for (int i = 0; i < 8; i++) {
        const cKiwi &k = race.kiwis[i];
        within("kiwi", i, "y", k.y, 1, 1079);
        within("kiwi", i, "x", k.x, raced ? -152 : 1921, raced ? 3815 : 3839);
        within("kiwi", i, "angle fraction", k.angle & 0xFFFF, 0, 0);
        within("kiwi", i, "angle units", k.angle >> 16, raced ? 2 : 1, 420);
        // A touch is always answered by a respawn in the same tick.
        within("kiwi", i, "hit", k.hit, 0, 0);
    }
}

// Horses. A horse can take at most 8 kiwis a tick. Once maxYSpeed is below -2 the
// horse is forced down at -maxYSpeed - 1 a tick and comes to rest with its top at
// 919 - maxYSpeed; below -318 that is 1238 or lower, out of reach of every kiwi (a
// touch needs the horse's top above kiwi y + 159 <= 1238), so maxYSpeed never falls
// below -318 - 8.
constexpr long lowestMaxYSpeed = -326;
// The vertical speed never exceeds the size of the bound it was clamped to, and a
// restart resets the bound but leaves the speed, so 326 covers every case.
constexpr long fastestYSpeed = 326;

struct HorseBefore {
    int32_t xSpeed, maxYSpeed;
};

void check_horses(const cHorseKiwiCol &race, const HorseBefore before[2], long stats[4]) {
    // A restart is the only way a horse ends a tick at y -160 (blue's start): the
    // vertical speed is never that fast upwards with a bound of at most 110.
    const bool restarted = race.players[0].y == -160;
    if (restarted) {
        within("restart: blue x", race.players[0].x, 100, 100);
        within("restart: red x", race.players[1].x, 100, 100);
        within("restart: red y", race.players[1].y, 1080, 1080);
        within("restart: blue maxYSpeed", race.players[0].maxYSpeed, 110, 110);
        within("restart: red maxYSpeed", race.players[1].maxYSpeed, 110, 110);
        within("restart: win flags", race.blueWins + race.redWins, 0, 0);
        stats[0]++;
    }
    for (int i = 0; i < 2; i++) {
        const cPlayer &p = race.players[i];
        within("horse", i, "maxYSpeed", p.maxYSpeed, lowestMaxYSpeed, 110);
        within("horse", i, "ySpeed", p.ySpeed, -fastestYSpeed, fastestYSpeed);
        // Friction takes 1 off and kiwis only add, so xSpeed never goes below 0; its
        // growth is checked exactly below.
        within("horse", i, "xSpeed", p.xSpeed, 0, INT32_MAX);
        // A horse is at worst parked at -960 and then only moves forward; past 1920
        // it is pinned back to 960 before it runs, so it ends the tick at most one
        // move (its speed before friction) beyond 1920.
        within("horse", i, "x", p.x, -960, 1921L + p.xSpeed);
        // Bounced into 0..921 before it moves, then moved by its vertical speed.
        if (!restarted)
            within("horse", i, "y", p.y, -fastestYSpeed, 921 + fastestYSpeed);
        if (!restarted) {
            // Every kiwi taken shows once in each: +5 forward, -1 on the bound.
            const long taken = long(before[i].maxYSpeed) - p.maxYSpeed;
            within("horse", i, "kiwis taken this tick", taken, 0, 8);
            const long boosted = before[i].xSpeed + 5 * taken;
            const long expected = boosted > 0 ? boosted - 1 : 0;
            within("horse", i, "xSpeed after friction", p.xSpeed, expected, expected);
            stats[1] += taken;
        }
        if (p.xSpeed > stats[2]) stats[2] = p.xSpeed;
        if (p.maxYSpeed < stats[3]) stats[3] = p.maxYSpeed;
    }
}

BITMAP *must_create(int w, int h) {
    BITMAP *b = create_bitmap(w, h);
    if (!b) {
        std::fprintf(stderr, "soak: cannot make a %dx%d bitmap\n", w, h);
        std::exit(1);
    }
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: soak <assets folder> [ticks]\n");
        return 2;
    }
    const long ticks = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1000000;
    if (ticks <= 0) {
        std::fprintf(stderr, "soak: ticks must be a positive number, not '%s'\n", argv[2]);
        return 2;
    }
    // No timer: it cannot be installed headless, and the soak drives the ticks itself.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "soak: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    // The game opens its files by bare name, so load them the same way, with the
    // game's own loader.
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "soak: cannot enter the assets folder %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    cFrameAssets assets;
    if (!load_frame_assets(assets)) return 1;  // it has named the file

    BITMAP *buffer = must_create(1920, 1080);
    // The screen sizes the playfield is stretched to, one after another.
    const int sizes[][2] = {{1920, 1080}, {1280, 720}, {1366, 768}, {2560, 1440}, {800, 600}};
    BITMAP *screens[5];
    for (int i = 0; i < 5; i++) screens[i] = must_create(sizes[i][0], sizes[i][1]);

    static cGameState state;
    state.create();
    cHorseKiwiCol &race = state.race;
    const cStar *stars = state.stars;
    const cTitle &title = state.title;
    cGame game = {&state, buffer, &assets, 1920, 1080};
    cShown shown[5];  // what each screen shows

    Rng rng = {20240611};
    long stats[4] = {0, 0, 0, 110};  // restarts, kiwis taken, fastest xSpeed, lowest maxYSpeed
    long wins = 0, raceTicks = 0;
    bool wonBefore = false;
    tick_now = 0;
    check_stars(stars);
    check_kiwis(race, false);

    const auto start = std::chrono::steady_clock::now();
    for (long t = 1; t <= ticks; t++) {
        tick_now = t;
        press_random_keys(rng);
        const bool wasPlaying = title.playing;
        HorseBefore before[2];
        for (int i = 0; i < 2; i++)
            before[i] = {race.players[i].xSpeed, race.players[i].maxYSpeed};

        run_tick(game);

        within("title introTicks", title.introTicks, 0, 200);
        if (wasPlaying && !title.playing) fail("title playing went back to", 0, 1, 1);
        check_stars(stars);
        if (title.playing) {
            raceTicks++;
            check_kiwis(race, true);
            check_horses(race, before, stats);
            const bool won = race.blueWins || race.redWins;
            if (won && !wonBefore) wins++;
            wonBefore = won;
        }
        // A frame every 1000th tick, onto the screens in turn.
        if (t % 1000 == 0) {
            const int n = int(t / 1000) % 5;
            make_frame({&state, buffer, &assets, sizes[n][0], sizes[n][1]}, shown[n], screens[n]);
            // The present clears what the frame drew on; no pixel may be left behind.
            if (t % 10000 == 0)
                for (int y = 0; y < 1080; y++)
                    for (int x = 0; x < 1920; x++)
                        if (reinterpret_cast<const uint32_t *>(buffer->line[y])[x] != 0)
                            fail("cleared frame pixel x", x, 0, 0);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %ld ticks (%ld racing) in %.1f s: %ld wins, %ld restarts, %ld kiwis taken, "
                "fastest xSpeed %ld, lowest maxYSpeed %ld\n",
                ticks, raceTicks, seconds, wins, stats[0], stats[1], stats[2], stats[3]);
    std::fflush(stdout);
    return 0;
}
