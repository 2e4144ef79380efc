// Frames as the loop makes them, with the real assets, against the loop
// written literally: clear the buffer, draw the stars, the race or the logo and
// the prompt with the library, stretch the whole buffer onto the screen. The
// game's frame writes only what changed, band by band below 1440p and whole
// above, so the screen it keeps must hold the literal frame after every tick.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "frame/scene.h"
#include "literal_frame.h"

namespace {

struct FrameTest : ::testing::Test {
    static cFrameAssets assets;
    static bool loaded;
    static void SetUpTestSuite() {
        char here[4096];
        ASSERT_TRUE(getcwd(here, sizeof here));
        ASSERT_EQ(chdir(KIWI_SOURCE_DIR "/assets"), 0);
        loaded = load_frame_assets(assets);
        ASSERT_EQ(chdir(here), 0);
    }
    void SetUp() override { ASSERT_TRUE(loaded); }
};
cFrameAssets FrameTest::assets;
bool FrameTest::loaded = false;

uint32_t *row(BITMAP *b, int y) { return reinterpret_cast<uint32_t *>(b->line[y]); }

// Where the first pixel that is not black is, or (-1, -1).
std::pair<int, int> first_lit(BITMAP *b) {
    static const std::vector<uint32_t> black(4096, 0);
    for (int y = 0; y < b->h; y++) {
        if (std::memcmp(b->line[y], black.data(), size_t(b->w) * 4) == 0) continue;
        for (int x = 0; x < b->w; x++)
            if (row(b, y)[x] != 0) return {x, y};
    }
    return {-1, -1};
}

::testing::AssertionResult same_screen(BITMAP *want, BITMAP *got) {
    for (int y = 0; y < want->h; y++) {
        if (std::memcmp(want->line[y], got->line[y], size_t(want->w) * 4) == 0) continue;
        for (int x = 0; x < want->w; x++)
            if (row(want, y)[x] != row(got, y)[x])
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): literal "
                                                     << std::hex << row(want, y)[x] << ", game " << row(got, y)[x];
    }
    return ::testing::AssertionSuccess();
}

// Intro, title, the race with both horses steered, both winner screens and
// the restarts after them, on a w x h screen. The game's screen is compared
// with the literal one every `every` ticks (and on the ticks where the picture
// changes most); the buffer must be all black after every frame.
void play_and_compare(const cFrameAssets &assets, int w, int h, int every) {
    static cGameState state;
    state.create(7);
    cHorseKiwiCol &race = state.race;
    const cTitle &title = state.title;
    BITMAP *buffer = create_bitmap(1920, 1080), *literal = create_bitmap(1920, 1080);
    BITMAP *screenGame = create_bitmap(w, h), *screenLiteral = create_bitmap(w, h);
    clear_bitmap(buffer);
    // What the screen had before the game: none of it may show through.
    clear_to_color(screenGame, makecol(90, 60, 30));
    cGame game = {&state, buffer, &assets, w, h};
    cShown shown;

    for (int tick = 1; tick <= 900; tick++) {
        key[KEY_ENTER] = tick == 230 || tick == 700 || tick == 800;
        key[KEY_S] = tick % 90 < 30;
        key[KEY_W] = tick % 90 > 60;
        key[KEY_UP] = tick % 70 < 20;
        key[KEY_DOWN] = tick % 70 > 50;
        if (tick == 600) race.players[0].x = 1921;  // blue wins, ENTER at 700
        if (tick == 750) race.players[1].x = 1921;  // red wins, ENTER at 800
        run_tick(game);
        make_frame({&state, buffer, &assets, w, h}, shown, screenGame);
        if (tick == 650 || tick == 760) {
            ASSERT_TRUE(race.blueWins || race.redWins);
        }
        const auto lit = first_lit(buffer);
        ASSERT_EQ(lit.first, -1) << "tick " << tick << ": pixel left at (" << lit.first << ", " << lit.second << ")";
        const bool turn = tick == 1 || tick == 201 || tick == 231 || (tick >= 600 && tick % 50 < 2);
        if (tick % every == 0 || turn) {
            draw_literal_frame(state, assets, literal);
            stretch_sprite(screenLiteral, literal, 0, 0, w, h);
            ASSERT_TRUE(same_screen(screenLiteral, screenGame)) << "at " << w << " x " << h << ", tick " << tick;
        }
    }
    EXPECT_TRUE(title.playing);
    key[KEY_ENTER] = key[KEY_S] = key[KEY_W] = key[KEY_UP] = key[KEY_DOWN] = 0;
    for (BITMAP *b : {buffer, literal, screenGame, screenLiteral}) destroy_bitmap(b);
}

