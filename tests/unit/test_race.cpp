// The race controller: touches, the finish, the winner screen, steering and the
// restart, one tick at a time through the wrapper that reads key[] and plays
// the sounds its step asks for, heard on the recording sound card.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "game/random.h"
#include "game/cHorseKiwiCol.h"
#include "sound_spy.h"

namespace {

// Drives a whole race one tick at a time and checks the horses, the kiwis, the winner flags and
// the sounds together. A test sets positions and the global key[], calls tick(), then reads the
// race's fields and the list of played samples. Both key[] and that list outlive a test, so
// reset() clears them along with the race, and tables call it for each row. players[0] is blue,
// steered by W and S; players[1] is red, steered by UP and DOWN. RaceDraw adds small bitmaps and
// compares pixels after draw().
void release_keys() {
    for (int code : {KEY_W, KEY_S, KEY_UP, KEY_DOWN, KEY_ENTER}) key[code] = 0;
}

class Race : public testing::Test {
protected:
    cHorseKiwiCol race;
    // The two sounds are one sample long, since nothing listens to them: plays() tells them apart
    // by pointer.
    SAMPLE *kiwiSound = nullptr;
    SAMPLE *winSound = nullptr;

    void SetUp() override {
        kiwiSound = create_sample(8, 0, 11025, 1);
        winSound = create_sample(8, 0, 11025, 1);
        reset();
    }
    void TearDown() override {
        // key[] is global, so a key left down here would steer the horses of the next test.
        release_keys();
        destroy_sample(kiwiSound);
        destroy_sample(winSound);
    }

    // A fresh race for each case of a table.
    void reset() {
        played_samples().clear();
        release_keys();
        // create() draws the kiwis from the random generator, so a fixed seed makes each case
        // start alike.
        game_srand(1);
        // This must precede the placements below, because create() puts the horses at -160 and
        // 1080 and the kiwis at random places.
        race.create();
        // Both horses in open ground and every kiwi far off to the right, so
        // nothing touches or finishes unless a test puts it there.
        race.players[0].y = 300;
        // 300 and 700 lie inside the bounce limits, so a horse at rest stays exactly there during
        // a tick.
        race.players[1].y = 700;
        for (cKiwi &k : race.kiwis) {
            k.x = 5000;
            k.y = 500;
        }
    }

    void tick() { race.run(kiwiSound, winSound); }

    // Counts the plays of one sample, but checks volume, pan, pitch and looping on every recorded
    // play, so a wrong setting on the other sound fails here too.
    int plays(const SAMPLE *sample) const {
        int n = 0;
        for (const PlayedSample &p : played_samples()) {
            EXPECT_EQ(p.vol, 1024);
            EXPECT_EQ(p.pan, 128);
            EXPECT_EQ(p.freq, p.sample->freq);
            EXPECT_EQ(p.loop, 0);
            n += p.sample == sample;
        }
        return n;
    }
};

TEST_F(Race, CreatePutsTheHorsesAtTheStartAndDrawsTheKiwisInOrder) {
    game_srand(77);
    // Eight kiwis made by hand from the same seed give the expected values, and the number drawn
    // after them shows where the generator should stand. One extra draw in race.create() would
    // shift that number.
    cKiwi want[8];
    for (cKiwi &k : want) k.create();
    const int next = game_rand();

    // The flags are raised first so that create() has something to clear.
    race.blueWins = race.redWins = race.restart = true;
    game_srand(77);
    race.create();
    EXPECT_FALSE(race.blueWins || race.redWins || race.restart);
    EXPECT_EQ(race.players[0].x, 100);
    EXPECT_EQ(race.players[0].y, -160);
    EXPECT_EQ(race.players[1].x, 100);
    EXPECT_EQ(race.players[1].y, 1080);
    for (const cPlayer &p : race.players) EXPECT_EQ(p.maxYSpeed, 110);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(race.kiwis[i].x, want[i].x);
        EXPECT_EQ(race.kiwis[i].y, want[i].y);
        EXPECT_EQ(race.kiwis[i].angle, want[i].angle);
        EXPECT_FALSE(race.kiwis[i].hit);
    }
    EXPECT_EQ(game_rand(), next) << "only the kiwis draw";
}

