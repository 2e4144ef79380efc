#include "frame/scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "frame/damage.h"
#include "frame/how_to_play.h"
#include "frame/menu.h"
#include "game/computer.h"
#include "game/match.h"
#include "game/playfield.h"
#include "platform/settings.h"
#include "platform/turned_corners.h"

const char *const kPausedText = "P GO ON   BACKSPACE TITLE";
const char *const kHeldText = "PAUSED";
const char *const kWayBackText = "BACKSPACE TITLE";
const char *const kMutedText = "MUTED";

// Cuts the turned outline row by row and joins the covered spans. The box is not clipped to the
// playfield, so its coordinates can be negative.
cBox turned_box(BITMAP *picture, int x, int y, fixed angle) {
    // The corners exactly as rotate_sprite works them out (about the picture's
    // centre, unscaled, unflipped), in 16.16 fixed point.
    fixed xs[4], ys[4];
    turned_corners(picture->w, picture->h, x, y, angle, xs, ys);
    // A pixel is written where the parallelogram covers its centre: the rows
    // whose centres lie between its top and bottom corners, and along each
    // row the columns whose centres lie between its two edges. The library
    // steps each edge down row by row in 16.16 fixed point, each step rounded,
    // which can carry an edge past the exact line by a unit a row: over a
    // picture's few hundred rows under 1/256 of a pixel, which the box takes in.
    const double hair = 1.0 / 256;
    const fixed top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
    int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
    // Adding half and shifting finds the first row whose centre is inside: a top of 10.25 gives
    // row 10 (centre 10.5), 10.75 gives 11. A bottom of 20.25 gives 20, which the loop leaves out.
    for (int row = (top + 0x8000) >> 16; row < (bottom + 0x8000) >> 16; row++) {
        const double yc = row + 0.5;
        // Inside out at first, so a row that no edge crosses is skipped below.
        double left = HUGE_VAL, right = -HUGE_VAL;
        for (int i = 0; i < 4; i++) {
            const double ax = xs[i] / 65536.0, ay = ys[i] / 65536.0;
            const double bx = xs[(i + 1) % 4] / 65536.0, by = ys[(i + 1) % 4] / 65536.0;
            // Edges wholly above or below the centre line do not count, and a level edge would
            // divide by zero.
            if ((yc < ay && yc < by) || (yc > ay && yc > by) || ay == by) continue;
            const double xc = ax + (bx - ax) * (yc - ay) / (by - ay);
            left = std::min(left, xc);
            right = std::max(right, xc);
        }
        if (left > right) continue;
        // A left of 5.502 gives column 5, where the bare value would give 6. floor, unlike a plain
        // cast, also rounds down for negative columns.
        const int first = int(std::floor(left - hair + 0.5)), last = int(std::floor(right + hair - 0.5));
        if (first > last) continue;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last + 1);
        y0 = std::min(y0, row);
        y1 = row + 1;
    }
    // No pixel centre was covered and the limits still hold their starting values, so the box is
    // empty.
    if (x0 >= x1) return {x, y, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

cBox text_box(FONT *font, int x, int y, const char *text) {
    return {x, y, text_length(font, text), text_height(font)};
}

// The speed is the size too: a star of speed 3 gets a 3 x 3 box. sizes is kept by address.
void cScene::add_star(const cStar &star, const cStarSizes &sizes) {
    cSceneItem item{cSceneItem::Kind::Star, star.x, star.y, {star.x, star.y, star.speed, star.speed}};
    item.size = star.speed;
    item.starSizes = &sizes;
    items.push_back(item);
}

void cScene::add_sprite(BITMAP *picture, int x, int y) {
    cSceneItem item{cSceneItem::Kind::Sprite, x, y, {x, y, picture->w, picture->h}};
    item.picture = picture;
    items.push_back(item);
}

// x and y stay those of the unturned picture, as rotate_sprite expects; only the box follows the
// turn.
void cScene::add_turned(BITMAP *picture, int x, int y, fixed angle) {
    cSceneItem item{cSceneItem::Kind::Turned, x, y, turned_box(picture, x, y, angle)};
    item.picture = picture;
    item.angle = angle;
    items.push_back(item);
}

// Only the pointer to text is kept, so a temporary string would be gone when draw_item reads it.
void cScene::add_text(FONT *font, int x, int y, int colour, const char *text) {
    cSceneItem item{cSceneItem::Kind::Text, x, y, text_box(font, x, y, text)};
    item.font = font;
    item.text = text;
    item.colour = colour;
    items.push_back(item);
}

// cells is not filled in here; where it is set, draw_item passes it on instead of drawing the
// whole picture.
void cScene::add_still(cStillPicture still, BITMAP *picture, int x, int y) {
    cSceneItem item{cSceneItem::Kind::Still, x, y, {x, y, picture->w, picture->h}};
    item.picture = picture;
    item.still = still;
    items.push_back(item);
}

namespace {

// The game's own keys as the title's legend names them, in this order. F11's
// word is the screen it switches to.
struct cLegendKey {
    const char *keys;
    const char *does;  // NULL: FULL SCREEN or WINDOW
};
const cLegendKey kLegendKeys[] = {
    {"I", "HOW TO PLAY"},
    {"O", "SETTINGS"},
    {"H", "HOST"},
    {"J", "JOIN"},
    {"R", "REPLAYS"},
    {"P", "PAUSE"},
    {"M", "MUTE"},
    {"F11 / ALT+ENTER", nullptr},
    {"ESC", "QUIT"},
};

}  // namespace

int legend_y(int line, int lines) {
    const int room = kPromptY - kLegendTop;
    const int step = lines * kLegendStep <= room ? kLegendStep : room / lines;
    return kPromptY - (lines - line) * step;
}

int legend_lines(const cSettings &keys, FONT *font, char (&lines)[kLegendLines][96], int computerHorse,
                 int computerLevel) {
    const int(&k)[2][2] = keys.keys;
    const char *const names[2] = {"BLUE HORSE", "RED HORSE"};
    for (int h = 0; h < 2; h++) {
        if (h == computerHorse)
            std::snprintf(lines[h], sizeof lines[h], "%s:  THE COMPUTER, %s", names[h], level_name(computerLevel));
        else
            std::snprintf(lines[h], sizeof lines[h], "%s:  %s / %s%s", names[h], key_name(k[h][0]), key_name(k[h][1]),
                          computerHorse >= 0 ? "  (YOU)" : "");
    }
    if (computerHorse >= 0)
        std::snprintf(lines[2], sizeof lines[2], "ENTER TO START AGAINST THE COMPUTER    1: CHOOSE ITS LEVEL");
    else
        std::snprintf(lines[2], sizeof lines[2], "ENTER TO START    1: ONE PLAYER AGAINST THE COMPUTER");
    // The keys, as many to a line as fit.
    int n = 3;
    lines[n][0] = 0;
    for (const cLegendKey &key : kLegendKeys) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s %s", key.keys,
                      key.does ? key.does : keys.fullScreen ? "WINDOW" : "FULL SCREEN");
        char longer[96];
        std::snprintf(longer, sizeof longer, "%s%s%s", lines[n], lines[n][0] ? "   " : "", entry);
        if (lines[n][0] && text_length(font, longer) > kLegendWidth) {
            if (n + 1 == kLegendLines) break;
            n++;
            std::snprintf(lines[n], sizeof lines[n], "%s", entry);
        } else {
            std::snprintf(lines[n], sizeof lines[n], "%s", longer);
        }
    }
    return n + 1;
}

