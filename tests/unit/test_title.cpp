// The intro and title flow, stepped tick by tick with ENTER written into key[].
#include <allegro.h>
#include <gtest/gtest.h>

#include "sample_spy.h"
#include "game/cTitle.h"

namespace {

SAMPLE *const kMusic = reinterpret_cast<SAMPLE *>(0x1234);  // only compared, never played

struct TitleTest : ::testing::Test {
    cTitle title;
    void SetUp() override {
        title.create();
        played_samples().clear();
        key[KEY_ENTER] = 0;
    }
    void TearDown() override { key[KEY_ENTER] = 0; }
    // Runs ticks with ENTER held or not; returns after the last one.
    void ticks(int n, bool enter) {
        key[KEY_ENTER] = enter ? 1 : 0;
        for (int i = 0; i < n; i++) title.run(kMusic);
    }
};

TEST_F(TitleTest, EnterDuringTheIntroDoesNothing) {
    ticks(200, true);
    EXPECT_EQ(title.introTicks, 200);
    EXPECT_FALSE(title.playing);
    EXPECT_FALSE(title.showPrompt);
    EXPECT_FALSE(title.titleMusicStarted);
    EXPECT_TRUE(played_samples().empty());
}

TEST_F(TitleTest, Tick201StartsTheLoopedMusicAndThePromptTogether) {
    ticks(200, false);
    ticks(1, false);
    EXPECT_TRUE(title.showPrompt);
    EXPECT_FALSE(title.playing);
    ASSERT_EQ(played_samples().size(), 1u);
    const PlayedSample &p = played_samples()[0];
    EXPECT_EQ(p.sample, kMusic);
    EXPECT_EQ(p.vol, 1024);
    EXPECT_EQ(p.pan, 128);
    EXPECT_EQ(p.freq, 1000);
    EXPECT_EQ(p.loop, 1);
    // Started once only, however long the title lasts.
    ticks(500, false);
    EXPECT_EQ(played_samples().size(), 1u);
    EXPECT_EQ(title.introTicks, 200);
}

TEST_F(TitleTest, EnterOnTick201StartsTheRaceAndLeavesThePromptOn) {
    ticks(200, false);
    ticks(1, true);
    EXPECT_TRUE(title.playing);
    EXPECT_TRUE(title.showPrompt);
    // The next tick with ENTER down clears it; a tick without does not.
    ticks(3, false);
    EXPECT_TRUE(title.showPrompt);
    ticks(1, true);
    EXPECT_FALSE(title.showPrompt);
    EXPECT_TRUE(title.playing);
    ticks(10, false);
    EXPECT_TRUE(title.playing);  // no way back to the title
}

TEST_F(TitleTest, LaterEnterStartsTheRaceAndClearsThePrompt) {
    ticks(260, false);
    ASSERT_TRUE(title.showPrompt);
    ticks(1, true);
    EXPECT_TRUE(title.playing);
    EXPECT_FALSE(title.showPrompt);
    EXPECT_EQ(played_samples().size(), 1u);
}

TEST_F(TitleTest, DrawsTheLogoUntilTheRaceAndThePromptInWhite) {
    BITMAP *dest = create_bitmap(1920, 1080);
    BITMAP *logo = create_bitmap(40, 30);
    clear_to_color(logo, makecol(0, 255, 0));
    const int green = makecol(0, 255, 0), white = makecol(255, 255, 255);

    clear_bitmap(dest);
    title.draw(dest, logo, font);
    EXPECT_EQ(getpixel(dest, 100, 80), green);
    EXPECT_EQ(getpixel(dest, 139, 109), green);
    EXPECT_EQ(getpixel(dest, 99, 80), 0);
    EXPECT_EQ(getpixel(dest, 140, 80), 0);
    int whiteBefore = 0;
    for (int y = 600; y < 620; y++)
        for (int x = 80; x < 400; x++) whiteBefore += getpixel(dest, x, y) == white;
    EXPECT_EQ(whiteBefore, 0);

    ticks(201, false);
    clear_bitmap(dest);
    title.draw(dest, logo, font);
    int whiteAfter = 0, leftOfText = 0;
    for (int y = 600; y < 620; y++) {
        for (int x = 80; x < 400; x++) whiteAfter += getpixel(dest, x, y) == white;
        for (int x = 0; x < 80; x++) leftOfText += getpixel(dest, x, y) != 0;
    }
    EXPECT_GT(whiteAfter, 50);
    EXPECT_EQ(leftOfText, 0);

    ticks(1, true);  // the race has started: no logo
    clear_bitmap(dest);
    title.draw(dest, logo, font);
    EXPECT_EQ(getpixel(dest, 100, 80), 0);
    destroy_bitmap(logo);
    destroy_bitmap(dest);
}

}  // namespace