// The touch test is strict on every side: one pixel inside touches, the
// boundary itself does not. Horse at (500, 500).
TEST_F(Race, TouchBoundaries) {
    // With the horse at (500, 500), a touch needs a kiwi x from 339 to 661, less than 162 away on
    // either side, and a kiwi y from 342 to 499. Vertically the test is one-sided: the kiwi's top
    // must be above the horse's, by less than 159.
    const struct {
        const char *name;
        int32_t kiwiX, kiwiY;
        bool touch;
    } cases[] = {
        {"kiwi left edge just inside the horse's right", 661, 400, true},
        {"kiwi left edge at 162 to the right", 662, 400, false},
        {"horse left edge just inside the kiwi's right", 339, 400, true},
        {"horse left edge at 162 to the right", 338, 400, false},
        {"kiwi top one above the horse's top", 500, 499, true},
        {"kiwi top level with the horse's top", 500, 500, false},
        {"horse top on the kiwi's last row", 500, 342, true},
        {"horse top 159 below the kiwi's top", 500, 341, false},
    };
    for (int h = 0; h < 2; h++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "players[" << h << "]: " << c.name);
            reset();
            cPlayer &horse = race.players[h];
            // The loop puts each horse in turn under test, and the other one must not add a touch
            // or a sound of its own.
            race.players[1 - h].x = -3000;  // out of every kiwi's reach
            horse.x = 500;
            horse.y = 500;
            race.kiwis[3].x = c.kiwiX;
            race.kiwis[3].y = c.kiwiY;
            tick();
            if (c.touch) {
                EXPECT_EQ(horse.x, 505);  // boosted by 5 and moved before the decay
                EXPECT_EQ(horse.xSpeed, 4);
                EXPECT_EQ(horse.maxYSpeed, 109);
                EXPECT_EQ(plays(kiwiSound), 1);
                // A respawn puts the kiwi at 1921 or further right, and the same tick still moves
                // it 24 to the left, so 1897 is the least it can show.
                EXPECT_GE(race.kiwis[3].x, 1921 - 24) << "respawned in the same tick";
            } else {
                EXPECT_EQ(horse.x, 500);
                EXPECT_EQ(horse.maxYSpeed, 110);
                EXPECT_TRUE(played_samples().empty());
                EXPECT_EQ(race.kiwis[3].x, c.kiwiX - 24);
            }
            // The mark of a touch does not outlast the tick, whether the kiwi was taken or not.
            EXPECT_FALSE(race.kiwis[3].hit);
        }
    }
}

TEST_F(Race, BothHorsesTakeTheSameKiwiInOneTick) {
    race.players[0].x = 500;
    race.players[0].y = 500;
    race.players[1].x = 520;
    race.players[1].y = 450;
    // The kiwi is 100 above blue's top, and 50 above red's with 20 between them sideways, so both
    // are in reach. Both getting the boost shows that the kiwi is not moved away until each horse
    // has been tested.
    race.kiwis[5].x = 500;
    race.kiwis[5].y = 400;
    tick();
    for (const cPlayer &p : race.players) {
        EXPECT_EQ(p.xSpeed, 4);
        EXPECT_EQ(p.maxYSpeed, 109);
    }
    EXPECT_EQ(plays(kiwiSound), 2);
    EXPECT_EQ(played_samples().size(), 2u);
    EXPECT_GE(race.kiwis[5].x, 1921 - 24);
    EXPECT_FALSE(race.kiwis[5].hit);
}

TEST_F(Race, FinishIsStrictAndOpensTheWinnerScreen) {
    for (int h = 0; h < 2; h++) {
        for (int32_t x : {1920, 1921}) {
            SCOPED_TRACE(testing::Message() << "players[" << h << "] at x " << x);
            reset();
            race.players[h].x = x;
            tick();
            const bool won = x > 1920;
            const cPlayer &winner = race.players[h];
            const cPlayer &loser = race.players[1 - h];
            EXPECT_EQ(h == 0 ? race.blueWins : race.redWins, won);
            EXPECT_FALSE(h == 0 ? race.redWins : race.blueWins);
            EXPECT_EQ(plays(winSound), won ? 1 : 0);
            // A crossing pins the winner to 960 and sends the loser to -960 within the same tick.
            // At 1920 nothing has been crossed, and a horse without speed keeps its x.
            EXPECT_EQ(winner.x, won ? 960 : x);
            EXPECT_EQ(loser.x, won ? -960 : 100);
            EXPECT_EQ(loser.y, won ? 920 : (h == 0 ? 700 : 300));  // parked at 1900, bounced in
        }
    }
}

