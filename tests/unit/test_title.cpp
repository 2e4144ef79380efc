// The intro and title flow, stepped tick by tick with ENTER in the record; the
// wrapper reads it from key[] and plays what the step asks for.
#include <allegro.h>
#include <gtest/gtest.h>

#include <vector>

#include "game/cTitle.h"
#include "sound_spy.h"

namespace {

struct TitleTest : ::testing::Test {
    cTitle title;
    std::vector<cSound> heard;  // what the steps asked for
    void SetUp() override { title.create(); }
    // Runs ticks with ENTER held or not; returns after the last one.
    void ticks(int n, bool enter) {
        cInput in = {};
        in.enter = enter;
        for (int i = 0; i < n; i++) {
            const cTickSounds s = title.step(in);
            heard.insert(heard.end(), s.sounds, s.sounds + s.count);
        }
    }
};

TEST_F(TitleTest, EnterDuringTheIntroDoesNothing) {
    ticks(200, true);
    EXPECT_EQ(title.introTicks, 200);
    EXPECT_FALSE(title.playing);
    EXPECT_FALSE(title.showPrompt);
    EXPECT_FALSE(title.titleMusicStarted);
    EXPECT_TRUE(heard.empty());
}

TEST_F(TitleTest, Tick201StartsTheLoopedMusicAndThePromptTogether) {
    ticks(200, false);
    ticks(1, false);
    EXPECT_TRUE(title.showPrompt);
    EXPECT_FALSE(title.playing);
    EXPECT_EQ(heard, std::vector<cSound>{cSound::TitleMusic});
    // Started once only, however long the title lasts.
    ticks(500, false);
    EXPECT_EQ(heard.size(), 1u);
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
    EXPECT_EQ(heard.size(), 1u);
}

// The wrapper reads ENTER from the keyboard and plays the music the step asks
// for, looped, at full volume, centred, at the sample's own pitch.
TEST(TitleRun, ReadsTheKeyboardAndPlaysTheMusicItsStepAsksFor) {
    SAMPLE *music = create_sample(8, 0, 22050, 16);
    cTitle title, twin;
    title.create();
    twin.create();
    played_samples().clear();
    for (int tick = 1; tick <= 260; tick++) {
        key[KEY_ENTER] = tick == 250;
        title.run(music);
        cInput in = {};
        in.enter = tick == 250;
        (void)twin.step(in);
        ASSERT_EQ(title.playing, twin.playing) << tick;
        ASSERT_EQ(title.showPrompt, twin.showPrompt) << tick;
        EXPECT_EQ(played_samples().size(), tick > 200 ? 1u : 0u) << tick;
    }
    key[KEY_ENTER] = 0;
    ASSERT_EQ(played_samples().size(), 1u);
    const PlayedSample &p = played_samples()[0];
    EXPECT_EQ(p.sample, music);
    EXPECT_EQ(p.vol, 1024);
    EXPECT_EQ(p.pan, 128);
    EXPECT_EQ(p.freq, 22050);
    EXPECT_EQ(p.loop, 1);
    destroy_sample(music);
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
