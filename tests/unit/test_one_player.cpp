// One player against the computer, as the screen says it: the title's level
// line, the legend naming the player's keys and the computer's horse, the
// labels by the horses at a race's start, the score line, and the offer of
// the next level.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/level_choice.h"
#include "frame/frame_assets.h"
#include "frame/menu.h"
#include "frame/scene.h"
#include "game/computer.h"
#include "game/playfield.h"

namespace {

const cFrameAssets &assets() {
    static cFrameAssets a;
    static bool loaded = [] {
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(KIWI_SOURCE_DIR "/assets") != 0) return false;
        const bool ok = load_frame_assets(a);
        return chdir(here) == 0 && ok;
    }();
    EXPECT_TRUE(loaded);
    return a;
}

// The scene's lines of text, and where each stands.
struct Line {
    std::string text;
    cBox box;
};

std::vector<Line> lines_of(const cGameState &state, const cScreenOverlay &overlay, const int *wins = nullptr) {
    static cScene scene;
    build_scene(state, assets(), scene, wins, &overlay);
    std::vector<Line> lines;
    for (const cSceneItem &i : scene.items)
        if (i.kind == cSceneItem::Kind::Text) lines.push_back({i.text, i.box});
    return lines;
}

const Line *find(const std::vector<Line> &lines, const std::string &text) {
    for (const Line &l : lines)
        if (l.text == text) return &l;
    return nullptr;
}

std::unique_ptr<cGameState> title() {
    auto s = std::make_unique<cGameState>();
    s->create(3);
    for (int t = 0; t < 205; t++) (void)s->step(cInput());
    return s;
}

TEST(OnePlayer, TheLegendSaysWhichHorseIsThePlayersAndWhichTheComputers) {
    const auto state = title();
    cSettings keys;
    cScreenOverlay o;
    o.keys = &keys;
    const auto two = lines_of(*state, o);
    EXPECT_TRUE(find(two, "BLUE HORSE:  W / S"));
    EXPECT_TRUE(find(two, "RED HORSE:  UP / DOWN"));
    EXPECT_TRUE(find(two, "ENTER TO START    1: ONE PLAYER AGAINST THE COMPUTER"));
    o.computerHorse = 1;  // --computer red
    o.computerLevel = kLevelHard;
    const auto one = lines_of(*state, o);
    EXPECT_TRUE(find(one, "BLUE HORSE:  W / S  (YOU)"));
    EXPECT_TRUE(find(one, "RED HORSE:  THE COMPUTER, HARD"));
    EXPECT_FALSE(find(one, "RED HORSE:  UP / DOWN"));
    EXPECT_TRUE(find(one, "ENTER TO START AGAINST THE COMPUTER    1: CHOOSE ITS LEVEL"));
}

// "YOU" and "COMPUTER: NORMAL" by the horses while the race has just started,
// on the playfield, over or under each horse's own columns, then gone.
TEST(OnePlayer, LabelsByTheHorsesAtARacesStart) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    for (int t = 0; t < 30; t++) (void)state->step(cInput());
    cScreenOverlay o;
    o.computerHorse = 0;
    o.computerLevel = kLevelNormal;
    o.raceStart = true;
    const auto lines = lines_of(*state, o);
    const char *const labels[2] = {"COMPUTER: NORMAL", "YOU"};
    for (int h = 0; h < 2; h++) {
        const Line *l = find(lines, labels[h]);
        ASSERT_TRUE(l) << labels[h];
        const cPlayer &p = state->race.players[h];
        EXPECT_GE(l->box.x, 0);
        EXPECT_GE(l->box.y, 0);
        EXPECT_LE(l->box.y + l->box.h, kPlayfieldHeight) << labels[h];
        EXPECT_TRUE(l->box.x < p.x + 162 && l->box.x + l->box.w > p.x) << labels[h] << " not over its horse";
        EXPECT_LT(std::abs(l->box.y - p.y), 260) << labels[h] << " far from its horse";
    }
    o.raceStart = false;
    const auto later = lines_of(*state, o);
    EXPECT_FALSE(find(later, "YOU"));
    EXPECT_FALSE(find(later, "COMPUTER: NORMAL"));
}

TEST(OnePlayer, TheScoreLineAndTheOfferOfTheNextLevel) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    state->race.players[1].x = 1921;
    (void)state->step(cInput());
    ASSERT_TRUE(state->race.redWins);
    const int wins[2] = {1, 2};
    struct Case {
        int computer;
        bool offer;
        const char *score, *offerLine;
    };
    const Case cases[] = {
        {-1, false, "BLUE 1  RED 2", nullptr},
        {0, false, "YOU 2  COMPUTER 1", nullptr},
        {1, false, "YOU 1  COMPUTER 2", nullptr},
        {0, true, "YOU 2  COMPUTER 1", "TWO WINS IN A ROW:  PRESS 1 FOR HARD"},
    };
    for (const Case &c : cases) {
        cScreenOverlay o;
        o.computerHorse = c.computer;
        o.computerLevel = kLevelNormal;
        o.offerNextLevel = c.offer;
        const auto lines = lines_of(*state, o, wins);
        EXPECT_TRUE(find(lines, c.score)) << c.score;
        EXPECT_TRUE(find(lines, "ROD HEST WINS")) << "the rules' own text stays";
        if (c.offerLine) {
            const Line *l = find(lines, c.offerLine);
            ASSERT_TRUE(l);
            EXPECT_LE(l->box.x + l->box.w, kPlayfieldWidth);
        }
        if (!c.offerLine) {
            for (const Line &l : lines) EXPECT_NE(l.text.rfind("TWO WINS", 0), 0u) << "offered unasked: " << l.text;
        }
    }
}

// Key 1 on the title shows the line, not the race; the keys move along it,
// ENTER starts the race at the level on it, BACKSPACE goes back.
TEST(OnePlayer, TheLevelLine) {
    const auto state = title();
    cMatch match;
    match.create(-1, kLevelNormal);
    const cSettings keys;
    cLevelChoice line;
    cInput one = {};
    one.onePlayer = true;
    cInput in = one;
    EXPECT_FALSE(line.take(in, {}, *state, match, keys));
    EXPECT_TRUE(line.open);
    EXPECT_FALSE(in.onePlayer || in.enter) << "key 1 went on to the title";
    EXPECT_EQ(line.menu.selected, kLevelNormal);
    ASSERT_EQ(line.menu.rows.size(), size_t(kLevelCount));
    EXPECT_EQ(line.menu.rows[kLevelHardest].label, "HARDEST");
    EXPECT_NE(line.menu.note.find("YOU: BLUE HORSE, W / S"), std::string::npos) << line.menu.note;
    EXPECT_LE(kMenuRowX + text_length(assets().font, line.menu.note.c_str()), kPlayfieldWidth) << line.menu.note;
    EXPECT_LE(kMenuHeadingX + text_length(assets().font, line.menu.hint.c_str()), kPlayfieldWidth) << line.menu.hint;

    struct Step {
        std::vector<int> presses;
        bool open;       // the line afterwards
        bool starts;     // the one-player key goes on to the match
        int level;       // the match's level afterwards
    };
    const Step steps[] = {
        {{KEY_S}, true, false, kLevelNormal},
        {{KEY_DOWN, KEY_ENTER}, false, true, kLevelHardest},
    };
    for (const Step &s : steps) {
        in = cInput();
        in.enter = true;  // held with the presses: it is the line's, not the title's
        line.take(in, s.presses, *state, match, keys);
        EXPECT_EQ(line.open, s.open);
        EXPECT_EQ(in.onePlayer, s.starts);
        EXPECT_FALSE(in.enter);
        EXPECT_EQ(match.level, s.level);
    }
    // BACKSPACE: back to the title, nothing started, the level as it was.
    in = one;
    line.take(in, {}, *state, match, keys);
    ASSERT_TRUE(line.open);
    in = cInput();
    EXPECT_FALSE(line.take(in, {KEY_W, KEY_BACKSPACE}, *state, match, keys));
    EXPECT_FALSE(line.open);
    EXPECT_FALSE(in.onePlayer);
    EXPECT_EQ(match.level, kLevelHardest);
    // The line stops at its ends: W on EASY stays on EASY, S on HARDEST on
    // HARDEST; the note saying who rides which horse stays as it moves.
    match.level = kLevelEasy;
    in = one;
    line.take(in, {}, *state, match, keys);
    const std::string note = line.menu.note;
    in = cInput();
    line.take(in, {KEY_W, KEY_UP}, *state, match, keys);
    EXPECT_EQ(line.menu.selected, kLevelEasy);
    line.take(in, {KEY_S}, *state, match, keys);
    EXPECT_EQ(line.menu.note, note);
    line.take(in, {KEY_S, KEY_S, KEY_S, KEY_DOWN}, *state, match, keys);
    EXPECT_EQ(line.menu.selected, kLevelHardest);
    EXPECT_EQ(line.menu.note, note);
    line.take(in, {KEY_ENTER}, *state, match, keys);
    EXPECT_EQ(match.level, kLevelHardest);
    // With --computer red the player rides blue; with blue, red.
    match.create(0, kLevelEasy);
    in = one;
    line.take(in, {}, *state, match, keys);
    EXPECT_NE(line.menu.note.find("YOU: RED HORSE, UP / DOWN"), std::string::npos) << line.menu.note;
}

}  // namespace