TEST_F(Race, BlueWinsADeadHeat) {
    // Both horses are past the line in one tick. Blue's win shuts out red's, so there is one sound
    // and red is parked as the loser.
    race.players[0].x = 1925;
    race.players[1].x = 1925;
    tick();
    EXPECT_TRUE(race.blueWins);
    EXPECT_FALSE(race.redWins);
    EXPECT_EQ(plays(winSound), 1);
    EXPECT_EQ(race.players[0].x, 960);
    EXPECT_EQ(race.players[1].x, -960);
}

// On the winner screen the winner's x is pinned but it can be steered; the
// loser is parked at (-960, 1900) each tick and bounces back with its speed
// reversed every tick.
TEST_F(Race, WinnerScreenPinsTheWinnerAndParksTheLoser) {
    race.players[0].x = 1921;
    race.players[0].xSpeed = 3;
    race.players[1].ySpeed = 10;
    race.players[1].xSpeed = 2;
    key[KEY_W] = 1;
    // Drawn at the pin plus the residual forward speed, which decays.
    const int32_t blueX[] = {963, 962, 961, 960, 960};
    const int32_t redX[] = {-958, -959, -960, -960, -960};
    // Each tick puts the loser at 1900, which bounces it to 920 with the speed reversed, less 1
    // for friction. Speed 10 becomes -9 and gives 911, then 8 gives 928, then -7 gives 913.
    const int32_t parkedY[] = {911, 928, 913, 926, 915};
    for (int t = 0; t < 5; t++) {
        SCOPED_TRACE(t);
        const int32_t blueY = race.players[0].y;
        tick();
        EXPECT_TRUE(race.blueWins);
        EXPECT_EQ(race.players[0].x, blueX[t]);
        // W is held throughout, so blue keeps rising although its x is pinned.
        EXPECT_LT(race.players[0].y, blueY);
        EXPECT_EQ(race.players[1].x, redX[t]);
        EXPECT_EQ(race.players[1].y, parkedY[t]);
    }
    EXPECT_EQ(plays(winSound), 1) << "the pinned winner does not cross again";
    EXPECT_FALSE(race.restart);
}

TEST_F(Race, EnterOnTheCrossingTickRestartsAtOnce) {
    race.players[1].x = 1930;
    key[KEY_ENTER] = 1;
    tick();
    EXPECT_EQ(plays(winSound), 1);
    EXPECT_FALSE(race.blueWins || race.redWins || race.restart);
    EXPECT_EQ(race.players[0].x, 100);
    // The places are exactly the start values, so the restart comes after the horses have moved.
    // Had they run once more, the bounce would have left them at y 1 and 920.
    EXPECT_EQ(race.players[0].y, -160);
    EXPECT_EQ(race.players[1].x, 100);
    EXPECT_EQ(race.players[1].y, 1080);
}

// ENTER counts only once there is a winner; here both horses keep their places instead of going to
// the start.
TEST_F(Race, EnterWhileRacingDoesNothing) {
    key[KEY_ENTER] = 1;
    tick();
    EXPECT_FALSE(race.restart);
    EXPECT_EQ(race.players[0].y, 300);
    EXPECT_EQ(race.players[1].y, 700);
}