// The playfield's own size, a smaller screen (rows and columns skipped), and
// the big ones whose present shares its rows among cores (doubled, and an
// uneven stretch up). The big ones are compared less often: the library's
// stretch that makes the literal screen is slow there.
struct ScreenSize {
    int w, h, every;
};

void PrintTo(const ScreenSize &s, std::ostream *os) { *os << s.w << " x " << s.h; }

struct FrameOnScreen : FrameTest, ::testing::WithParamInterface<ScreenSize> {};

TEST_P(FrameOnScreen, HoldsTheLiteralFrameAfterEveryTick) {
    play_and_compare(assets, GetParam().w, GetParam().h, GetParam().every);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameOnScreen,
                         ::testing::Values(ScreenSize{1920, 1080, 5}, ScreenSize{1366, 768, 5},
                                           ScreenSize{3840, 2160, 30}, ScreenSize{2560, 1440, 30}),
                         [](const ::testing::TestParamInfo<ScreenSize> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The stars drawn from their sizes made once: the very pixels of the
// library's stretch at every size, cut by every edge and by bands of rows.
TEST_F(FrameTest, StarSizesGiveTheStretchedPixels) {
    BITMAP *want = create_bitmap(200, 120), *got = create_bitmap(200, 120);
    const int clips[][4] = {{0, 0, 199, 119}, {0, 40, 199, 47}, {0, 51, 199, 51}, {30, 0, 60, 119}};
    int cases = 0;
    for (const auto &c : clips)
        for (int size = 1; size <= cStarSizes::kMax; size++)
            for (int x : {-33, -20, -7, -1, 0, 5, 180, 190})
                for (int y : {-31, -5, 0, 30, 44, 50, 100}) {
                    clear_bitmap(want);
                    clear_bitmap(got);
                    set_clip_rect(want, c[0], c[1], c[2], c[3]);
                    set_clip_rect(got, c[0], c[1], c[2], c[3]);
                    cStar star{x, y, size};
                    star.draw(want, assets.star);
                    draw_star(got, star, assets.starSizes);
                    ASSERT_TRUE(same_screen(want, got)) << "size " << size << " at (" << x << ", " << y << ")";
                    cases++;
                }
    EXPECT_EQ(cases, 4 * 31 * 8 * 7);
    destroy_bitmap(want);
    destroy_bitmap(got);
}

// The logo and the prompt as still pictures give the literal title's pixels
// in the cells marked, over stars, and leave every other cell alone.
TEST_F(FrameTest, StillTitleDrawsTheLiteralPixelsInMarkedCellsOnly) {
    BITMAP *want = create_bitmap(1920, 1080), *got = create_bitmap(1920, 1080);
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++) row(want, y)[x] = uint32_t(x * 7 + y * 13) & 0xFFFFFF;
    blit(want, got, 0, 0, 0, 0, 1920, 1080);
    BITMAP *before = create_bitmap(1920, 1080);
    blit(want, before, 0, 0, 0, 0, 1920, 1080);
    cTitle title;
    title.create();
    title.showPrompt = true;
    title.draw(want, assets.logo, assets.font);

    Damage cells;
    cells.reset(1920, 1080);
    // Odd shapes: cell columns across the logo's edge, single rows, the
    // prompt's first and last rows, and the right edge.
    cells.mark(90, 70, 40, 3);
    cells.mark(500, 100, 700, 1);
    cells.mark(1000, 90, 17, 200);  // down the title letters and past the logo's foot
    cells.mark(0, 600, 1920, 1);
    cells.mark(300, 600 + text_height(assets.font) - 1, 1620, 5);
    cells.mark(1800, 90, 120, 300);
    static cGameState state;
    state.create();
    state.title = title;
    cScene scene;
    build_scene(state, assets, scene);
    for (cSceneItem &item : scene.items)
        if (item.kind == cSceneItem::Kind::Still) {
            item.cells = &cells;
            draw_item(got, item);
        }

    int inCells = 0;
    for (int y = 0; y < 1080; y++) {
        std::vector<bool> marked(1920, false);
        cells.spans(y, [&](int a, int b) {
            for (int x = a; x < b; x++) marked[size_t(x)] = true;
        });
        for (int x = 0; x < 1920; x++) {
            const uint32_t expect = marked[size_t(x)] ? row(want, y)[x] : row(before, y)[x];
            ASSERT_EQ(row(got, y)[x], expect) << "at (" << x << ", " << y << ")";
            inCells += marked[size_t(x)] && row(want, y)[x] != row(before, y)[x];
        }
    }
    EXPECT_GT(inCells, 1000);  // the cells did hold logo and prompt pixels
    for (BITMAP *b : {want, got, before}) destroy_bitmap(b);
}

// The smallest box holding every pixel that is not black, or an empty one.
cBox lit_box(BITMAP *b) {
    int x0 = b->w, y0 = b->h, x1 = -1, y1 = -1;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (row(b, y)[x] != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? cBox{0, 0, 0, 0} : cBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string str(const cBox &b) {
    return std::to_string(b.w) + " x " + std::to_string(b.h) + " at (" + std::to_string(b.x) + ", " +
           std::to_string(b.y) + ")";
}

// Whether the item's box holds every pixel drawn with at most `spare` pixels
// more on any side; `spared` tells whether it had any.
::testing::AssertionResult holds(const cBox &drawn, const cBox &item, int spare, bool *spared = nullptr) {
    const int sides[] = {drawn.x - item.x, drawn.y - item.y, item.x + item.w - drawn.x - drawn.w,
                         item.y + item.h - drawn.y - drawn.h};
    bool any = false;
    for (int side : sides) {
        if (side < 0 || side > spare)
            return ::testing::AssertionFailure() << "drawn " << str(drawn) << ", the item's box " << str(item);
        any = any || side > 0;
    }
    if (spared) *spared = any;
    return ::testing::AssertionSuccess();
}

// A picture with no pixel of the mask colour: what is drawn of it fills the
// whole of what the drawing can reach.
BITMAP *opaque_square(int w, int h) {
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, makecol(255, 255, 255));
    return b;
}

// A font whose every glyph fills its w x h cell: grabbed from a sheet of
// cells in reading order from the space, framed by the sheet's colour 255.
FONT *filled_font(int w, int h) {
    const int perRow = 16, rows = 6;
    BITMAP *sheet = create_bitmap_ex(8, perRow * (w + 1) + 1, rows * (h + 1) + 1);
    clear_to_color(sheet, 255);
    for (int c = 0; c < 95; c++) {
        const int x = 1 + c % perRow * (w + 1), y = 1 + c / perRow * (h + 1);
        rectfill(sheet, x, y, x + w - 1, y + h - 1, 1);
    }
    FONT *f = grab_font_from_bitmap(sheet);
    destroy_bitmap(sheet);
    return f;
}

// What a frame marks and draws for an item comes from the same record, and
// the band-by-band drawing skips an item in rows its box does not reach, so
// the box must hold every pixel the item writes, and no more. A fully opaque
// square turned through every angle (in steps of a sixteenth of the library's
// unit, beyond a whole turn and backwards too) fills its box but for the rare
// column the box keeps for the library's rounding; a line in a font whose
// glyphs fill their cells fills its box exactly. A reach one pixel short
// fails here, and so does a pixel to spare on every turn.
TEST(SceneBounds, EachBoxHoldsWhatItsItemDraws) {
    BITMAP *canvas = create_bitmap(320, 320);
    int turns = 0, spared = 0;
    for (const auto &size : {std::make_pair(162, 159), std::make_pair(31, 8), std::make_pair(1, 1)}) {
        BITMAP *square = opaque_square(size.first, size.second);
        for (fixed angle = -ftofix(3); angle < itofix(260); angle += itofix(1) / 16) {
            cScene scene;
            scene.add_turned(square, 80, 70, angle);
            clear_bitmap(canvas);
            draw_item(canvas, scene.items[0]);
            bool spare = false;
            ASSERT_TRUE(holds(lit_box(canvas), scene.items[0].box, 1, &spare))
                << size.first << " x " << size.second << " turned by " << fixtof(angle);
            turns++;
            spared += spare;
        }
        destroy_bitmap(square);
    }
    EXPECT_LT(spared, turns / 50) << "of " << turns << " turns";

    FONT *font = filled_font(9, 14);
    ASSERT_TRUE(font);
    for (const char *text : {"BLA HEST WINS", "PRESS ENTER TO CONTINUE", "I", " "}) {
        cScene scene;
        scene.add_text(font, 10, 60, makecol(0, 0, 255), text);
        clear_bitmap(canvas);
        draw_item(canvas, scene.items[0]);
        if (std::strcmp(text, " ") != 0) {
            ASSERT_TRUE(holds(lit_box(canvas), scene.items[0].box, 0)) << '"' << text << '"';
        }
    }
    destroy_font(font);
    destroy_bitmap(canvas);
}

}  // namespace
