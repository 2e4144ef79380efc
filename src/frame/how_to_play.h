#pragma once
// The how-to-play screen, opened with I on the title: three small races that
// run on their own, played by the rules' own touch test and horse, over the
// stars in place of the logo. A kiwi that meets a horse's back from above
// pushes it forward with a burst; one that passes below does nothing; a horse
// that has taken many kiwis moves less for the same key held than a new one.
// Under them the keys in force.
#include "frame/frame_assets.h"

struct cScene;
struct cSettings;

// How long each little race runs before it starts again, in ticks.
constexpr int kHowToTouchLoop = 300;  // four kiwis at the first horse, one under the second
constexpr int kHowToSteerLoop = 160;  // the down key held, let go, the up key held, let go

// The first race: four kiwis, one every 50 ticks, flying at rows that hold
// the horse's top edge; the second: two kiwis that pass just under the horse.
constexpr int kHowToHorseX = 200;
constexpr int kHowToAboveY = 270, kHowToAboveKiwiY = 176;  // the kiwi's rows hold the horse's top edge; its ball clears the next line
constexpr int kHowToBelowY = 430;                          // its kiwis fly just under the horse's picture
// The third: the new horse and the one after many kiwis, side by side, the
// same key held for both.
constexpr int kHowToSteerY = 750, kHowToNewX = 200, kHowToHeavyX = 1000;
constexpr int kHowToHeavyMaxYSpeed = 4;  // 110 less one for each of 106 kiwis
constexpr int kHowToKeyTicks = 10;       // how long each key is held

// What the screen shows: the ticks since it opened.
struct cHowToPlay {
    int tick = 0;
};

// The screen's items into the scene, at its tick, with the keys in force.
void add_how_to_play(cScene &scene, const cHowToPlay &show, const cFrameAssets &a, const cSettings &keys);
