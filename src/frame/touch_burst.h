#pragma once
// The burst a touch shows at the horse that took the kiwi: a ring of rays
// that opens and dims over the ticks the state shows a touch, one picture a
// tick, made once. Where it stands follows the touch rule, not the pictures:
// centred across the rule's 162 columns, on the horse's top edge, where a
// kiwi meets it.
#include <allegro.h>

#include "game/cPlayer.h"
#include "game/game_state.h"

constexpr int kBurstSize = 176;  // each picture's width and height
constexpr int kTouchSpan = 162;  // the touch rule's columns from a horse's left edge

struct cTouchBursts {
    BITMAP *frames[kTouchShowTicks] = {};
    // False when there is no memory for them.
    bool make();
};

// Where the burst of a touch this many ticks ago stands over this horse:
// the picture's top-left.
inline int burst_x(const cPlayer &horse) { return horse.x + kTouchSpan / 2 - kBurstSize / 2; }
inline int burst_y(const cPlayer &horse) { return horse.y - kBurstSize / 2; }
