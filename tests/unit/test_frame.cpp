// A frame as the loop composes it, with the real assets: the back buffer is
// cleared only where the frame drew, so that clearing must leave it all black.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "shell/main_loop.h"

namespace {

struct FrameTest : ::testing::Test {
    static cAssets assets;
    static bool loaded;
    static void SetUpTestSuite() {
        char here[4096];
        ASSERT_TRUE(getcwd(here, sizeof here));
        ASSERT_EQ(chdir(KIWI_SOURCE_DIR "/assets"), 0);
        loaded = load_assets(assets);
        ASSERT_EQ(chdir(here), 0);
    }
    void SetUp() override { ASSERT_TRUE(loaded); }
};
cAssets FrameTest::assets;
bool FrameTest::loaded = false;

// Where the first pixel that is not black is, or (-1, -1).
std::pair<int, int> first_lit(BITMAP *b) {
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (reinterpret_cast<const uint32_t *>(b->line[y])[x] != 0) return {x, y};
    return {-1, -1};
}

TEST_F(FrameTest, ClearingWhatWasDrawnLeavesTheBufferBlack) {
    srand(7);
    static cHorseKiwiCol race;
    race.create();
    static cStar stars[1000];
    for (cStar &s : stars) s.create();
    cTitle title;
    title.create();
    BITMAP *buffer = create_bitmap(1920, 1080);
    clear_bitmap(buffer);
    cGame game = {&title, &race, stars, buffer, &assets, 1920, 1080};

    // Intro, title, the race with both horses steered, both winner screens.
    for (int tick = 1; tick <= 900; tick++) {
        key[KEY_ENTER] = tick == 230 || tick == 700 || tick == 800;
        key[KEY_S] = tick % 90 < 30;
        key[KEY_W] = tick % 90 > 60;
        key[KEY_UP] = tick % 70 < 20;
        key[KEY_DOWN] = tick % 70 > 50;
        if (tick == 600) race.players[0].x = 1921;  // blue wins, ENTER at 700
        if (tick == 750) race.players[1].x = 1921;  // red wins, ENTER at 800
        run_tick(game);
        compose_frame(game);
        if (tick == 650 || tick == 760) {
            ASSERT_TRUE(race.blueWins || race.redWins);
        }
        clear_frame(game);
        const auto lit = first_lit(buffer);
        ASSERT_EQ(lit.first, -1) << "tick " << tick << ": pixel left at (" << lit.first << ", "
                                 << lit.second << ")";
    }
    EXPECT_TRUE(title.playing);
    key[KEY_ENTER] = key[KEY_S] = key[KEY_W] = key[KEY_UP] = key[KEY_DOWN] = 0;
    destroy_bitmap(buffer);
}

TEST_F(FrameTest, RunLengthLogoGivesTheMaskedPicturesPixels) {
    BITMAP *expected = create_bitmap(1920, 1080), *got = create_bitmap(1920, 1080);
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++)
            putpixel(expected, x, y, makecol(x & 255, y & 255, (x ^ y) & 255));
    blit(expected, got, 0, 0, 0, 0, 1920, 1080);
    draw_sprite(expected, assets.logo, 100, 80);
    draw_rle_sprite(got, assets.logoRuns, 100, 80);
    int differ = 0;
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++) differ += getpixel(expected, x, y) != getpixel(got, x, y);
    EXPECT_EQ(differ, 0);
    destroy_bitmap(expected);
    destroy_bitmap(got);
}

}  // namespace
