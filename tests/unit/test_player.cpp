// The horse: bouncing off the top and bottom, the speed bound, friction, and the
// masked draw.
#include <allegro.h>
#include <gtest/gtest.h>

#include <vector>

#include "game/cPlayer.h"

namespace {

// Checks one horse's cPlayer::run() tick by tick, then its draw(). Most tests build a horse with
// horse(), which calls create() and then overwrites the vertical fields, so x starts at 100 and
// the forward speed at 0. The expected numbers follow from one order within a tick: bounce, clamp
// to maxYSpeed, lose 1 to friction, then move vertically. Steering is not part of run(), so the
// tests add it to ySpeed beforehand.
cPlayer horse(int32_t y, int32_t ySpeed, int32_t maxYSpeed = 110) {
    cPlayer p;
    p.create();
    p.y = y;
    p.ySpeed = ySpeed;
    p.maxYSpeed = maxYSpeed;
    return p;
}

TEST(Player, CreateGivesTheStartValues) {
    cPlayer p;
    // Every field gets a value create() does not use, so one it failed to set would show as -7.
    p.x = p.y = p.ySpeed = p.xSpeed = p.maxYSpeed = -7;
    p.create();
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.ySpeed, 0);
    EXPECT_EQ(p.xSpeed, 0);
    EXPECT_EQ(p.maxYSpeed, 110);
}

struct OneTick {
    const char *name;
    int32_t y, ySpeed, maxYSpeed;
    int32_t wantY, wantYSpeed;
};

// One run() from the given fields. The bounds are strict: 0 and 921 are inside.
TEST(Player, BounceClampAndFriction) {
    // A bounce puts y at 1 or 920 and reverses the speed before the clamp and friction. From 1080
    // at speed 150: y becomes 920, the speed -150, clamped to -110, slowed to -109, and y ends at
    // 811.
    const OneTick cases[] = {
        {"start above the top, at rest", -160, 0, 110, 1, 0},
        {"start above the top, rising", -160, -20, 110, 1 + 19, 19},
        {"start on the bottom edge, at rest", 1080, 0, 110, 920, 0},
        {"start on the bottom edge, falling", 1080, 30, 110, 920 - 29, -29},
        {"reflected speed is clamped", 1080, 150, 110, 920 - 109, -109},
        {"y 0 is not above the top", 0, -5, 110, -4, -4},
        {"y -1 is", -1, -5, 110, 1 + 4, 4},
        {"y 921 is not below the bottom", 921, 5, 110, 925, 4},
        {"y 922 is", 922, 5, 110, 920 - 4, -4},
        {"clamped down to maxYSpeed", 400, 200, 110, 400 + 109, 109},
        {"clamped up to -maxYSpeed", 400, -200, 110, 400 - 109, -109},
        {"at maxYSpeed exactly, only friction", 400, 110, 110, 400 + 109, 109},
        {"speed 1 comes to rest", 400, 1, 110, 400, 0},
        {"speed -1 comes to rest", 400, -1, 110, 400, 0},
    };
    for (const OneTick &c : cases) {
        SCOPED_TRACE(c.name);
        cPlayer p = horse(c.y, c.ySpeed, c.maxYSpeed);
        p.run();
        EXPECT_EQ(p.y, c.wantY);
        EXPECT_EQ(p.ySpeed, c.wantYSpeed);
        EXPECT_EQ(p.x, 100);
    }
}

TEST(Player, ForwardSpeedDecaysToRest) {
    const struct {
        int32_t xSpeed;
        // Forward motion uses the speed from before friction, unlike the vertical one: 5 gives x
        // 105 in the first tick and leaves 4. The lists run past the stop to show that x then
        // holds still.
        std::vector<int32_t> xs;
    } cases[] = {
        {5, {105, 109, 112, 114, 115, 115, 115}},  // 5 + 4 + 3 + 2 + 1 = 15 pixels
        {-3, {97, 95, 94, 94}},                     // friction works backwards too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xSpeed);
        cPlayer p = horse(400, 0);
        p.xSpeed = c.xSpeed;
        for (int32_t want : c.xs) {
            p.run();
            EXPECT_EQ(p.x, want);
        }
        EXPECT_EQ(p.xSpeed, 0);
    }
}

