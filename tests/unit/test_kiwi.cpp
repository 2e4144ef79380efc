// The kiwi: its random draws in their order, its respawns, flight and spin, and
// its rotated draw.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/random.h"
#include "game/cKiwi.h"

namespace {

const unsigned seed = 20240611;

// The game's own next n numbers after game_srand(seed), which leaves the
// generator seeded for the code under test.
std::vector<int> draws(int n) {
    game_srand(seed);
    std::vector<int> r;
    for (int i = 0; i < n; i++) r.push_back(game_rand());
    game_srand(seed);
    return r;
}

TEST(Kiwi, CreateDrawsAngleThenXThenY) {
    std::vector<int> r = draws(4);
    cKiwi k;
    k.hit = true;
    k.create();
    EXPECT_EQ(k.angle, itofix(r[0] % 254 + 1));
    EXPECT_EQ(k.x, r[1] % 1919 + 1921);
    EXPECT_EQ(k.y, r[2] % 1079 + 1);
    EXPECT_FALSE(k.hit);
    EXPECT_EQ(game_rand(), r[3]) << "create takes exactly three draws";
}

TEST(Kiwi, Run) {
    std::vector<int> r = draws(4);
    const struct {
        const char *name;
        int32_t x, y;
        bool hit;
        int32_t wantX, wantY;
        fixed wantAngle;
        int draws;
    } cases[] = {
        // A touch scatters it off the right edge, even from far left: x, y, then angle.
        {"touched", -500, 300, true, r[0] % 1919 + 1921 - 24, r[1] % 1079 + 1,
         itofix(r[2] % 254 + 1 + 1), 3},
        // Leaving comes back at the right edge exactly: y, then angle.
        {"left at -129", -129, 300, false, 1920 - 24, r[0] % 1079 + 1, itofix(r[1] % 254 + 1 + 1),
         2},
        {"not yet left at -128", -128, 300, false, -152, 300, itofix(11), 0},
        {"in flight", 1000, 300, false, 976, 300, itofix(11), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        game_srand(seed);
        cKiwi k;
        k.x = c.x;
        k.y = c.y;
        k.angle = itofix(10);
        k.hit = c.hit;
        k.run();
        EXPECT_EQ(k.x, c.wantX);
        EXPECT_EQ(k.y, c.wantY);
        EXPECT_EQ(k.angle, c.wantAngle);
        EXPECT_FALSE(k.hit);
        EXPECT_EQ(game_rand(), r[c.draws]) << "run takes exactly " << c.draws << " draws";
    }
}

// The picture turns about its centre, with its unrotated top-left at (x, y).
TEST(Kiwi, DrawTurnsAboutTheCentre) {
    const int magenta = makecol(255, 0, 255), white = makecol(255, 255, 255),
              red = makecol(255, 0, 0), black = makecol(0, 0, 0);
    // 17 x 17, transparent but for a red centre and a white mark in the top middle.
    BITMAP *picture = create_bitmap(17, 17);
    clear_to_color(picture, magenta);
    rectfill(picture, 7, 7, 9, 9, red);
    rectfill(picture, 7, 0, 9, 2, white);
    BITMAP *dest = create_bitmap(60, 60);

    const struct {
        int turn;
        int markX, markY;  // where the mark's centre lands, relative to (x, y)
    } cases[] = {{0, 8, 1}, {64, 15, 8}, {128, 8, 15}, {192, 1, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turn);
        clear_to_color(dest, black);
        cKiwi k;
        k.x = 20;
        k.y = 10;
        k.angle = itofix(c.turn);
        k.hit = false;
        k.draw(dest, picture);
        EXPECT_EQ(getpixel(dest, 20 + 8, 10 + 8), red);
        EXPECT_EQ(getpixel(dest, 20 + c.markX, 10 + c.markY), white);
        // Everything else was magenta and is left alone.
        int touched = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 60; x++) touched += getpixel(dest, x, y) != black;
        EXPECT_EQ(touched, 18);
    }
    destroy_bitmap(dest);
    destroy_bitmap(picture);
}

}  // namespace
