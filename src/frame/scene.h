#pragma once
// One list of what a frame draws: every star, horse, kiwi, line of text and
// still picture of the present state, in drawing order, each with its picture
// and the playfield pixels it can write. The same list draws the frame and
// marks where it changed, so no footprint is worked out apart from its drawing.
#include <allegro.h>

#include <vector>

#include "game/game_state.h"
#include "frame/frame_assets.h"

class Damage;
struct cHowToPlay;
struct cMenu;
struct cSettings;

// What the app puts over the rules' picture: a screen of its own with its menu
// (drawn over the stars in place of the logo, the prompt and the legend), the
// keys in force for the title's legend, and the pause.
struct cScreenOverlay {
    const cMenu *menu = nullptr;
    const cHowToPlay *howTo = nullptr;  // the how-to-play screen, over the stars in place of the title's
    const cSettings *keys = nullptr;  // the legend's keys; none: the defaults
    bool paused = false;  // the player's pause, with its keys
    bool held = false;    // a replay held still
    // A few lines of figures in the top-right corner (the network link's),
    // under the watchers' count, over the race but no part of it.
    const char *const *corner = nullptr;
    int cornerLines = 0;
    const char *notice[2] = {};  // up to two lines across the middle, over everything (a frozen race)
    // One player against the computer: the horse the computer rides (or will
    // with ENTER), -1 none; its level; whether the race has just started (the
    // labels "YOU" and "COMPUTER: NORMAL", or "BLUE" and "RED", by the
    // horses); whether the winner's screen offers the next level.
    int computerHorse = -1;
    int computerLevel = 0;
    bool raceStart = false;
    int ownHorse = -1;       // in a network race, this player's horse: "YOU" and "OTHER PLAYER" by the horses
    bool raceScore = false;  // the score in its corner while a race runs (against the computer, a match to N)
    bool offerNextLevel = false;
    const char *watching = nullptr;  // how many watch the match, in the top-right corner
    const char *way = nullptr;       // which way a network race goes (the relay), under it
    int firstTo = 0;  // the match's length, the wins that take it (0 endless): its end is told
    bool wayBack = false;  // the winner's screen names BACKSPACE's way back to the title (a game at this machine)
    bool muted = false;              // M has the sound off: a word in the bottom-right corner
};
constexpr int kCornerX = 16, kCornerY = 16;  // the corner lines' margins from the playfield's edges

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

// The title's lines on the controls, drawn below the logo and over the
// prompt, as one block with it: the last line stands one step above the
// prompt, the lines closer together when there are more than fit between.
constexpr int kLegendLines = 8;
constexpr int kLegendTop = 270, kLegendStep = 66;
constexpr int kLegendWidth = 1860;  // the widest a line of the game's own keys grows
int legend_y(int line, int lines);

struct cScene {
    std::vector<cSceneItem> items;  // in drawing order
    char score[32] = {};            // the score's line, which its text item points at
    char legend[kLegendLines][96] = {};  // the title's legend, which its text items point at
    char labels[2][32] = {};             // the horses' labels at a race's start, likewise
    char offer[64] = {};                 // the winner's screen's offer of the next level
    char match[48] = {};                 // the winner's screen's word that the match is taken
    char howTo[4][96] = {};              // the how-to-play screen's lines of keys

    void add_star(const cStar &star, const cStarSizes &sizes);
    void add_sprite(BITMAP *picture, int x, int y);
    void add_turned(BITMAP *picture, int x, int y, fixed angle);
    void add_text(FONT *font, int x, int y, int colour, const char *text);
    void add_still(cStillPicture still, BITMAP *picture, int x, int y);
};

// The frame of the present state: the stars, the race once it has started
// (horses, kiwis over them, the winner's lines and, given the races won, the
// session's score between them), the logo, the prompt, and what the overlay
// puts over them.
void build_scene(const cGameState &state, const cFrameAssets &assets, cScene &scene, const int *wins = nullptr,
                 const cScreenOverlay *overlay = nullptr);

// The title's legend from the keys in force, line by line into the scene's
// storage; gives the number of lines. Each horse's keys, how to start, then
// the game's own keys (a table in scene.cpp), as many to a line as fit in
// the font. With the computer on a horse, that horse's line says so and the
// other's that it is the player's.
int legend_lines(const cSettings &keys, FONT *font, char (&lines)[kLegendLines][96], int computerHorse = -1,
                 int computerLevel = 0);

// Where the score line, the labels and the offer of the next level stand.
constexpr int kOfferX = 100, kOfferY = 640;
constexpr int kWayBackX = 100, kWayBackY = 572;  // under the rules' "PRESS ENTER TO CONTINUE"
extern const char *const kWayBackText;

// The colours of our own lines under the winner's words (the score, the match's
// lines, the offer of the next level): the rules' pure blue is dark on black, so
// these stay light, at least 4.5:1 against black.
struct cInk {
    int r, g, b;
};
constexpr cInk kScoreInk = {255, 255, 255};
constexpr cInk kOfferInk = {255, 220, 90};
constexpr cInk kWayBackInk = {170, 170, 185};
inline int ink(cInk c) { return makecol(c.r, c.g, c.b); }
constexpr int kLabelGap = 14;  // between a horse and its label
constexpr int kLabelTicks = 180;  // how long the labels stay after a race starts: 3 s

// The score as its line says it: "YOU 1  COMPUTER 2" against the computer,
// "BLUE 1  RED 2" for two players.
void score_text(const int *wins, int computerHorse, char (&line)[32]);
// Where the score stands while a race runs: the bottom-right corner.
cBox score_corner_box(FONT *font, const char *line);

// Where the horses' labels go (boxes of the given widths and height): each
// beside its horse, or failing that above or below it, apart from both
// horses' pictures and from each other, inside the playfield.
void label_places(const cBox (&horses)[2], const int (&widths)[2], int height, cBox (&places)[2]);
int legend_colour(int line);

// The words drawn over a paused race, and over a replay held still; the one
// in the corner while the sound is off.
extern const char *const kPausedText;
extern const char *const kHeldText;
extern const char *const kMutedText;

// Draws the item with the library, cut by dest's clip rectangle: the very
// pixels the game's own draw methods give.
void draw_item(BITMAP *dest, const cSceneItem &item);
