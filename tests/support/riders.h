#pragma once
// Scripted riders to measure the computer player against. They are written
// apart from the computer and share none of its code: they read the race as a
// player sees it and set their horse's keys, each with a hand and eyes of its
// own. A planted fault in the computer shows against them, where it would
// hide against a yardstick built from the computer's own choices.
#include "replay/evaluation.h"

// A player at the keys: how late it sees (ticks, drawn anew for every kiwi it
// goes for), how often it goes for some other kiwi than the one it should, how
// far off its eye puts the kiwi's height, and how long its finger stays on a key.
struct cRiderHand {
    int reactionMin, reactionMax;  // ticks, inclusive
    int wrongPercent;
    int aimSpread;  // pixels either way
    int holdTicks;  // a key once down stays down at least this long
};

// 250-350 ms late, a quarter of the picks wrong, ±45 px, keys held 100 ms or more.
extern const cRiderHand kBeginnerHand;
// 200-350 ms, one pick in ten wrong, ±25 px, keys held 67 ms or more.
extern const cRiderHand kAverageHand;
// 183-250 ms, 3 % wrong, ±12 px, keys held 50 ms or more.
extern const cRiderHand kGoodHand;

// A rider with that hand, its chances drawn from the race's seed.
cDriver human_rider(const cRiderHand &hand, int horse, unsigned seed);
cDriver beginner_rider(int horse, unsigned seed);
cDriver average_rider(int horse, unsigned seed);
cDriver good_rider(int horse, unsigned seed);

// Where a player sees the middles of the pictures: the rows below the
// picture's top edge halfway down what shows of the horse, and of the kiwi at
// each of its 256 turns.
struct cPictureMiddles {
    int horse;
    int kiwi[256];
};

// A player with that hand who reads the pictures, not the rules: it steers its
// horse's visible middle onto the kiwi's, as the kiwi is turned when seen.
cDriver picture_rider(const cRiderHand &hand, const cPictureMiddles &middles, int horse, unsigned seed);

// No reaction time and an exact eye: on every tick it goes for the kiwi it
// can be under first, predicting its own motion, and brakes so as to stand
// still in the kiwi's rows when it arrives.
cDriver greedy_rider(int horse, unsigned seed);