void score_text(const int *wins, int computerHorse, char (&line)[32]) {
    if (computerHorse >= 0)
        std::snprintf(line, sizeof line, "YOU %d  COMPUTER %d", wins[1 - computerHorse], wins[computerHorse]);
    else
        std::snprintf(line, sizeof line, "BLUE %d  RED %d", wins[0], wins[1]);
}

cBox score_corner_box(FONT *font, const char *line) {
    const int w = text_length(font, line), h = text_height(font);
    return {kPlayfieldWidth - kCornerX - w, kPlayfieldHeight - kCornerY - h, w, h};
}

int legend_colour(int line) {
    // Each horse's line in a light shade of its own colour, so it reads on black.
    if (line == 0) return makecol(150, 190, 255);
    if (line == 1) return makecol(255, 160, 150);
    return makecol(255, 255, 255);
}

namespace {

bool overlaps(const cBox &a, const cBox &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside_playfield(const cBox &b) {
    return b.x >= 0 && b.y >= 0 && b.x + b.w <= kPlayfieldWidth && b.y + b.h <= kPlayfieldHeight;
}

}  // namespace

void label_places(const cBox (&horses)[2], const int (&widths)[2], int height, cBox (&places)[2]) {
    const int step = height + kLabelGap;
    for (int h = 0; h < 2; h++) {
        const cBox &own = horses[h];
        const int w = widths[h];
        // Beside the horse, past the horse ahead, or over its own columns;
        // at its middle's height or whole steps up and down from it, inside
        // the playfield. The nearest to the horse's rows on the playfield
        // that is clear of both horses and the other label, the first of
        // equals in that order.
        const int ahead = std::max(horses[0].x + horses[0].w, horses[1].x + horses[1].w) + kLabelGap;
        const int xs[] = {own.x + own.w + kLabelGap, ahead, own.x + own.w / 2 - w / 2};
        const int top = std::clamp(own.y, 0, kPlayfieldHeight), bottom = std::clamp(own.y + own.h, 0, kPlayfieldHeight);
        const int middle = (top + bottom) / 2 - height / 2;
        int best = INT_MAX;
        for (int x : xs) {
            for (int k = 0; k <= 2 * (kPlayfieldHeight / step + 1); k++) {
                // 0, -1, +1, -2, +2 ... steps from the middle.
                const int off = (k + 1) / 2 * (k % 2 ? -1 : 1);
                const int y = std::clamp(middle + off * step, 0, kPlayfieldHeight - height);
                const cBox b{std::clamp(x, 0, kPlayfieldWidth - w), y, w, height};
                if (!inside_playfield(b) || overlaps(b, horses[0]) || overlaps(b, horses[1])) continue;
                if (h == 1 && overlaps(b, places[0])) continue;
                const int across = std::max({0, b.x - (own.x + own.w), own.x - (b.x + w)});
                const int down = std::max({0, b.y - bottom, top - (b.y + height)});
                const int far = std::max(across, down);
                if (far < best) {
                    best = far;
                    places[h] = b;
                }
            }
        }
        // No room at all (never on a playfield this size): the top-right corner.
        if (best == INT_MAX) places[h] = {kPlayfieldWidth - w, h * step, w, height};
    }
}

namespace {

// At a race's start, who rides which horse, by the horses: "YOU" and
// "COMPUTER: NORMAL" against the computer, "BLUE" and "RED" for two players
// at one keyboard, "YOU" and "OTHER PLAYER" over the network.
// Each stays clear of both horses, of the other label and of the edges.
void add_labels(cScene &scene, const cHorseKiwiCol &race, const cScreenOverlay &o, const cAssets &a) {
    FONT *font = a.font;
    cBox horses[2];
    int widths[2];
    for (int h = 0; h < 2; h++) {
        if (o.computerHorse < 0 && o.ownHorse >= 0)
            std::snprintf(scene.labels[h], sizeof scene.labels[h], "%s", h == o.ownHorse ? "YOU" : "OTHER PLAYER");
        else if (o.computerHorse < 0)
            std::snprintf(scene.labels[h], sizeof scene.labels[h], "%s", h == 0 ? "BLUE" : "RED");
        else if (h == o.computerHorse)
            std::snprintf(scene.labels[h], sizeof scene.labels[h], "COMPUTER: %s", level_name(o.computerLevel));
        else
            std::snprintf(scene.labels[h], sizeof scene.labels[h], "YOU");
        const cPlayer &p = race.players[h];
        const BITMAP *picture = h == 0 ? a.horse : a.horse2;
        horses[h] = {p.x, p.y, picture->w, picture->h};
        widths[h] = text_length(font, scene.labels[h]);
    }
    cBox places[2];
    label_places(horses, widths, text_height(font), places);
    for (int h = 0; h < 2; h++) scene.add_text(font, places[h].x, places[h].y, legend_colour(h), scene.labels[h]);
}

// A screen's menu: its heading, each row's label and value with a mark at the
// selected one, and its note.
void add_menu(cScene &scene, const cMenu &menu, FONT *font) {
    const int white = makecol(255, 255, 255), grey = makecol(150, 150, 170), gold = makecol(255, 220, 90);
    scene.add_text(font, kMenuHeadingX, kMenuHeadingY, gold, menu.heading.c_str());
    for (size_t i = 0; i < menu.rows.size(); i++) {
        const int y = menu.rowsY + static_cast<int>(i) * menu.rowStep;
        const bool chosen = static_cast<int>(i) == menu.selected;
        if (chosen) scene.add_text(font, kMenuMarkX, y, white, ">");
        scene.add_text(font, kMenuRowX, y, chosen ? white : grey, menu.rows[i].label.c_str());
        scene.add_text(font, kMenuValueX, y, chosen ? white : grey, menu.rows[i].value.c_str());
    }
    if (!menu.note.empty()) {
        // Half a step is left free after the rows: three rows from 200 in steps of 40 end at 280,
        // and the note stands at 340.
        const int y = menu.rowsY + static_cast<int>(menu.rows.size()) * menu.rowStep + menu.rowStep / 2;
        scene.add_text(font, kMenuRowX, y, gold, menu.note.c_str());
    }
    if (!menu.hint.empty()) scene.add_text(font, kMenuHeadingX, kMenuHintY, grey, menu.hint.c_str());
}

}  // namespace

void build_scene(const cGameState &state, const cFrameAssets &a, cScene &scene, const int *wins,
                 const cScreenOverlay *overlay) {
    const cMenu *menu = overlay ? overlay->menu : nullptr;
    scene.items.clear();
    for (const cStar &star : state.stars) scene.add_star(star, a.starSizes);
    bool scoreInCorner = false;
    if (state.title.playing) {
        const cHorseKiwiCol &race = state.race;
        scene.add_sprite(a.horse, race.players[0].x, race.players[0].y);
        scene.add_sprite(a.horse2, race.players[1].x, race.players[1].y);
        for (const cKiwi &kiwi : race.kiwis) scene.add_turned(a.kiwi, kiwi.x, kiwi.y, kiwi.angle);
        cTextLine lines[4];
        for (int i = 0, n = winner_lines(race, lines); i < n; i++)
            scene.add_text(a.font, lines[i].x, lines[i].y, lines[i].colour, lines[i].text);
        // A touch of the last few ticks, over everything the race itself draws.
        for (int h = 0; h < 2; h++)
            if (state.touchAge[h] < kTouchShowTicks)
                scene.add_sprite(a.bursts.frames[state.touchAge[h]], burst_x(race.players[h]), burst_y(race.players[h]));
        // The session's score, kept outside the rules, on its own line between the winner's two.
        const int computer = overlay ? overlay->computerHorse : -1;
        const bool winner = race.blueWins || race.redWins;
        if (wins) score_text(wins, computer, scene.score);
        if (wins && winner) {
            scene.add_text(a.font, kScoreX, kScoreY, ink(kScoreInk), scene.score);
            match_words(wins, overlay ? overlay->firstTo : 0, computer, scene.match);
            if (scene.match[0]) scene.add_text(a.font, kMatchX, kMatchY, ink(kScoreInk), scene.match);
            if (overlay && overlay->wayBack) scene.add_text(a.font, kWayBackX, kWayBackY, ink(kWayBackInk), kWayBackText);
            if (overlay->offerNextLevel) {
                std::snprintf(scene.offer, sizeof scene.offer, "TWO WINS IN A ROW:  PRESS 1 FOR %s",
                              level_name(overlay->computerLevel + 1));
                scene.add_text(a.font, kOfferX, kOfferY, ink(kOfferInk), scene.offer);
            }
        }
        if (overlay && overlay->raceStart) add_labels(scene, race, *overlay, a);
        // While the race runs, the score stays in the bottom-right corner, far
        // from the horses' start at the left edge.
        if (wins && !winner && overlay && overlay->raceScore) {
            const cBox b = score_corner_box(a.font, scene.score);
            scene.add_text(a.font, b.x, b.y, makecol(220, 220, 220), scene.score);
            scoreInCorner = true;
        }
    }
    // The watchers' count and under it the link's figures, each line to the
    // top-right corner: the horses ride up and down the left edge.
    int cornerRow = 0;
    if (overlay && overlay->watching) {
        const int x = kPlayfieldWidth - kCornerX - text_length(a.font, overlay->watching);
        scene.add_text(a.font, x, kCornerY, makecol(255, 255, 0), overlay->watching);
        cornerRow = 1;
    }
    // Which way a network race goes, under the watchers.
    if (overlay && overlay->way) {
        const int x = kPlayfieldWidth - kCornerX - text_length(a.font, overlay->way);
        scene.add_text(a.font, x, kCornerY + cornerRow * text_height(a.font), makecol(200, 200, 200), overlay->way);
        cornerRow++;
    }
    if (overlay)
        for (int i = 0; i < overlay->cornerLines; i++) {
            const int x = kPlayfieldWidth - kCornerX - text_length(a.font, overlay->corner[i]);
            scene.add_text(a.font, x, kCornerY + (cornerRow + i) * text_height(a.font), makecol(255, 255, 0),
                           overlay->corner[i]);
        }
    // MUTED in the bottom-right corner, over the score when the score is there.
    if (overlay && overlay->muted) {
        const int x = kPlayfieldWidth - kCornerX - text_length(a.font, kMutedText);
        const int y = kPlayfieldHeight - kCornerY - text_height(a.font) * (scoreInCorner ? 2 : 1);
        scene.add_text(a.font, x, y, makecol(150, 150, 170), kMutedText);
    }
    if (overlay && overlay->howTo) {
        const cSettings defaults;
        add_how_to_play(scene, *overlay->howTo, a, overlay->keys ? *overlay->keys : defaults);
        return;
    }
    if (menu) {
        add_menu(scene, *menu, a.font);
        return;
    }
    // The prompt's picture holds the very pixels of its text.
    if (!state.title.playing) {
        scene.add_still(kLogoStill, a.logo, kLogoX, kLogoY);
        const cSettings defaults;
        const int n = legend_lines(overlay && overlay->keys ? *overlay->keys : defaults, a.font, scene.legend,
                                   overlay ? overlay->computerHorse : -1, overlay ? overlay->computerLevel : 0);
        for (int i = 0; i < n; i++) {
            const int x = (kPlayfieldWidth - text_length(a.font, scene.legend[i])) / 2;
            scene.add_text(a.font, x, legend_y(i, n), legend_colour(i), scene.legend[i]);
        }
    }
    if (state.title.showPrompt) scene.add_still(kPromptStill, a.prompt, kPromptX, kPromptY);
    if (overlay && (overlay->paused || overlay->held) && state.title.playing) {
        const char *words = overlay->paused ? kPausedText : kHeldText;
        const int x = (kPlayfieldWidth - text_length(a.font, words)) / 2;
        scene.add_text(a.font, x, kPlayfieldHeight / 2 - text_height(a.font) / 2, makecol(255, 255, 255), words);
    }
    for (int i = 0; overlay && i < 2; i++) {
        const char *line = overlay->notice[i];
        if (!line) continue;
        const int x = (kPlayfieldWidth - text_length(a.font, line)) / 2;
        const int y = kPlayfieldHeight / 2 - text_height(a.font) * 3 / 2 + i * text_height(a.font) * 3 / 2;
        scene.add_text(a.font, x, y, makecol(255, 255, 255), line);
    }
}

void draw_item(BITMAP *dest, const cSceneItem &item) {
    switch (item.kind) {
    case cSceneItem::Kind::Star:
        draw_star(dest, cStar{item.x, item.y, item.size}, *item.starSizes);
        break;
    case cSceneItem::Kind::Sprite:
        draw_sprite(dest, item.picture, item.x, item.y);
        break;
    case cSceneItem::Kind::Turned:
        rotate_sprite(dest, item.picture, item.x, item.y, item.angle);
        break;
    case cSceneItem::Kind::Text:
        // Background -1 leaves the pixels around the letters as they are, and "%s" keeps a percent
        // sign in the text from being read as a format.
        textprintf_ex(dest, item.font, item.x, item.y, item.colour, -1, "%s", item.text);
        break;
    case cSceneItem::Kind::Still:
        if (item.cells)
            draw_sprite_marked(dest, item.picture, item.x, item.y, *item.cells);
        else
            draw_sprite(dest, item.picture, item.x, item.y);
        break;
    }
}