// A held steering key adds +-2 before each run; against friction that is a net
// 1 a tick with the motion, 3 against it, up to maxYSpeed - 1.
TEST(Player, HeldKeySpeedsUpToOneBelowTheBound) {
    const struct {
        int32_t ySpeed, push, want;
    } steps[] = {
        {0, 2, 1},     {5, 2, 6},      {-5, 2, -2},  {-2, 2, 0},    {-1, 2, 0},
        {108, 2, 109}, {109, 2, 109},  {0, -2, -1},  {-108, -2, -109},
        {-109, -2, -109}, {7, -2, 4},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "ySpeed " << s.ySpeed << " push " << s.push);
        // The push goes in before run(), as a key would. From 109, 2 more make 111, clamped to 110
        // and slowed to 109; from -1 the sum is 1, which friction brings to 0.
        cPlayer p = horse(460, s.ySpeed + s.push);
        p.run();
        EXPECT_EQ(p.ySpeed, s.want);
    }

    for (int32_t push : {2, -2}) {
        SCOPED_TRACE(push);
        cPlayer p = horse(460, 0);
        for (int tick = 1; tick <= 200; tick++) {
            p.y = 460;  // keep it clear of the bounce
            p.ySpeed += push;
            p.run();
            // The net gain is 1 a tick, so the speed equals the tick number until 109 and then
            // holds.
            int32_t want = tick < 109 ? tick : 109;
            ASSERT_EQ(p.ySpeed, push > 0 ? want : -want) << "tick " << tick;
        }
    }
}

// maxYSpeed has no lower bound: at 1, 0 and -1 the horse cannot move up or
// down; below that it sinks whatever is pressed.
TEST(Player, LowMaxYSpeedFreezesThenSinks) {
    for (int32_t push : {2, -2}) {
        for (int32_t maxYSpeed : {1, 0, -1}) {
            SCOPED_TRACE(testing::Message() << "maxYSpeed " << maxYSpeed << " push " << push);
            // At -1 the speed 52 is clamped down to -1, then up to 1 by the opposite bound, and
            // friction leaves 0. The start speed of 50 shows that earlier motion is lost in the
            // first tick.
            cPlayer p = horse(400, 50, maxYSpeed);
            for (int tick = 0; tick < 30; tick++) {
                p.ySpeed += push;
                p.run();
                ASSERT_EQ(p.y, 400) << "tick " << tick;
            }
        }

        SCOPED_TRACE(push);
        // With maxYSpeed -2 the second bound wins and leaves 2, so after friction the horse sinks
        // 1 a tick: 900 reaches 921 at index 20. The next tick gives 922, which is past the edge,
        // so it goes back to 920 and down to 921, and so on.
        cPlayer sink2 = horse(900, -50, -2);
        std::vector<int32_t> ys;
        for (int tick = 0; tick < 26; tick++) {
            sink2.ySpeed += push;
            sink2.run();
            ys.push_back(sink2.y);
        }
        EXPECT_EQ(ys[0], 901);
        EXPECT_EQ(ys[20], 921);
        EXPECT_EQ(std::vector<int32_t>(ys.begin() + 20, ys.end()),
                  (std::vector<int32_t>{921, 922, 921, 922, 921, 922}));

        for (int32_t maxYSpeed : {-3, -10}) {
            SCOPED_TRACE(maxYSpeed);
            cPlayer p = horse(920, -50, maxYSpeed);
            for (int tick = 0; tick < 5; tick++) {
                p.ySpeed += push;
                p.run();
                // Put back to 920 each tick, then moved down by -maxYSpeed - 1.
                ASSERT_EQ(p.y, 920 - maxYSpeed - 1) << "tick " << tick;
                ASSERT_EQ(p.ySpeed, -maxYSpeed - 1);
            }
        }
    }
}

TEST(Player, DrawPutsThePictureAtItsPlaceMasked) {
    const int magenta = makecol(255, 0, 255), white = makecol(255, 255, 255),
              green = makecol(0, 200, 0), grey = makecol(60, 60, 60);
    // 4 x 3 picture: a green frame with a magenta hole and one white pixel.
    BITMAP *picture = create_bitmap(4, 3);
    clear_to_color(picture, green);
    putpixel(picture, 1, 1, magenta);
    putpixel(picture, 2, 1, white);
    BITMAP *dest = create_bitmap(16, 12);
    clear_to_color(dest, grey);

    cPlayer p = horse(7, 0);
    p.x = 5;
    p.draw(dest, picture);

    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 16; x++) {
            // Destination coordinates become picture coordinates: (6, 8) is the hole at (1, 1) and
            // must stay grey, while (7, 8) is the white pixel.
            int px = x - 5, py = y - 7;
            bool inside = px >= 0 && px < 4 && py >= 0 && py < 3;
            int want = grey;
            if (inside) want = getpixel(picture, px, py) == magenta ? grey : getpixel(picture, px, py);
            ASSERT_EQ(getpixel(dest, x, y), want) << "at " << x << "," << y;
        }
    }
    destroy_bitmap(dest);
    destroy_bitmap(picture);
}

}  // namespace
