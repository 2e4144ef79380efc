#pragma once
#include <allegro.h>

#include "frame/star_sizes.h"

// The ten data files, loaded once at start-up and kept for the whole run.
struct cAssets {
    BITMAP *horse;        // "sHorse.bmp", the blue horse
    BITMAP *horse2;       // "sHorse2.bmp", the red horse
    BITMAP *star;         // "sStar.bmp"
    BITMAP *kiwi;         // "sKiwi.bmp"
    BITMAP *logo;         // "sLogo.bmp"
    FONT *font;           // "sFont.pcx"
    SAMPLE *intro;        // "sndIntro.wav"
    SAMPLE *titleMusic;   // "sndTitleMusic.wav"
    SAMPLE *kiwiSound;    // "sndKiwi.wav"
    SAMPLE *winSound;     // "sndWin.wav"
    BITMAP *prompt;       // the title's prompt, drawn once from the font
    cStarSizes starSizes; // the star at every size, made once from "sStar.bmp"
};

// The ten files, by bare name from the working directory. False after telling
// the player on stderr which file could not be loaded, and why.
bool load_assets(cAssets &assets);
