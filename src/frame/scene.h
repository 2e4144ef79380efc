#pragma once
// One list of what a frame draws: every star, horse, kiwi, line of text and
// still picture of the present state, in drawing order, each with its picture
// and the playfield pixels it can write. The same list draws the frame and
// marks where it changed, so no footprint is worked out apart from its drawing.
#include <allegro.h>

#include <vector>

#include "game/game_state.h"
#include "platform/assets.h"

class Damage;

// A rectangle of playfield pixels; it may reach past the playfield's edges.
struct cBox {
    int x, y, w, h;
};

// The pixels rotate_sprite(dest, picture, x, y, angle) can write: the rows and
// columns whose centres the turned picture covers.
cBox turned_box(BITMAP *picture, int x, int y, fixed angle);

// The pixels textprintf_ex(dest, font, x, y, colour, -1, "%s", text) can write.
cBox text_box(FONT *font, int x, int y, const char *text);

// The pictures that stand still on the playfield while they are shown.
enum cStillPicture { kLogoStill, kPromptStill, kStillCount };

struct cSceneItem {
    enum class Kind { Star, Sprite, Turned, Text, Still };
    Kind kind;
    int x, y;  // where it is drawn: the picture's (or the line's) top-left
    cBox box;  // every pixel it can write
    BITMAP *picture = nullptr;             // sprite, turned, still
    fixed angle = 0;                       // turned
    int size = 0;                          // star: its size, from...
    const cStarSizes *starSizes = nullptr; // ...its pictures made once
    FONT *font = nullptr;                  // text
    const char *text = nullptr;
    int colour = 0;
    cStillPicture still = kLogoStill;      // still: which one...
    const Damage *cells = nullptr;         // ...and the cells to draw it in; all of it when null
};

struct cScene {
    std::vector<cSceneItem> items;  // in drawing order
    char score[32] = {};            // the score's line, which its text item points at

    void add_star(const cStar &star, const cStarSizes &sizes);
    void add_sprite(BITMAP *picture, int x, int y);
    void add_turned(BITMAP *picture, int x, int y, fixed angle);
    void add_text(FONT *font, int x, int y, int colour, const char *text);
    void add_still(cStillPicture still, BITMAP *picture, int x, int y);
};

// The frame of the present state: the stars, the race once it has started
// (horses, kiwis over them, the winner's lines and, given the races won, the
// session's score between them), the logo, the prompt.
void build_scene(const cGameState &state, const cAssets &assets, cScene &scene, const int *wins = nullptr);

// Draws the item with the library, cut by dest's clip rectangle: the very
// pixels the game's own draw methods give.
void draw_item(BITMAP *dest, const cSceneItem &item);