// The restart resets only the start places and maxYSpeed: a twin race run
// without ENTER differs from it in nothing else.
TEST_F(Race, RestartKeepsSpeedsAndKiwis) {
    race.redWins = true;
    race.players[0].xSpeed = 7;
    race.players[0].ySpeed = 3;
    race.players[0].maxYSpeed = 50;
    race.players[1].xSpeed = 2;
    race.players[1].ySpeed = -4;
    race.players[1].maxYSpeed = -30;
    race.players[1].x = 960;
    race.players[1].y = 500;
    race.kiwis[2].x = 960;  // taken by the winner on the restart tick
    race.kiwis[2].y = 450;
    race.kiwis[6].x = 300;

    // The copy is taken before ENTER goes down, so the twin runs the same tick from the same state
    // without the restart.
    cHorseKiwiCol twin = race;
    game_srand(5);
    twin.run(kiwiSound, winSound);
    key[KEY_ENTER] = 1;
    // Seeding again matters because the kiwi taken in this tick draws random numbers when it
    // respawns; without it the two races would get different kiwis.
    game_srand(5);
    tick();

    EXPECT_FALSE(race.blueWins || race.redWins || race.restart);
    const int32_t startY[] = {-160, 1080};
    for (int h = 0; h < 2; h++) {
        SCOPED_TRACE(h);
        const cPlayer &p = race.players[h], &q = twin.players[h];
        EXPECT_EQ(p.x, 100);
        EXPECT_EQ(p.y, startY[h]);
        EXPECT_EQ(p.maxYSpeed, 110);
        EXPECT_EQ(p.xSpeed, q.xSpeed);
        EXPECT_EQ(p.ySpeed, q.ySpeed);
    }
    // The winner takes kiwi 2 in the restart tick: 2, plus the boost of 5, less 1 for friction.
    // The boost survives the restart, while maxYSpeed goes back to 110 whatever the touch did to
    // it.
    EXPECT_EQ(race.players[1].xSpeed, 2 + 5 - 1);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(race.kiwis[i].x, twin.kiwis[i].x);
        EXPECT_EQ(race.kiwis[i].y, twin.kiwis[i].y);
        EXPECT_EQ(race.kiwis[i].angle, twin.kiwis[i].angle);
    }
}

