// Races a player who steers by the pictures against one who knows the rules,
// each against the computer at a level, headless:
//     build/tools/picture_riders [ASSETS [RACES [WORKERS [LEVEL]]]]
// The picture reader puts its horse's visible middle on the kiwi's visible
// middle (as the kiwi is turned), the rule knower its horse's top edge on the
// kiwi's middle row; both with the beginner's, the average and the good hand
// of tests/support/riders.h. ASSETS is the folder of the pictures (default the
// source's assets/), RACES seeded races on each horse (default 200), WORKERS
// processes (default 6), LEVEL the computer's (default EASY). When the
// pictures show the touch where the rules count it, the reader wins as often.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/computer.h"
#include "replay/evaluation.h"
#include "riders.h"

namespace {

bool shows(BITMAP *b, int x, int y) { return getpixel(b, x, y) != makecol(255, 0, 255); }

// Halfway between the first and the last row that shows anything, measured
// from the top edge of the picture as the game places it.
int middle_row(BITMAP *b, int offset) {
    int first = -1, last = -1;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (shows(b, x, y)) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return first < 0 ? 0 : (first + last) / 2 - offset;
}

bool middles_of(const std::string &dir, cPictureMiddles &m) {
    BITMAP *horse = load_bitmap((dir + "/sHorse.bmp").c_str(), nullptr);
    BITMAP *kiwi = load_bitmap((dir + "/sKiwi.bmp").c_str(), nullptr);
    if (!horse || !kiwi) {
        std::fprintf(stderr, "picture_riders: cannot load %s/sHorse.bmp or %s/sKiwi.bmp\n", dir.c_str(), dir.c_str());
        return false;
    }
    m.horse = middle_row(horse, 0);
    const int pad = 64;
    BITMAP *canvas = create_bitmap(kiwi->w + 2 * pad, kiwi->h + 2 * pad);
    for (int a = 0; a < 256; a++) {
        clear_to_color(canvas, makecol(255, 0, 255));
        rotate_sprite(canvas, kiwi, pad, pad, itofix(a));
        m.kiwi[a] = middle_row(canvas, pad);
    }
    destroy_bitmap(canvas);
    destroy_bitmap(horse);
    destroy_bitmap(kiwi);
    return true;
}

// The rider on either horse, the computer on the other: the rider's share of wins.
double share(const cDriverMaker &rider, int level, int races, int workers) {
    const cEvaluation asBlue = evaluate(races, rider, computer_at(level), workers);
    const cEvaluation asRed = evaluate(races, computer_at(level), rider, workers);
    return 100.0 * (asBlue.wins[0] + asRed.wins[1]) / (asBlue.races + asRed.races);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : KIWI_SOURCE_DIR "/assets";
    const int races = argc > 2 ? std::atoi(argv[2]) : 200;
    const int workers = argc > 3 ? std::atoi(argv[3]) : 6;
    const int level = argc > 4 ? level_from_name(argv[4]) : 0;
    if (argc > 5 || races <= 0 || workers <= 0 || level < 0) {
        std::fprintf(stderr, "usage: picture_riders [ASSETS [RACES [WORKERS [LEVEL]]]]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "picture_riders: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    cPictureMiddles m;
    if (!middles_of(dir, m)) return 1;
    int lo = m.kiwi[0], hi = m.kiwi[0];
    for (int v : m.kiwi) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
    std::printf("horse's visible middle %d rows down; the kiwi's %d to %d over its turns; the rules' middle 79\n",
                m.horse, lo, hi);
    std::printf("| Hand | by the rules | by the pictures | against |\n|---|---|---|---|\n");
    const struct {
        const char *name;
        const cRiderHand *hand;
    } hands[] = {{"beginner", &kBeginnerHand}, {"average", &kAverageHand}, {"good", &kGoodHand}};
    for (const auto &h : hands) {
        const cRiderHand hand = *h.hand;
        const double rules = share([hand](int horse, unsigned seed) { return human_rider(hand, horse, seed); }, level,
                                   races, workers);
        const double pictures = share(
            [hand, m](int horse, unsigned seed) { return picture_rider(hand, m, horse, seed); }, level, races, workers);
        std::printf("| %s | %.1f %% | %.1f %% | %s |\n", h.name, rules, pictures, level_name(level));
        std::fflush(stdout);
    }
    return 0;
}
