#include "frame/how_to_play.h"

#include <algorithm>
#include <cstdio>

#include "frame/menu.h"
#include "frame/scene.h"
#include "game/cHorseKiwiCol.h"
#include "game/playfield.h"
#include "platform/settings.h"

namespace {

// The rules' own touch test between one horse and one kiwi.
bool rule_touches(const cPlayer &horse, const cKiwi &kiwi) {
    cHorseKiwiCol race{};
    for (cKiwi &k : race.kiwis) k = {1 << 20, 1 << 20, 0, false};
    race.kiwis[0] = kiwi;
    race.players[0] = horse;
    race.players[1] = {-(1 << 20), -(1 << 20), 0, 0, 0};
    return takes_kiwi(race, 0);
}

// A little race of one horse that only kiwis move: where it stands, its kiwis
// in flight, and the ticks since its last touch.
struct cTouchRun {
    cPlayer horse;
    cKiwi kiwis[4];
    bool flying[4] = {};
    int touchAge = kTouchShowTicks;
};

// The race after `tick` ticks: a kiwi sent in from the right edge at each of
// the ticks given, the touches tested first as the race tests them.
cTouchRun run_touches(int horseY, int kiwiY, const int (&sent)[4], int tick) {
    cTouchRun r;
    r.horse = {kHowToHorseX, horseY, 0, 0, 110};
    for (int t = 0; t <= tick; t++) {
        for (int i = 0; i < 4; i++)
            if (t == sent[i]) {
                r.kiwis[i] = {kPlayfieldWidth, kiwiY, itofix(37 * i + 20), false};
                r.flying[i] = true;
            }
        bool touched = false;
        for (int i = 0; i < 4; i++)
            if (r.flying[i] && rule_touches(r.horse, r.kiwis[i])) {
                r.horse.xSpeed += 5;
                r.horse.maxYSpeed -= 1;
                r.flying[i] = false;
                touched = true;
            }
        r.touchAge = touched ? 0 : std::min(r.touchAge + 1, kTouchShowTicks);
        r.horse.run();
        for (int i = 0; i < 4; i++) {
            if (!r.flying[i]) continue;
            r.kiwis[i].angle += itofix(1);
            r.kiwis[i].x -= 24;
            if (r.kiwis[i].x < -200) r.flying[i] = false;
        }
    }
    return r;
}

// Which steering key is held at a tick of the steering loop: +1 down, -1 up, 0 none.
int held_at(int t) {
    if (t < kHowToKeyTicks) return 1;
    if (t >= kHowToSteerLoop / 2 && t < kHowToSteerLoop / 2 + kHowToKeyTicks) return -1;
    return 0;
}

// A horse steered by the rules' own run, the keys as held_at has them, from
// a height of its own well inside the rules' bounds; gives how far down it is.
int steered(int maxYSpeed, int tick) {
    cPlayer p = {0, 100, 0, 0, maxYSpeed};
    for (int t = 0; t <= tick; t++) {
        p.ySpeed += 2 * held_at(t);
        p.run();
    }
    return p.y - 100;
}

void add_touch_run(cScene &scene, const cTouchRun &r, BITMAP *horse, const cFrameAssets &a) {
    scene.add_sprite(horse, r.horse.x, r.horse.y);
    for (int i = 0; i < 4; i++)
        if (r.flying[i]) scene.add_turned(a.kiwi, r.kiwis[i].x, r.kiwis[i].y, r.kiwis[i].angle);
    if (r.touchAge < kTouchShowTicks)
        scene.add_sprite(a.bursts.frames[r.touchAge], burst_x(r.horse), burst_y(r.horse));
}

}  // namespace

void add_how_to_play(cScene &scene, const cHowToPlay &show, const cFrameAssets &a, const cSettings &keys) {
    FONT *font = a.font;
    const int white = makecol(255, 255, 255), grey = makecol(170, 170, 190), gold = makecol(255, 220, 90);
    scene.add_text(font, kMenuHeadingX, 40, gold, "HOW TO PLAY");
    static const char *const back = "BACKSPACE: BACK   ESC: QUIT";
    scene.add_text(font, kPlayfieldWidth - kMenuHeadingX - text_length(font, back), 40, grey, back);

    const int touchTick = show.tick % kHowToTouchLoop;
    scene.add_text(font, kMenuHeadingX, 120, white, "A KIWI THAT MEETS ITS BACK FROM ABOVE PUSHES IT ON");
    const int fourKiwis[4] = {0, 50, 100, 150};
    add_touch_run(scene, run_touches(kHowToAboveY, kHowToAboveKiwiY, fourKiwis, touchTick), a.horse, a);

    scene.add_text(font, kMenuHeadingX, 370, white, "ONE THAT PASSES BELOW IT DOES NOTHING");
    const int twoKiwis[4] = {0, 150, -1, -1};
    // The kiwi's picture starts below the horse's top edge (no touch), its
    // ball some rows lower still, clear of the horse and of the next line.
    const int belowKiwiY = kHowToBelowY + a.horse2->h - 8;
    add_touch_run(scene, run_touches(kHowToBelowY, belowKiwiY, twoKiwis, touchTick), a.horse2, a);

    const int steerTick = show.tick % kHowToSteerLoop;
    scene.add_text(font, kMenuHeadingX, 680, white, "EACH KIWI TAKEN MAKES IT HEAVIER TO STEER");
    const int key = held_at(steerTick);
    // The key both hold, under the new horse's name: the blue horse's, as the settings have it.
    if (key) {
        std::snprintf(scene.howTo[2], sizeof scene.howTo[2], "%s HELD", key_name(keys.keys[0][key > 0 ? 1 : 0]));
        scene.add_text(font, kHowToNewX + a.horse->w + 30, kHowToSteerY + 2 * text_height(font), gold,
                       scene.howTo[2]);
    }
    scene.add_sprite(a.horse, kHowToNewX, kHowToSteerY + steered(110, steerTick));
    scene.add_sprite(a.horse, kHowToHeavyX, kHowToSteerY + steered(kHowToHeavyMaxYSpeed, steerTick));
    scene.add_text(font, kHowToNewX + a.horse->w + 30, kHowToSteerY, grey, "A NEW HORSE");
    scene.add_text(font, kHowToHeavyX + a.horse->w + 30, kHowToSteerY, grey, "AFTER 106 KIWIS");

    // The keys in force, each horse's on its own line in its own shade.
    std::snprintf(scene.howTo[0], sizeof scene.howTo[0], "BLUE HORSE  %s / %s", key_name(keys.keys[0][0]),
                  key_name(keys.keys[0][1]));
    std::snprintf(scene.howTo[1], sizeof scene.howTo[1], "RED HORSE  %s / %s", key_name(keys.keys[1][0]),
                  key_name(keys.keys[1][1]));
    const int keysY = kPlayfieldHeight - 2 * text_height(font) - 24;
    scene.add_text(font, kMenuHeadingX, keysY, legend_colour(0), scene.howTo[0]);
    scene.add_text(font, kMenuHeadingX, keysY + text_height(font) + 8, legend_colour(1), scene.howTo[1]);
}
