// The session's score on the winner screen: drawn by the frame in the font on
// its own line, shown exactly while a winner is, and gone with the next race.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "app/main_loop.h"
#include "literal_frame.h"

namespace {

bool same(BITMAP *a, BITMAP *b) {
    for (int y = 0; y < a->h; y++)
        if (std::memcmp(a->line[y], b->line[y], size_t(a->w) * 4) != 0) return false;
    return true;
}

TEST(Score, OnTheWinnerScreenOnlyBetweenItsTwoLines) {
    static cFrameAssets assets;
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(KIWI_SOURCE_DIR "/assets"), 0);
    const bool loaded = load_frame_assets(assets);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(loaded);

    auto state = std::make_unique<cGameState>();
    state->create(7);
    cMatch match;
    match.create(-1);
    match.wins[0] = 3;
    match.wins[1] = 12;
    BITMAP *buffer = create_bitmap(1920, 1080), *screenGame = create_bitmap(1920, 1080),
           *literal = create_bitmap(1920, 1080);
    clear_bitmap(buffer);
    cShown shown;
    const cFrameSource frame = {state.get(), buffer, &assets, 1920, 1080, match.wins};

    // The literal frame, with or without the line "BLUE 3  RED 12".
    auto literal_frame = [&](bool withScore) {
        draw_literal_frame(*state, assets, literal);
        if (withScore)
            textprintf_ex(literal, assets.font, kScoreX, kScoreY, makecol(255, 255, 255), -1, "BLUE 3  RED 12");
    };
    for (int tick = 1; tick <= 400; tick++) {
        cInput in = {};
        in.enter = tick == 210 || tick == 380;
        if (tick == 300) state->race.players[1].x = 1921;  // red wins; ENTER at 380 goes on
        (void)state->step(in);
        make_frame(frame, shown, screenGame);
        const bool winner = state->race.blueWins || state->race.redWins;
        EXPECT_EQ(winner, tick >= 300 && tick < 380) << tick;
        literal_frame(winner);
        ASSERT_TRUE(same(literal, screenGame)) << "tick " << tick;
    }
    // The score's line lies between the winner's two lines, clear of both.
    const int rows = text_height(assets.font);
    EXPECT_GE(kScoreY, kWinnerY + rows);
    EXPECT_LE(kScoreY + rows, kContinueY);
    for (BITMAP *b : {buffer, screenGame, literal}) destroy_bitmap(b);
}

}  // namespace
