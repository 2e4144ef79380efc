#pragma once
#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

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
};

// The ten files, by bare name from the working directory. False after telling
// the player on stderr which file could not be loaded, from which folder, and why.
bool load_assets(cAssets &assets);

// A file's bytes made into what the game uses, after the checks of
// platform/asset_checks.h: NULL with the reason when the file is refused or
// there is no memory for it.
BITMAP *make_picture(const std::vector<uint8_t> &file, std::string &reason);
// The same for the named one of the game's pictures, held to that picture's cap
// (check_picture_cap) before anything is made of it.
BITMAP *make_game_picture(const char *name, const std::vector<uint8_t> &file, std::string &reason);
FONT *make_font(const std::vector<uint8_t> &file, std::string &reason);
SAMPLE *make_sound(const std::vector<uint8_t> &file, std::string &reason);
