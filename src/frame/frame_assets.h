#pragma once
// What a frame draws with: the ten files, and the pictures the frame makes
// from them once (the title's prompt from the font, the star at every size, a
// touch's burst).
#include <allegro.h>

#include "frame/star_sizes.h"
#include "frame/touch_burst.h"
#include "platform/assets.h"

struct cFrameAssets : cAssets {
    BITMAP *prompt = nullptr;  // the title's prompt, drawn once from the font
    cStarSizes starSizes;      // the star at every size, made once from "sStar.bmp"
    cTouchBursts bursts;       // a touch's burst at each of its ticks, drawn once
};

// The ten files (load_assets), then the pictures made from them. False after
// telling the player on stderr what went wrong.
bool load_frame_assets(cFrameAssets &assets);
