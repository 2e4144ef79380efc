// The winner's screen reads on black: the rules' words keep their pure blue and
// red, and every line of our own drawn with them is light enough to read.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "frame/frame_assets.h"
#include "frame/scene.h"
#include "shipped_assets.h"

namespace {

const cFrameAssets &assets() { return shipped_frame_assets(); }

// WCAG 2 relative luminance and contrast ratio.
double luminance(int colour) {
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(getr(colour)) + 0.7152 * lin(getg(colour)) + 0.0722 * lin(getb(colour));
}
double contrast_on_black(int colour) { return (luminance(colour) + 0.05) / 0.05; }

TEST(Contrast, RatioMatchesKnownColours) {
    EXPECT_NEAR(contrast_on_black(makecol(255, 255, 255)), 21.0, 1e-9);
    EXPECT_NEAR(contrast_on_black(makecol(0, 0, 255)), 2.44, 0.01);  // the blue winner's words
    EXPECT_NEAR(contrast_on_black(makecol(255, 0, 0)), 5.25, 0.01);
    EXPECT_NEAR(contrast_on_black(makecol(118, 118, 118)), 4.62, 0.01);
}

std::unique_ptr<cGameState> won(bool blue) {
    auto s = std::make_unique<cGameState>();
    s->create(3);
    s->title.playing = true;
    (blue ? s->race.blueWins : s->race.redWins) = true;
    return s;
}

// Every winner's screen there is: either horse, two players or against the
// computer, with and without the offer of the next level.
TEST(Contrast, OurLinesOnTheWinnersScreenReachFourAndAHalfToOne) {
    struct {
        const char *name;
        bool blue;
        int computer;
        bool offer;
        int firstTo;
    } const cases[] = {
        {"blue wins, two players", true, -1, false, 0},
        {"red wins, two players", false, -1, false, 0},
        {"the player wins, offered the next level", true, 1, true, 0},
        {"the computer wins", true, 0, false, 0},
        {"blue takes the match", true, -1, false, 3},
    };
    const std::string rules[] = {"BLA HEST WINS", "ROD HEST WINS", "PRESS ENTER TO CONTINUE"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = won(c.blue);
        cScreenOverlay o;
        o.computerHorse = c.computer;
        o.offerNextLevel = c.offer;
        o.firstTo = c.firstTo;
        const int wins[2] = {c.firstTo ? c.firstTo : 2, 1};
        static cScene scene;
        build_scene(*state, assets(), scene, wins, &o);
        int ours = 0, theirs = 0;
        for (const cSceneItem &i : scene.items) {
            if (i.kind != cSceneItem::Kind::Text) continue;
            SCOPED_TRACE(i.text);
            bool rule = false;
            for (const std::string &r : rules) rule |= r == i.text;
            if (rule) {
                // The rules' words keep their colour, dark as the blue is.
                EXPECT_EQ(i.colour, c.blue ? makecol(0, 0, 255) : makecol(255, 0, 0));
                theirs++;
            } else {
                EXPECT_GE(contrast_on_black(i.colour), 4.5);
                ours++;
            }
        }
        EXPECT_EQ(theirs, 2);
        EXPECT_GE(ours, 1 + c.offer + (c.firstTo > 0));  // the score, the offer when made, the match's end
    }
}

}  // namespace
