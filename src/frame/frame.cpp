#include "frame/frame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/present.h"

namespace {

void mark_box(Damage &d, const cBox &b) { d.mark(b.x, b.y, b.w, b.h); }

// Marks a still picture's whole place where it comes, goes or moves (the old
// place and the new one), and keeps what is now on screen.
void mark_if_comes_or_goes(cStill &still, const cSceneItem *item, Damage &toPresent) {
    const bool stays = item && still.onScreen && still.picture == item->picture && still.x == item->x &&
                       still.y == item->y;
    if (stays) return;
    if (still.onScreen) toPresent.mark(still.x, still.y, still.picture->w, still.picture->h);
    still.onScreen = item != nullptr;
    if (!item) return;
    mark_box(toPresent, item->box);
    if (still.picture != item->picture || still.x != item->x || still.y != item->y) {
        still.picture = item->picture;
        still.x = item->x;
        still.y = item->y;
        still.opaqueCells.clear();
        still.opaqueCells.mark_opaque(item->picture, item->x, item->y);
    }
}

// Works out where the frame of the present state can differ from the one on
// screen, and in which cells it draws the still pictures.
void mark_changes(const cFrameSource &game, cShown &shown) {
    BITMAP *b = game.buffer;
    if (shown.drawnNext.width() != b->w || shown.drawnNext.height() != b->h) {
        for (Damage *d : {&shown.drawnOnScreen, &shown.drawnNext, &shown.toPresent}) d->reset(b->w, b->h);
        for (cStill &still : shown.stills) {
            still = cStill();
            still.opaqueCells.reset(b->w, b->h);
            still.cellsToDraw.reset(b->w, b->h);
        }
        shown.hasFrame = false;
    }
    build_scene(*game.state, *game.assets, shown.scene, game.wins, &game.overlay);

    cSceneItem *stills[kStillCount] = {};
    shown.drawnNext.clear();
    for (cSceneItem &item : shown.scene.items) {
        if (item.kind == cSceneItem::Kind::Still)
            stills[item.still] = &item;
        else
            mark_box(shown.drawnNext, item.box);
    }
    shown.toPresent.unite(shown.drawnNext, shown.drawnOnScreen);
    for (int i = 0; i < kStillCount; i++) mark_if_comes_or_goes(shown.stills[i], stills[i], shown.toPresent);
    if (!shown.hasFrame) shown.toPresent.mark_all();
    // Only now is everything that goes out known: a still picture is drawn
    // into its own cells among those.
    for (int i = 0; i < kStillCount; i++) {
        cStill &still = shown.stills[i];
        if (still.onScreen)
            still.cellsToDraw.intersect(shown.toPresent, still.opaqueCells);
        else
            still.cellsToDraw.clear();
        if (stills[i]) stills[i]->cells = &still.cellsToDraw;
    }
}

// Lists, for each band of rows, the items that reach into it, in drawing
// order, so that a band looks at its own items only.
void sort_into_bands(const cScene &scene, int band, int rows, std::vector<std::vector<int>> &bands) {
    bands.resize(static_cast<size_t>((rows + band - 1) / band));
    for (std::vector<int> &b : bands) b.clear();
    const int last = static_cast<int>(bands.size()) - 1;
    for (size_t i = 0; i < scene.items.size(); i++) {
        const cBox &box = scene.items[i].box;
        if (box.h <= 0 || box.y >= rows || box.y + box.h <= 0) continue;
        const int first = std::max(box.y, 0) / band, end = std::min((box.y + box.h - 1) / band, last);
        for (int b = first; b <= end; b++) bands[static_cast<size_t>(b)].push_back(static_cast<int>(i));
    }
}

// Draws rows [y0, y1) of the frame: the given items. The library's drawing
// gives the same pixels cut at a band's edges as whole.
void draw_rows(BITMAP *b, const cScene &scene, const std::vector<int> &items, int y0, int y1) {
    set_clip_rect(b, 0, y0, b->w - 1, y1 - 1);
    for (int i : items) draw_item(b, scene.items[static_cast<size_t>(i)]);
    set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
}

}  // namespace

void make_frame(const cFrameSource &game, cShown &shown, BITMAP *dest) {
    BITMAP *b = game.buffer;
    mark_changes(game, shown);
    if (BITMAP *inPlace = playfield_in_place(dest, b, game.screenWidth, game.screenHeight)) {
        // The screen shows the playfield pixel for pixel: the frame is drawn
        // straight into the screen's pixels, over the cells that change. (The
        // buffer's flood fill from its black corner changes nothing, so there
        // is none here.)
        begin_in_place(dest, inPlace, shown.toPresent);
        sort_into_bands(shown.scene, b->h, b->h, shown.bandItems);
        draw_rows(inPlace, shown.scene, shown.bandItems[0], 0, b->h);
        end_in_place(dest, shown.toPresent);
        std::swap(shown.drawnOnScreen, shown.drawnNext);
        shown.hasFrame = true;
        return;
    }
    const int band = present_band_rows(dest, b, game.screenWidth, game.screenHeight, &shown.toPresent);
    sort_into_bands(shown.scene, band, b->h, shown.bandItems);
    floodfill(b, 0, 0, makecol(0, 0, 0));
    for (int y = 0; y < b->h; y += band) {
        const int end = y + band < b->h ? y + band : b->h;
        draw_rows(b, shown.scene, shown.bandItems[static_cast<size_t>(y / band)], y, end);
        present_changes(dest, b, game.screenWidth, game.screenHeight, shown.toPresent, y, end);
    }
    std::swap(shown.drawnOnScreen, shown.drawnNext);
    shown.hasFrame = true;
}
