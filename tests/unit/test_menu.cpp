// The title screens' menu: choosing rows, changing them, going back.
#include <allegro.h>
#include <gtest/gtest.h>

#include "frame/menu.h"

namespace {

// The cases below count on exactly three rows: index 2 is the last, so a step down from it must
// wrap to 0 or stop.
cMenu three_rows() {
    cMenu m;
    m.heading = "SETTINGS";
    m.rows = {{"MUSIC", "10"}, {"EFFECTS", "10"}, {"SCREEN", "FULL"}};
    return m;
}

TEST(Menu, KeysChooseChangeAndGoBack) {
    struct Case {
        int key;
        int selectedBefore;
        cMenuAct act;
        int selectedAfter, step;
        bool enter;
    };
    const Case cases[] = {
        {KEY_S, 0, cMenuAct::moved, 1, 0, false},
        {KEY_DOWN, 1, cMenuAct::moved, 2, 0, false},
        {KEY_DOWN, 2, cMenuAct::moved, 0, 0, false},  // wraps at the bottom
        {KEY_W, 0, cMenuAct::moved, 2, 0, false},     // and at the top
        {KEY_UP, 2, cMenuAct::moved, 1, 0, false},
        {KEY_ENTER, 1, cMenuAct::change, 1, 1, true},
        {KEY_ENTER_PAD, 1, cMenuAct::change, 1, 1, true},
        {KEY_RIGHT, 2, cMenuAct::change, 2, 1, false},
        {KEY_LEFT, 0, cMenuAct::change, 0, -1, false},
        {KEY_BACKSPACE, 1, cMenuAct::back, 1, 0, false},
        {KEY_Q, 1, cMenuAct::none, 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh menu for each case, so no selection carries over from the key before.
        cMenu m = three_rows();
        m.selected = c.selectedBefore;
        const cMenuEvent e = m.press(c.key);
        EXPECT_EQ(e.act, c.act);
        EXPECT_EQ(m.selected, c.selectedAfter);
        // Row, step and enter are compared for a change only; the zeros and false in the other
        // cases are fillers that nothing checks. A change leaves the selection where it was, so
        // selectedAfter is also the row it must name.
        if (c.act == cMenuAct::change) {
            EXPECT_EQ(e.row, c.selectedAfter);
            EXPECT_EQ(e.step, c.step);
            EXPECT_EQ(e.enter, c.enter);
        }
    }
}

// A line that does not wrap stops at its ends; its note may stay as it moves.
TEST(Menu, ALineThatDoesNotWrapStopsAtItsEnds) {
    struct Case {
        int key, selectedBefore;
        cMenuAct act;
        int selectedAfter;
    };
    const Case cases[] = {
        {KEY_W, 0, cMenuAct::none, 0},
        {KEY_UP, 0, cMenuAct::none, 0},
        {KEY_S, 2, cMenuAct::none, 2},
        {KEY_DOWN, 2, cMenuAct::none, 2},
        {KEY_S, 0, cMenuAct::moved, 1},
        {KEY_W, 2, cMenuAct::moved, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The key alone does not tell the cases apart: KEY_S is pressed from row 2, where it
        // stops, and from row 0, where it moves.
        SCOPED_TRACE(c.selectedBefore);
        cMenu m = three_rows();
        m.wraps = false;
        // Matters in the last two cases, which do move: without it a move clears the note, as the
        // next test shows.
        m.noteStays = true;
        m.note = "WHAT THE ROWS ARE FOR";
        m.selected = c.selectedBefore;
        EXPECT_EQ(m.press(c.key).act, c.act);
        EXPECT_EQ(m.selected, c.selectedAfter);
        EXPECT_EQ(m.note, "WHAT THE ROWS ARE FOR");
    }
}

TEST(Menu, NoteGoesWhenTheSelectionMovesAndEmptyMenusStayPut) {
    cMenu m = three_rows();
    m.note = "KEY USED";
    // Right changes the row's value without moving the selection, so the note survives it.
    m.press(KEY_RIGHT);
    EXPECT_EQ(m.note, "KEY USED");
    m.press(KEY_S);
    EXPECT_EQ(m.note, "");

    // With no rows there is nothing to choose or change, but BACKSPACE must still lead out of the
    // menu.
    cMenu empty;
    for (int k : {KEY_S, KEY_W, KEY_ENTER, KEY_LEFT}) EXPECT_EQ(empty.press(k).act, cMenuAct::none);
    EXPECT_EQ(empty.press(KEY_BACKSPACE).act, cMenuAct::back);
    // A selection left past the rows' end (rows taken away) is brought back.
    m.selected = 7;
    // Three rows make 2 the last index. Wrapping 7 round would give 7 % 3 = 1, so the expected 2
    // tells a clamp to the last row from a wrap.
    EXPECT_EQ(m.press(KEY_ENTER).row, 2);
}

}  // namespace
