// The star: its three draws on creation, the move and the respawn behind the
// left edge, and its masked square on the playfield.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/random.h"
#include "game/cStar.h"

namespace {

// The game's own sequence after game_srand(seed), to check the draws against.
std::vector<int> sequence(unsigned seed, int n) {
    game_srand(seed);
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(game_rand());
    return v;
}

TEST(StarCreate, DrawsXThenYThenSpeedFromTheSequence) {
    for (unsigned seed : {1u, 2u, 4242u, 987654321u}) {
        const std::vector<int> r = sequence(seed, 4);
        // The seed must tell the draws apart, or a swapped order would pass.
        ASSERT_NE(r[0] % 1919 + 1, r[1] % 1919 + 1);
        ASSERT_NE(r[0] % 1079, r[1] % 1079);
        ASSERT_NE(r[1] % 1079, r[2] % 1079);
        ASSERT_NE(r[0] % 28 + 4, r[2] % 28 + 4);
        ASSERT_NE(r[1] % 28 + 4, r[2] % 28 + 4);
        game_srand(seed);
        cStar s;
        s.create();
        EXPECT_EQ(s.x, r[0] % 1919 + 1) << "seed " << seed;
        EXPECT_EQ(s.y, r[1] % 1079) << "seed " << seed;
        EXPECT_EQ(s.speed, r[2] % 28 + 4) << "seed " << seed;
        EXPECT_EQ(game_rand(), r[3]) << "create() draws exactly three numbers";
    }
}

// Over many stars every value of each range turns up, and nothing outside it:
// x 1..1919, y 0..1078 (no +1 on creation), speed 4..31.
TEST(StarCreate, RangesAreExact) {
    game_srand(42);
    int minX = 1 << 30, maxX = -(1 << 30), minY = minX, maxY = maxX, minS = minX, maxS = maxX;
    for (int i = 0; i < 200000; i++) {
        cStar s;
        s.create();
        minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
        minS = std::min(minS, s.speed), maxS = std::max(maxS, s.speed);
    }
    EXPECT_EQ(minX, 1);
    EXPECT_EQ(maxX, 1919);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 1078);
    EXPECT_EQ(minS, 4);
    EXPECT_EQ(maxS, 31);
}

TEST(StarRun, MovesLeftBySpeedWithoutDrawing) {
    const std::vector<int> r = sequence(5, 1);
    game_srand(5);
    cStar s{300, 400, 17};
    s.run();
    EXPECT_EQ(s.x, 283);
    EXPECT_EQ(s.y, 400);
    EXPECT_EQ(s.speed, 17);
    EXPECT_EQ(game_rand(), r[0]) << "a plain move draws no number";
}

// The test is x < -64 after the move: landing on -64 stays, -65 respawns.
TEST(StarRun, RespawnsOnlyPastMinus64) {
    game_srand(3);
    cStar stay{-54, 10, 10};
    stay.run();
    EXPECT_EQ(stay.x, -64);
    EXPECT_EQ(stay.y, 10);

    const std::vector<int> r = sequence(3, 3);
    game_srand(3);
    cStar go{-55, 10, 10};
    go.run();
    EXPECT_EQ(go.x, 1920);
    EXPECT_EQ(go.y, r[0] % 1079 + 1) << "y is drawn first";
    EXPECT_EQ(go.speed, r[1] % 28 + 4) << "then speed";
    EXPECT_EQ(game_rand(), r[2]) << "a respawn draws exactly two numbers";
}

// Stepped tick by tick through many respawns: never left of -64 after a tick,
// a respawned star sits at exactly 1920 and then moves on by its new speed,
// and respawned rows span 1..1079.
TEST(StarRun, TickByTickOverManyRespawns) {
    game_srand(2024);
    cStar s;
    s.create();
    int respawns = 0;
    for (int tick = 0; tick < 400000; tick++) {
        const int before = s.x, oldSpeed = s.speed;
        s.run();
        ASSERT_GE(s.x, -64) << "tick " << tick;
        ASSERT_GE(s.speed, 4);
        ASSERT_LE(s.speed, 31);
        if (s.x > before) {
            ASSERT_EQ(s.x, 1920);
            ASSERT_LT(before - oldSpeed, -64);  // only a star past -64 respawns
            respawns++;
            const int speed = s.speed;
            s.run();
            ASSERT_EQ(s.x, 1920 - speed);
        } else {
            ASSERT_EQ(s.x, before - oldSpeed);
        }
    }
    EXPECT_GT(respawns, 1000);
}

// Respawned stars take rows 1..1079 (one lower than on creation) and speeds 4..31.
TEST(StarRun, RespawnRangesAreExact) {
    game_srand(77);
    int minY = 1 << 30, maxY = -(1 << 30), minS = minY, maxS = maxY;
    for (int i = 0; i < 200000; i++) {
        cStar s{-60, 0, 10};
        s.run();
        ASSERT_EQ(s.x, 1920);
        minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
        minS = std::min(minS, s.speed), maxS = std::max(maxS, s.speed);
    }
    EXPECT_EQ(minY, 1);
    EXPECT_EQ(maxY, 1079);
    EXPECT_EQ(minS, 4);
    EXPECT_EQ(maxS, 31);
}

// The picture is stretched to speed x speed at (x, y) and drawn masked: here its
// left half is white and its right half magenta.
TEST(StarDraw, CoversASpeedSquareMasked) {
    BITMAP *pic = create_bitmap(8, 8);
    const int white = makecol(255, 255, 255);
    clear_to_color(pic, MASK_COLOR_32);
    rectfill(pic, 0, 0, 3, 7, white);
    const int ground = makecol(10, 20, 30);
    for (int speed : {4, 9, 16, 31}) {
        BITMAP *dest = create_bitmap(80, 80);
        clear_to_color(dest, ground);
        cStar s{20, 30, speed};
        s.draw(dest, pic);
        int whites = 0;
        for (int y = 0; y < dest->h; y++)
            for (int x = 0; x < dest->w; x++) {
                const int p = getpixel(dest, x, y);
                const bool inside = x >= 20 && x < 20 + speed && y >= 30 && y < 30 + speed;
                if (!inside) {
                    ASSERT_EQ(p, ground) << "outside the square at " << x << "," << y;
                    continue;
                }
                // Left half of the square shows the picture, the right half the ground.
                const bool left = (x - 20) * 8 / speed < 4;
                ASSERT_EQ(p, left ? white : ground) << "speed " << speed << " at " << x << "," << y;
                whites += p == white;
            }
        EXPECT_GT(whites, 0);
        destroy_bitmap(dest);
    }
    destroy_bitmap(pic);
}

// Stars off the playfield's edges are the library's to clip.
TEST(StarDraw, OffTheEdgesIsClipped) {
    BITMAP *pic = create_bitmap(8, 8);
    clear_to_color(pic, makecol(255, 255, 255));
    BITMAP *dest = create_bitmap(64, 64);
    clear_to_color(dest, 0);
    cStar left{-64, 5, 31}, right{64, 5, 31}, low{10, 60, 31};
    left.draw(dest, pic);
    right.draw(dest, pic);
    EXPECT_EQ(getpixel(dest, 0, 10), 0);
    EXPECT_EQ(getpixel(dest, 63, 10), 0);
    low.draw(dest, pic);
    EXPECT_EQ(getpixel(dest, 10, 63), makecol(255, 255, 255));
    destroy_bitmap(dest);
    destroy_bitmap(pic);
}

}  // namespace
