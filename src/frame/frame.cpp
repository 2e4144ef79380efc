#include "frame/frame.h"

#include <cmath>
#include <utility>

#include "frame/present.h"
#include "game/playfield.h"

void draw_stills(const cTitle &title, BITMAP *dest, BITMAP *logo, const Damage &logoCells, BITMAP *prompt,
                 const Damage &promptCells) {
    if (!title.playing) draw_sprite_marked(dest, logo, kLogoX, kLogoY, logoCells);
    if (title.showPrompt) draw_sprite_marked(dest, prompt, kPromptX, kPromptY, promptCells);
}

BITMAP *make_prompt(FONT *font) {
    BITMAP *b = create_bitmap(text_length(font, kPromptText), text_height(font));
    if (!b) return NULL;
    clear_to_color(b, bitmap_mask_color(b));
    textprintf_ex(b, font, 0, 0, makecol(255, 255, 255), -1, "%s", kPromptText);
    return b;
}

namespace {

// Calls area(x, y, w, h) for every part of the playfield that the frame of the
// present state draws on, the still pictures apart: stars, horses, kiwis and
// the winner's lines.
template <class Area>
void drawn_areas(const cFrameSource &game, Area area) {
    const cAssets &a = *game.assets;
    for (const cStar &s : game.state->stars) {
        area(s.x, s.y, s.speed, s.speed);
    }
    const int textRows = text_height(a.font);
    if (game.state->title.playing) {
        const cHorseKiwiCol &race = game.state->race;
        area(race.players[0].x, race.players[0].y, a.horse->w, a.horse->h);
        area(race.players[1].x, race.players[1].y, a.horse2->w, a.horse2->h);
        // A kiwi turns about its centre: it stays inside the circle through the
        // picture's corners, with a pixel to spare for rounding.
        const int reach = int(std::sqrt(double(a.kiwi->w * a.kiwi->w + a.kiwi->h * a.kiwi->h)) / 2) + 2;
        for (const cKiwi &k : race.kiwis) {
            const int cx = k.x + a.kiwi->w / 2, cy = k.y + a.kiwi->h / 2;
            area(cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1);
        }
        if (race.blueWins || race.redWins) {  // the winner's two lines, full width
            area(0, kWinnerY, kPlayfieldWidth, textRows);
            area(0, kContinueY, kPlayfieldWidth, textRows);
        }
    }
}

// Sets the still picture up where it stands on a w x h playfield.
void place(cStill &still, BITMAP *picture, int x, int y, int w, int h) {
    still.x = x;
    still.y = y;
    still.w = picture->w;
    still.h = picture->h;
    still.shown = false;
    still.cells.reset(w, h);
    still.drawn.reset(w, h);
    still.cells.mark_opaque(picture, x, y);
}

// Marks the still picture's place when it comes or goes.
void update(cStill &still, bool shown, Damage &changed) {
    if (shown != still.shown) changed.mark(still.x, still.y, still.w, still.h);
    still.shown = shown;
}

// Where the frame draws the still picture: its own cells that the frame changes.
void settle(cStill &still, const Damage &changed) {
    if (still.shown)
        still.drawn.intersect(changed, still.cells);
    else
        still.drawn.clear();
}

// Works out where the frame of the present state can differ from the one on
// screen, and where it draws the still pictures.
void mark_changes(const cFrameSource &game, cShown &shown) {
    const cAssets &a = *game.assets;
    BITMAP *b = game.buffer;
    Damage &now = shown.now, &changed = shown.changed;
    if (now.width() != b->w || now.height() != b->h) {
        for (Damage *d : {&shown.drawn, &now, &changed}) d->reset(b->w, b->h);
        place(shown.logo, a.logo, kLogoX, kLogoY, b->w, b->h);
        place(shown.prompt, a.prompt, kPromptX, kPromptY, b->w, b->h);
        shown.any = false;
    }
    now.clear();
    drawn_areas(game, [&now](int x, int y, int w, int h) { now.mark(x, y, w, h); });
    changed.unite(now, shown.drawn);
    update(shown.logo, !game.state->title.playing, changed);
    update(shown.prompt, game.state->title.showPrompt, changed);
    if (!shown.any) changed.mark_all();
    settle(shown.logo, changed);
    settle(shown.prompt, changed);
}

// Draws rows [y0, y1) of the frame. The library's drawing gives the same
// pixels cut at a band's edges as whole.
void compose_rows(const cFrameSource &game, cShown &shown, int y0, int y1) {
    const cAssets &a = *game.assets;
    BITMAP *b = game.buffer;
    set_clip_rect(b, 0, y0, b->w - 1, y1 - 1);
    for (const cStar &s : game.state->stars)
        if (s.y < y1 && s.y + s.speed > y0) draw_star(b, s, a.starSizes);
    if (game.state->title.playing) game.state->race.draw(b, a.kiwi, a.horse, a.horse2, a.font);
    draw_stills(game.state->title, b, a.logo, shown.logo.drawn, a.prompt, shown.prompt.drawn);
    set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
}

}  // namespace

void make_frame(const cFrameSource &game, cShown &shown, BITMAP *dest) {
    BITMAP *b = game.buffer;
    const int band = present_band_rows(dest, b, game.screenWidth, game.screenHeight);
    mark_changes(game, shown);
    floodfill(b, 0, 0, makecol(0, 0, 0));
    for (int y = 0; y < b->h; y += band) {
        const int end = y + band < b->h ? y + band : b->h;
        compose_rows(game, shown, y, end);
        present_changes(dest, b, game.screenWidth, game.screenHeight, shown.changed, y, end);
    }
    std::swap(shown.drawn, shown.now);
    shown.any = true;
}

