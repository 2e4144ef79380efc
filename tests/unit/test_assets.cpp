// The ten committed asset files, loaded the way the game loads them, against what the
// game needs of them: sizes that match its fixed spans, masked pictures, a mono font
// whose texts fit the playfield, and sounds with headroom that loop cleanly.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string asset(const char *name) { return std::string(KIWI_SOURCE_DIR "/assets/") + name; }

bool is_mask(BITMAP *b, int x, int y) { return getpixel(b, x, y) == makecol(255, 0, 255); }

struct PictureCase {
    const char *name;
    int min_w, max_w, min_h, max_h;
};

// Horses and kiwis are tested against spans of 162 x 159: the horse fills the top rows,
// where the rules look for its top edge, and the kiwi a ball a little lower in a taller
// picture; the star is stretched from 4 to 31 pixels; the logo at (100, 80) must end
// above the prompt at y 600 and inside x 1820.
const PictureCase kPictures[] = {
    {"sHorse.bmp", 150, 175, 50, 90}, {"sHorse2.bmp", 150, 175, 50, 90}, {"sKiwi.bmp", 150, 175, 150, 240},
    {"sStar.bmp", 16, 64, 16, 64},      {"sLogo.bmp", 400, 1720, 150, 500},
};

TEST(Assets, PicturesLoadMaskedAndInTheirSizes) {
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(c.name);
        BITMAP *b = load_bitmap(asset(c.name).c_str(), nullptr);
        ASSERT_NE(b, nullptr) << "cannot load " << asset(c.name);
        EXPECT_GE(b->w, c.min_w);
        EXPECT_LE(b->w, c.max_w);
        EXPECT_GE(b->h, c.min_h);
        EXPECT_LE(b->h, c.max_h);
        // Every picture is drawn masked: its whole border is the mask colour, and it
        // has something to show.
        int border = 0, edge = 0, ink = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++) {
                bool on_edge = x == 0 || y == 0 || x == b->w - 1 || y == b->h - 1;
                if (on_edge) {
                    edge++;
                    border += is_mask(b, x, y);
                } else {
                    ink += !is_mask(b, x, y);
                }
            }
        EXPECT_EQ(border, edge) << "border pixels that are not magenta";
        EXPECT_GT(ink, b->w * b->h / 10);
        destroy_bitmap(b);
    }
}

// The two horses must not be swapped: player 0 is the blue one.
TEST(Assets, HorsesAreBlueAndRed) {
    const char *names[2] = {"sHorse.bmp", "sHorse2.bmp"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        BITMAP *b = load_bitmap(asset(names[i]).c_str(), nullptr);
        ASSERT_NE(b, nullptr);
        int blue = 0, red = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++) {
                int p = getpixel(b, x, y);
                if (p == makecol(255, 0, 255)) continue;
                blue += getb(p) > getr(p) + 80;
                red += getr(p) > getb(p) + 80 && getr(p) > getg(p) + 80;  // red, not the riders' yellow
            }
        if (i == 0) EXPECT_GT(blue, 4 * red);
        else EXPECT_GT(red, 4 * blue);
        destroy_bitmap(b);
    }
}

// The kiwi spins about its centre, so nothing of it may leave the inscribed circle.
TEST(Assets, KiwiStaysInsideItsCircle) {
    BITMAP *b = load_bitmap(asset("sKiwi.bmp").c_str(), nullptr);
    ASSERT_NE(b, nullptr);
    double cx = b->w / 2.0, cy = b->h / 2.0, r = (b->w < b->h ? b->w : b->h) / 2.0;
    int outside = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (!is_mask(b, x, y) && dx * dx + dy * dy > r * r) outside++;
        }
    EXPECT_EQ(outside, 0);
    destroy_bitmap(b);
}

// Squeezed to 4 pixels, the library's stretch must still find star pixels.
TEST(Assets, StarSurvivesTheSmallestStretch) {
    BITMAP *star = load_bitmap(asset("sStar.bmp").c_str(), nullptr);
    ASSERT_NE(star, nullptr);
    for (int size : {4, 5, 7, 31}) {
        SCOPED_TRACE(size);
        BITMAP *dst = create_bitmap(size, size);
        clear_to_color(dst, makecol(0, 0, 0));
        stretch_sprite(dst, star, 0, 0, size, size);
        int brightest = 0;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                int p = getpixel(dst, x, y);
                int v = getr(p) + getg(p) + getb(p);
                if (v > brightest) brightest = v;
            }
        EXPECT_GT(brightest, 3 * 200);
        destroy_bitmap(dst);
    }
    destroy_bitmap(star);
}

