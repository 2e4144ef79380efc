// The how-to-play screen as the frame draws it: the kiwi that meets the
// horse's back from above gives a burst and a push by the rules' own test, the
// one under the other horse crosses it and gives neither, the horse after
// many kiwis moves less for the same key than a new one, the pictures move,
// and every line fits, apart, with the keys in force.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/frame_assets.h"
#include "frame/how_to_play.h"
#include "frame/scene.h"
#include "game/playfield.h"
#include "platform/settings.h"
#include "shipped_assets.h"

namespace {

const cFrameAssets &assets() { return shipped_frame_assets(); }

std::vector<cSceneItem> screen_at(int tick, const cSettings &keys = cSettings()) {
    static cGameState state;
    state.create(3);
    cHowToPlay show;
    show.tick = tick;
    cScreenOverlay o;
    o.howTo = &show;
    o.keys = &keys;
    static cScene scene;  // holds the lines the items point at, until the next call
    build_scene(state, assets(), scene, nullptr, &o);
    std::vector<cSceneItem> items;
    for (const cSceneItem &i : scene.items)
        if (i.kind != cSceneItem::Kind::Star) items.push_back(i);
    return items;
}

bool is_burst(const cSceneItem &i) {
    const auto &f = assets().bursts.frames;
    return i.kind == cSceneItem::Kind::Sprite && std::find(std::begin(f), std::end(f), i.picture) != std::end(f);
}

// The sprite of this picture whose top row is this, or none.
const cSceneItem *horse_at_row(const std::vector<cSceneItem> &items, BITMAP *picture, int y) {
    for (const cSceneItem &i : items)
        if (i.kind == cSceneItem::Kind::Sprite && i.picture == picture && i.y == y) return &i;
    return nullptr;
}

TEST(HowToPlay, AboveGivesBurstsAndPushesBelowCrossesWithNeither) {
    const cFrameAssets &a = assets();
    int startsAbove = 0, burstsBelow = 0, crossedBelow = 0;
    int firstX = -1, lastX = -1, belowX = -1;
    for (int t = 0; t < kHowToTouchLoop; t++) {
        const auto items = screen_at(t);
        const cSceneItem *above = horse_at_row(items, a.horse, kHowToAboveY);
        const cSceneItem *below = horse_at_row(items, a.horse2, kHowToBelowY);
        ASSERT_TRUE(above && below) << "tick " << t;
        if (firstX < 0) firstX = above->x;
        lastX = above->x;
        if (belowX < 0) belowX = below->x;
        EXPECT_EQ(below->x, belowX) << "the horse under its kiwis moved at tick " << t;
        for (const cSceneItem &i : items) {
            if (is_burst(i) && i.picture == a.bursts.frames[0]) {
                // A burst stands at the horse that took the kiwi: over its columns, on its top edge.
                EXPECT_TRUE(i.y < kHowToAboveY && i.y + i.box.h > kHowToAboveY) << "tick " << t;
                startsAbove++;
            }
            if (is_burst(i) && i.y + i.box.h > kHowToBelowY + 20) burstsBelow++;
            if (i.kind == cSceneItem::Kind::Turned && i.y > kHowToBelowY && i.box.x < below->x + below->box.w &&
                i.box.x + i.box.w > below->x)
                crossedBelow++;
        }
    }
    EXPECT_EQ(startsAbove, 4) << "each of the four kiwis from above is taken";
    EXPECT_EQ(lastX - firstX, 4 * 15) << "each push carries the horse 5 + 4 + 3 + 2 + 1 px";
    EXPECT_EQ(burstsBelow, 0);
    EXPECT_GT(crossedBelow, 4) << "the kiwis below pass across the horse's columns";
}

TEST(HowToPlay, TheHeavyHorseMovesLessForTheSameKeyAndThePicturesMove) {
    const cFrameAssets &a = assets();
    int newTop = 1 << 20, newBottom = -1, heavyTop = 1 << 20, heavyBottom = -1;
    for (int t = 0; t < kHowToSteerLoop; t++) {
        for (const cSceneItem &i : screen_at(t)) {
            if (i.kind != cSceneItem::Kind::Sprite || i.picture != a.horse || i.y < kHowToSteerY - 100) continue;
            int &top = i.x == kHowToNewX ? newTop : heavyTop, &bottom = i.x == kHowToNewX ? newBottom : heavyBottom;
            top = std::min(top, i.y);
            bottom = std::max(bottom, i.y);
        }
    }
    ASSERT_GE(heavyBottom, 0);
    EXPECT_GT(newBottom - newTop, 2 * (heavyBottom - heavyTop));
    EXPECT_GT(heavyBottom - heavyTop, 20) << "the heavy horse still steers";
    // Two frames a quarter of a second apart differ in their pictures.
    auto places = [](const std::vector<cSceneItem> &items) {
        std::vector<std::pair<int, int>> p;
        for (const cSceneItem &i : items)
            if (i.kind != cSceneItem::Kind::Text) p.push_back({i.x, i.y});
        return p;
    };
    EXPECT_NE(places(screen_at(40)), places(screen_at(55)));
}

// Every line inside the playfield and apart from the others, at every tick
// of the loop, the keys in force named (long names too), and the title's
// legend naming the screen's key.
TEST(HowToPlay, EveryLineFitsApartWithTheKeysInForce) {
    cSettings keys;
    keys.keys[0][0] = KEY_Q;
    keys.keys[0][1] = KEY_RCONTROL;
    keys.keys[1][0] = KEY_BACKSLASH;
    keys.keys[1][1] = KEY_8_PAD;
    bool held = false, blue = false, red = false;
    for (int t = 0; t < kHowToSteerLoop; t++) {
        std::vector<cSceneItem> texts;
        for (const cSceneItem &i : screen_at(t, keys))
            if (i.kind == cSceneItem::Kind::Text) texts.push_back(i);
        for (size_t i = 0; i < texts.size(); i++) {
            const cBox &b = texts[i].box;
            const std::string text = texts[i].text;
            ASSERT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= kPlayfieldWidth && b.y + b.h <= kPlayfieldHeight) << text;
            for (size_t j = 0; j < i; j++) {
                const cBox &o = texts[j].box;
                ASSERT_FALSE(b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h)
                    << text << " over " << texts[j].text;
            }
            held |= text == std::string(key_name(KEY_RCONTROL)) + " HELD";
            blue |= text == std::string("BLUE HORSE  Q / ") + key_name(KEY_RCONTROL);
            red |= text == std::string("RED HORSE  ") + key_name(KEY_BACKSLASH) + " / " + key_name(KEY_8_PAD);
        }
    }
    EXPECT_TRUE(held && blue && red);

    char legend[kLegendLines][96];
    const int n = legend_lines(keys, assets().font, legend);
    bool named = false;
    for (int i = 0; i < n; i++) named |= std::string(legend[i]).find("I HOW TO PLAY") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace
