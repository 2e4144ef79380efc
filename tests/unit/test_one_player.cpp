// One player against the computer, as the screen says it: the title's level
// line, the legend naming the player's keys and the computer's horse, the
// labels by the horses at a race's start, the score line, and the offer of
// the next level.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/level_choice.h"
#include "frame/frame_assets.h"
#include "frame/menu.h"
#include "frame/scene.h"
#include "game/computer.h"
#include "game/playfield.h"
#include "shipped_assets.h"

namespace {

const cFrameAssets &assets() { return shipped_frame_assets(); }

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

// While M has the sound off a small word says so in the bottom-right
// corner, on the title, over a menu and in a race.
TEST(Title, MutedShowsInACorner) {
    auto state = title();
    cMenu menu;
    menu.heading = "SETTINGS";
    for (int where = 0; where < 3; where++) {
        SCOPED_TRACE(where);
        if (where == 2) state->title.playing = true;
        for (bool muted : {false, true}) {
            cScreenOverlay o;
            o.muted = muted;
            o.menu = where == 1 ? &menu : nullptr;
            const auto lines = lines_of(*state, o);
            const Line *word = find(lines, "MUTED");
            ASSERT_EQ(word != nullptr, muted);
            if (!word) continue;
            EXPECT_EQ(word->box.x + word->box.w, kPlayfieldWidth - kCornerX);
            EXPECT_EQ(word->box.y + word->box.h, kPlayfieldHeight - kCornerY);
        }
    }
    // Against the computer the running score has that corner: MUTED stands over it.
    cScreenOverlay o;
    o.muted = o.raceScore = true;
    o.computerHorse = 1;
    const int wins[2] = {1, 0};
    const auto lines = lines_of(*state, o, wins);
    const Line *word = find(lines, "MUTED"), *score = find(lines, "YOU 1  COMPUTER 0");
    ASSERT_TRUE(word && score);
    EXPECT_EQ(word->box.y + word->box.h, score->box.y);
    EXPECT_EQ(word->box.x + word->box.w, score->box.x + score->box.w);
}

// The legend names every way in, each line centred and no wider than its
// room, and stands between the logo and the prompt as one block, the prompt
// under its last line.
TEST(Title, TheLegendNamesEveryWayInAndSitsOverThePrompt) {
    const auto state = title();
    ASSERT_TRUE(state->title.showPrompt);
    for (bool full : {true, false})
        for (int computer : {-1, 1}) {
            SCOPED_TRACE(full);
            SCOPED_TRACE(computer);
            cSettings keys;
            keys.fullScreen = full;
            cScreenOverlay o;
            o.keys = &keys;
            o.computerHorse = computer;
            static cScene scene;
            build_scene(*state, assets(), scene, nullptr, &o);
            std::string all;
            std::vector<cBox> boxes;
            for (const cSceneItem &i : scene.items)
                if (i.kind == cSceneItem::Kind::Text) {
                    all += std::string(i.text) + "|";
                    boxes.push_back(i.box);
                }
            for (const char *way : {"ENTER TO START", "1: ", "O SETTINGS", "H HOST", "J JOIN", "R REPLAYS", "P PAUSE",
                                    "M MUTE",
                                    full ? "F11 / ALT+ENTER WINDOW" : "F11 / ALT+ENTER FULL SCREEN", "ESC QUIT"})
                EXPECT_NE(all.find(way), std::string::npos) << way << " in " << all;
            ASSERT_GE(boxes.size(), size_t(4));
            for (size_t i = 0; i < boxes.size(); i++) {
                const cBox &b = boxes[i];
                EXPECT_LE(b.w, i < 3 ? kPlayfieldWidth : kLegendWidth);
                EXPECT_LE(std::abs(b.x + b.w / 2 - kPlayfieldWidth / 2), 1) << "line " << i << " not centred";
                if (i > 0) {
                    EXPECT_GT(b.y, boxes[i - 1].y);
                }
            }
            EXPECT_GE(boxes.front().y, kLogoY + assets().logo->h);
            EXPECT_LE(boxes.back().y + boxes.back().h, kPromptY);
            EXPECT_EQ(boxes.back().y, kPromptY - kLegendStep) << "the prompt is not under the legend";
        }
}

// The gap between two boxes, 0 when they touch or overlap: the larger of the
// gaps across and down.
int gap(const cBox &a, const cBox &b) {
    const int across = std::max({0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
    const int down = std::max({0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
    return std::max(across, down);
}

bool overlap(const cBox &a, const cBox &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Who is who at a race's start, at every row either horse can be in (on a grid of 20) (from
// blue's start above the top edge to red's on the bottom one), level or one
// horse ahead: each label inside the playfield, clear of both horses'
// pictures and of the other label, and near its own horse; then gone.
TEST(OnePlayer, LabelsStayApartInsideAndByTheirHorsesAtEveryStartRow) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    ASSERT_TRUE(state->title.playing);
    const struct {
        int computer, level, own;
        const char *labels[2];
    } riders[] = {
        {-1, 0, -1, {"BLUE", "RED"}},
        {1, kLevelHardest, -1, {"YOU", "COMPUTER: HARDEST"}},
        {0, kLevelNormal, -1, {"COMPUTER: NORMAL", "YOU"}},
        {-1, 0, 1, {"OTHER PLAYER", "YOU"}},  // the joiner of a network race
    };
    const int places[][2] = {{100, 100}, {100, 330}, {600, 100}};  // the horses' x
    const BITMAP *pictures[2] = {assets().horse, assets().horse2};
    for (const auto &r : riders) {
        cScreenOverlay o;
        o.computerHorse = r.computer;
        o.computerLevel = r.level;
        o.ownHorse = r.own;
        o.raceStart = true;
        for (const auto &x : places) {
            for (int blueY = -160; blueY <= 1080; blueY += 20) {
                for (int redY = -160; redY <= 1080; redY += 20) {
                    state->race.players[0].x = x[0], state->race.players[1].x = x[1];
                    state->race.players[0].y = blueY, state->race.players[1].y = redY;
                    const auto lines = lines_of(*state, o);
                    cBox horses[2], labels[2];
                    for (int h = 0; h < 2; h++) {
                        const cPlayer &p = state->race.players[h];
                        horses[h] = {p.x, p.y, pictures[h]->w, pictures[h]->h};
                        const Line *l = find(lines, r.labels[h]);
                        ASSERT_TRUE(l) << r.labels[h];
                        labels[h] = l->box;
                    }
                    for (int h = 0; h < 2; h++) {
                        const cBox &l = labels[h];
                        SCOPED_TRACE(testing::Message() << r.labels[h] << " with the horses at (" << x[0] << ", "
                                                        << blueY << ") and (" << x[1] << ", " << redY << ")");
                        ASSERT_TRUE(l.x >= 0 && l.y >= 0 && l.x + l.w <= kPlayfieldWidth && l.y + l.h <= kPlayfieldHeight);
                        ASSERT_FALSE(overlap(l, horses[0]) || overlap(l, horses[1])) << "over a horse";
                        ASSERT_FALSE(overlap(l, labels[1 - h])) << "over the other label";
                        // Near what shows of its horse: a horse still above the top edge shows nothing.
                        const int top = std::clamp(horses[h].y, 0, kPlayfieldHeight);
                        const int bottom = std::clamp(horses[h].y + horses[h].h, 0, kPlayfieldHeight);
                        const cBox shown = {horses[h].x, top, horses[h].w, bottom - top};
                        // Room may be found only past the other horse, or over it: two horses' widths off at most.
                        ASSERT_LE(gap(l, shown), 2 * horses[h].w) << "far from its horse";
                    }
                }
            }
        }
        o.raceStart = false;
        const auto later = lines_of(*state, o);
        for (const char *label : r.labels) EXPECT_FALSE(find(later, label)) << label << " after the start";
    }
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

// The match taken on the winner's screen: on its own line under the score,
// clear of it and of the rules' "PRESS ENTER TO CONTINUE", inside the
// playfield, and only once the match is taken; the way back to the title
// under the rules' line where BACKSPACE takes it.
TEST(OnePlayer, TheMatchTakenUnderTheScore) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    state->race.players[1].x = 1921;
    (void)state->step(cInput());
    ASSERT_TRUE(state->race.redWins);
    const int taken[2] = {1, 3}, going[2] = {2, 2};
    cScreenOverlay o;
    o.firstTo = 3;
    for (int computer : {-1, 1}) {
        o.computerHorse = computer;
        const char *words = computer < 0 ? "RED TAKES THE MATCH 3-1" : "THE COMPUTER TAKES THE MATCH";
        const auto lines = lines_of(*state, o, taken);
        const Line *match = find(lines, words), *score = find(lines, computer < 0 ? "BLUE 1  RED 3" : "YOU 1  COMPUTER 3");
        const Line *goOn = find(lines, "PRESS ENTER TO CONTINUE");
        ASSERT_TRUE(match && score && goOn) << words;
        EXPECT_GE(match->box.y, score->box.y + score->box.h) << words;
        EXPECT_LE(match->box.y + match->box.h, goOn->box.y) << words;
        EXPECT_LE(match->box.x + match->box.w, kPlayfieldWidth) << words;
        for (const Line &l : lines_of(*state, o, going)) EXPECT_EQ(l.text.find("MATCH"), std::string::npos) << l.text;
    }
    // The way back named under the rules' line, above the offer of the next level.
    o.wayBack = o.offerNextLevel = true;
    o.computerHorse = 0;
    o.computerLevel = kLevelNormal;
    const auto lines = lines_of(*state, o, going);
    const Line *back = find(lines, "BACKSPACE TITLE"), *goOn = find(lines, "PRESS ENTER TO CONTINUE");
    const Line *offer = find(lines, "TWO WINS IN A ROW:  PRESS 1 FOR HARD");
    ASSERT_TRUE(back && goOn && offer);
    EXPECT_GE(back->box.y, goOn->box.y + goOn->box.h);
    EXPECT_LE(back->box.y + back->box.h, offer->box.y);
    o.wayBack = false;
    EXPECT_FALSE(find(lines_of(*state, o, going), "BACKSPACE TITLE")) << "named where it does nothing";
}

// While a race against the computer runs, the score sits in the bottom-right
// corner, inside the playfield and right of the horses' start; a two-player
// race without a match to win shows none until its winner's screen.
TEST(OnePlayer, TheScoreInItsCornerDuringTheRace) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    for (int t = 0; t < 30; t++) (void)state->step(cInput());
    ASSERT_FALSE(state->race.blueWins || state->race.redWins);
    const int wins[2] = {3, 1};
    const struct {
        int computer;
        bool corner;
        const char *score;
    } cases[] = {{1, true, "YOU 3  COMPUTER 1"}, {0, true, "YOU 1  COMPUTER 3"}, {-1, false, "BLUE 3  RED 1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.score);
        cScreenOverlay o;
        o.computerHorse = c.computer;
        o.raceScore = c.corner;
        const auto lines = lines_of(*state, o, wins);
        const Line *l = find(lines, c.score);
        if (!c.corner) {
            EXPECT_FALSE(l);
            continue;
        }
        ASSERT_TRUE(l);
        EXPECT_GT(l->box.x, kPlayfieldWidth / 2);
        EXPECT_GT(l->box.y, kPlayfieldHeight / 2);
        EXPECT_LE(l->box.x + l->box.w, kPlayfieldWidth - kCornerX);
        EXPECT_LE(l->box.y + l->box.h, kPlayfieldHeight - kCornerY);
    }
}

// The network link's figures (F3) keep clear of the horses' column on the
// left edge, under the watchers' count when there is one, each inside the
// playfield and none over another.
TEST(OnePlayer, TheLinkFiguresKeepClearOfTheHorses) {
    auto state = title();
    cInput enter = {};
    enter.enter = true;
    (void)state->step(enter);
    for (int t = 0; t < 30; t++) (void)state->step(cInput());
    const char *figures[] = {"ROUND TRIP 120 MS", "INPUT DELAY 2", "CORRECTIONS 4/S", "LOSS 5 %"};
    const int horsesRight = std::max(state->race.players[0].x + assets().horse->w,
                                     state->race.players[1].x + assets().horse2->w);
    for (const char *watching : {static_cast<const char *>(nullptr), "WATCHING: 2"}) {
        SCOPED_TRACE(watching ? watching : "no watchers");
        cScreenOverlay o;
        o.corner = figures;
        o.cornerLines = 4;
        o.watching = watching;
        const auto lines = lines_of(*state, o);
        std::vector<cBox> boxes;
        if (watching) {
            const Line *w = find(lines, watching);
            ASSERT_TRUE(w);
            boxes.push_back(w->box);
        }
        for (const char *f : figures) {
            const Line *l = find(lines, f);
            ASSERT_TRUE(l) << f;
            EXPECT_GT(l->box.x, horsesRight) << f;
            EXPECT_LE(l->box.x + l->box.w, kPlayfieldWidth - kCornerX) << f;
            EXPECT_GE(l->box.y, kCornerY) << f;
            for (const cBox &b : boxes)
                EXPECT_TRUE(l->box.y >= b.y + b.h || l->box.y + l->box.h <= b.y) << f << " over another line";
            boxes.push_back(l->box);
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