// The first tick of a race tests touches on the start places: red on the
// bottom edge takes kiwis with y 922 to 1079 and x -61 to 261.
TEST_F(Race, FirstTickAfterARestartRedTakesALowKiwi) {
    // The ranges are those of TouchBoundaries moved to red's start at (100, 1080): x is 100 give
    // or take 161, and y runs from 1080 - 158 = 922 to 1079.
    const struct {
        int32_t x, y;
        bool touch;
    } cases[] = {{-61, 922, true}, {261, 1079, true}, {-62, 1000, false},
                 {262, 1000, false}, {100, 921, false}, {100, 1080, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kiwi at " << c.x << "," << c.y);
        reset();
        // The race is brought to its start by a real restart, not by create(), so this covers the
        // state a second race begins with.
        race.blueWins = true;
        key[KEY_ENTER] = 1;
        tick();
        ASSERT_EQ(race.players[1].y, 1080);
        // ENTER is let go and the sounds forgotten, so the next tick is plain racing and plays()
        // counts that tick alone.
        key[KEY_ENTER] = 0;
        played_samples().clear();
        race.kiwis[0].x = c.x;
        race.kiwis[0].y = c.y;
        race.kiwis[1].x = 100;  // blue at -160 can take nothing
        race.kiwis[1].y = 1;
        const int32_t xSpeed = race.players[1].xSpeed;
        tick();
        EXPECT_EQ(race.players[1].maxYSpeed, c.touch ? 109 : 110);
        // A touch adds 5 and friction takes 1, hence + 4. Without a touch the speed is 0 and has
        // nothing to lose.
        EXPECT_EQ(race.players[1].xSpeed, c.touch ? xSpeed + 4 : xSpeed);
        EXPECT_EQ(race.players[0].maxYSpeed, 110);
        EXPECT_EQ(plays(kiwiSound), c.touch ? 1 : 0);
    }
}

TEST_F(Race, SteeringKeys) {
    const struct {
        // A 0 fills the second place when a row uses one key, and the loop below skips it.
        int codes[2];
        int32_t blue, red;
    } cases[] = {
        {{KEY_W, 0}, -1, 0},       {{KEY_S, 0}, 1, 0},         {{KEY_W, KEY_S}, 0, 0},
        {{KEY_UP, 0}, 0, -1},      {{KEY_DOWN, 0}, 0, 1},      {{KEY_UP, KEY_DOWN}, 0, 0},
        {{KEY_W, KEY_DOWN}, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << c.codes[0] << " " << c.codes[1]);
        reset();
        for (int code : c.codes)
            if (code) key[code] = 1;
        tick();
        // A key pushes by 2 and friction takes back 1, so one tick from rest gives 1 or -1.
        // Opposite keys cancel out, and a row for one horse also checks that the other stays at 0.
        EXPECT_EQ(race.players[0].ySpeed, c.blue);
        EXPECT_EQ(race.players[1].ySpeed, c.red);
    }
}

class RaceDraw : public Race {
protected:
    BITMAP *dest = nullptr, *expected = nullptr, *kiwiPicture = nullptr, *bluePicture = nullptr,
           *redPicture = nullptr;
    int black = 0, green = 0, white = 0;

    void SetUp() override {
        Race::SetUp();
        // makecol packs a colour for the colour depth in force, so the values are worked out here
        // and not where the fields are declared.
        black = makecol(0, 0, 0);
        green = makecol(0, 160, 0);
        white = makecol(255, 255, 255);
        // Large enough for both winner texts: the longer one has 23 characters of 8 pixels in the
        // library's built-in font, so from x 100 it ends before 284, and its row starts at y 500.
        dest = create_bitmap(400, 560);
        expected = create_bitmap(400, 560);
        kiwiPicture = create_bitmap(8, 8);
        bluePicture = create_bitmap(8, 8);
        redPicture = create_bitmap(8, 8);
        clear_to_color(kiwiPicture, white);
        clear_to_color(bluePicture, green);
        clear_to_color(redPicture, green);
        clear_to_color(dest, black);
        clear_to_color(expected, black);
    }
    void TearDown() override {
        for (BITMAP *b : {dest, expected, kiwiPicture, bluePicture, redPicture}) destroy_bitmap(b);
        Race::TearDown();
    }
    void draw() { race.draw(dest, kiwiPicture, bluePicture, redPicture, font); }
};

TEST_F(RaceDraw, KiwisOverHorses) {
    race.players[0].x = 20;
    race.players[0].y = 30;
    race.players[1].x = 200;
    race.players[1].y = 30;
    race.kiwis[4].x = 20;
    race.kiwis[4].y = 30;
    race.kiwis[4].angle = 0;
    draw();
    // (24, 34) is the middle of both blue's picture and the kiwi's, so white means the kiwi was
    // drawn later. (204, 34) lies in red's picture alone and shows that horses are drawn at all.
    EXPECT_EQ(getpixel(dest, 24, 34), white);
    EXPECT_EQ(getpixel(dest, 204, 34), green);
}

TEST_F(RaceDraw, WinnerTexts) {
    const struct {
        bool blue;
        const char *title;
        int r, g, b;
    } cases[] = {{true, "BLA HEST WINS", 0, 0, 255}, {false, "ROD HEST WINS", 255, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        reset();
        clear_to_color(dest, black);
        clear_to_color(expected, black);
        // The pictures are 8 pixels wide, so at -500 they fall wholly outside the bitmap; the
        // kiwis are at 5000 from reset().
        for (cPlayer &p : race.players) p.x = -500;  // keep the pictures out of the way
        race.blueWins = c.blue;
        race.redWins = !c.blue;
        draw();
        const int colour = makecol(c.r, c.g, c.b);
        // A background of -1 draws the letters alone. Using the same library call and font lets
        // the whole bitmap be compared, so stray pixels outside the texts fail as well.
        textout_ex(expected, font, c.title, 10, 60, colour, -1);
        textout_ex(expected, font, "PRESS ENTER TO CONTINUE", 100, 500, colour, -1);
        for (int y = 0; y < dest->h; y++)
            for (int x = 0; x < dest->w; x++)
                ASSERT_EQ(getpixel(dest, x, y), getpixel(expected, x, y)) << "at " << x << "," << y;
    }
}

TEST_F(RaceDraw, NoWinnerTextWhenEnterWasDownOnTheCrossing) {
    race.players[0].x = 1921;
    key[KEY_ENTER] = 1;
    // The crossing and the restart both happen in this tick, which ends with the winner flags
    // down, so draw() has no text to show.
    tick();
    // This has to follow the tick, since the restart has just put the horses back at x 100.
    for (cPlayer &p : race.players) p.x = -500;
    draw();
    for (int y = 0; y < dest->h; y++)
        for (int x = 0; x < dest->w; x++) ASSERT_EQ(getpixel(dest, x, y), black);
}

}  // namespace