TEST(Assets, FontIsMonoTallAndEveryGameTextFits) {
    FONT *f = load_font(asset("sFont.pcx").c_str(), nullptr, nullptr);
    ASSERT_NE(f, nullptr) << "cannot load " << asset("sFont.pcx");
    EXPECT_TRUE(is_mono_font(f)) << "a colour font would ignore the text colour";
    EXPECT_GE(text_height(f), 40);
    struct {
        const char *text;
        int x, y;
    } const texts[] = {{"PRESS ENTER TO PLAY", 80, 600},
                       {"BLA HEST WINS", 10, 60},
                       {"ROD HEST WINS", 10, 60},
                       {"PRESS ENTER TO CONTINUE", 100, 500}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_LE(t.x + text_length(f, t.text), 1920);
        EXPECT_LE(t.y + text_height(f), 1080);
    }
    // Every printable character is there, and drawn in the colour asked for.
    BITMAP *b = create_bitmap(200, 100);
    for (int c = 33; c <= 126; c++) {
        char s[2] = {(char)c, 0};
        SCOPED_TRACE(s);
        clear_to_color(b, makecol(0, 0, 0));
        textprintf_ex(b, f, 0, 0, makecol(0, 0, 255), -1, "%s", s);
        int inked = 0, other = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++) {
                int p = getpixel(b, x, y);
                inked += p == makecol(0, 0, 255);
                other += p != makecol(0, 0, 255) && p != makecol(0, 0, 0);
            }
        EXPECT_GT(inked, 40);
        EXPECT_EQ(other, 0);
    }
    destroy_bitmap(b);
    destroy_font(f);
}

struct SoundCase {
    const char *name;
    double min_s, max_s;
    bool loops;
};

// The intro must end within the 200-tick intro; the music loops; a chirp is a
// quick call, over within the loudness meter's 400 ms block.
const SoundCase kSounds[] = {
    {"sndIntro.wav", 1.0, 3.3, false},
    {"sndTitleMusic.wav", 60.0, 90.0, true},
    {"sndKiwi.wav", 0.05, 0.40, false},
    {"sndWin.wav", 1.0, 2.0, false},
};

TEST(Assets, SoundsHaveHeadroomAndTheMusicLoopsWithoutAHole) {
    for (const SoundCase &c : kSounds) {
        SCOPED_TRACE(c.name);
        SAMPLE *s = load_sample(asset(c.name).c_str());
        ASSERT_NE(s, nullptr) << "cannot load " << asset(c.name);
        EXPECT_EQ(s->bits, 16);
        EXPECT_EQ(s->stereo, 0);
        double seconds = (double)s->len / s->freq;
        EXPECT_GE(seconds, c.min_s);
        EXPECT_LE(seconds, c.max_s);
        // 16-bit samples are held unsigned, centred on 0x8000.
        const unsigned short *d = static_cast<const unsigned short *>(s->data);
        int peak = 0;
        for (unsigned long i = 0; i < s->len; i++) {
            int v = std::abs((int)d[i] - 0x8000);
            if (v > peak) peak = v;
        }
        // Heard, and under -6 dBFS: the voices play at full gain and add up
        // (their sum, set by the mix's loudness ladder, is tests/assets' to check).
        EXPECT_GE(peak, 1000);
        EXPECT_LE(peak, 16384);
        if (c.loops) {
            // The seam: from the last sample to the first is a step like any
            // other in the tune, and neither end is a stretch of silence.
            auto at = [&](unsigned long i) { return (int)d[i % s->len] - 0x8000; };
            int steepest = 0;
            for (unsigned long i = 1; i < s->len; i++) steepest = std::max(steepest, std::abs(at(i) - at(i - 1)));
            EXPECT_LE(std::abs(at(0) - at(s->len - 1)), steepest / 4) << "the seam jumps";
            const unsigned long quiet = (unsigned long)s->freq / 100;  // 10 ms
            auto silent_run = [&](long from, long dir) {
                unsigned long n = 0;
                while (n < s->len && std::abs(at((unsigned long)(from + dir * (long)n))) < 64) n++;
                return n;
            };
            EXPECT_LT(silent_run(0, 1), quiet) << "silence at the start";
            EXPECT_LT(silent_run((long)s->len - 1, -1), quiet) << "silence at the end";
        }
        destroy_sample(s);
    }
}

}  // namespace
