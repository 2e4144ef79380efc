// What a player reads off the shipped pictures: a kiwi seen on a horse is one the
// rules count, and the horses and the kiwi stay apart for every eye.
#include <allegro.h>
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::string asset(const char *name) { return std::string(KIWI_SOURCE_DIR "/assets/") + name; }

struct cLoaded {
    BITMAP *b;
    explicit cLoaded(const char *name) : b(load_bitmap(asset(name).c_str(), nullptr)) {}
    ~cLoaded() {
        if (b) destroy_bitmap(b);
    }
};

bool shows(BITMAP *b, int x, int y) { return getpixel(b, x, y) != makecol(255, 0, 255); }

// The visible pixels of a picture, one row of bits a row, with the picture's
// top-left corner at column and row `pad`.
constexpr int kWide = 512;
using cRow = std::bitset<kWide>;
struct cMask {
    int pad = 0;
    std::vector<cRow> rows;
    int first = 0, last = -1;  // the rows that show anything, in picture rows
};

// The kiwi as rotate_sprite draws it at `angle`, so the turn's own rounding counts.
cMask turned_mask(BITMAP *kiwi, fixed angle) {
    const int pad = 64;
    BITMAP *canvas = create_bitmap(kiwi->w + 2 * pad, kiwi->h + 2 * pad);
    clear_to_color(canvas, makecol(255, 0, 255));
    rotate_sprite(canvas, kiwi, pad, pad, angle);
    cMask m;
    m.pad = pad;
    m.rows.assign(canvas->h, cRow());
    m.first = canvas->h;
    for (int y = 0; y < canvas->h; y++)
        for (int x = 0; x < canvas->w; x++)
            if (shows(canvas, x, y)) {
                m.rows[y].set(x);
                if (y - pad < m.first) m.first = y - pad;
                m.last = y - pad;
            }
    destroy_bitmap(canvas);
    return m;
}

cMask plain_mask(BITMAP *b) {
    cMask m;
    m.rows.assign(b->h, cRow());
    m.first = b->h;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (shows(b, x, y)) {
                m.rows[y].set(x);
                if (y < m.first) m.first = y;
                m.last = y;
            }
    return m;
}

// The rules' touch test, with the kiwi's corner dx, dy from the horse's.
bool rule_touch(int dx, int dy) { return dx < 162 && -dx < 162 && dy < 0 && -dy < 159; }

// Some visible pixel of the turned kiwi on some visible pixel of the horse.
bool eye_touch(const cMask &horse, const cMask &kiwi, int dx, int dy) {
    const int shift = dx - kiwi.pad + kWide / 4;  // horse columns sit kWide/4 in
    for (int hy = horse.first; hy <= horse.last; hy++) {
        const int ky = hy - dy + kiwi.pad;
        if (ky < 0 || ky >= int(kiwi.rows.size()) || kiwi.rows[ky].none()) continue;
        const cRow k = shift >= 0 ? kiwi.rows[ky] << shift : kiwi.rows[ky] >> -shift;
        if ((k & (horse.rows[hy] << (kWide / 4))).any()) return true;
    }
    return false;
}

struct cAgreement {
    long either = 0, disagree = 0;
    long eyeOnly = 0, ruleOnly = 0;
    double share() const { return either ? double(disagree) / either : 1.0; }
};

// Every kiwi placement on a 4 px grid around the horse, at 8 turns.
cAgreement touch_agreement(BITMAP *horse, BITMAP *kiwi) {
    const cMask h = plain_mask(horse);
    cAgreement a;
    for (int turn = 0; turn < 8; turn++) {
        const cMask k = turned_mask(kiwi, itofix(turn * 32));
        for (int dy = -kiwi->h - 64; dy <= horse->h + 64; dy += 4)
            for (int dx = -kiwi->w - 64; dx <= horse->w + 64; dx += 4) {
                const bool rule = rule_touch(dx, dy), eye = eye_touch(h, k, dx, dy);
                a.either += rule || eye;
                a.disagree += rule != eye;
                a.eyeOnly += eye && !rule;
                a.ruleOnly += rule && !eye;
            }
    }
    return a;
}

// A kiwi the player sees on a horse counts, one seen to miss does not: the
// rules look only at the horse's top edge against the kiwi's rows, so the
// pictures have to put the horse's body where that edge is.
TEST(AssetReading, TouchSeenIsTouchCounted) {
    cLoaded kiwi("sKiwi.bmp");
    ASSERT_NE(kiwi.b, nullptr);
    for (const char *name : {"sHorse.bmp", "sHorse2.bmp"}) {
        SCOPED_TRACE(name);
        cLoaded horse(name);
        ASSERT_NE(horse.b, nullptr);
        const cAgreement a = touch_agreement(horse.b, kiwi.b);
        std::printf("%s: the eye and the rule disagree on %.1f %% of %ld placements (seen, not counted %ld; "
                    "counted, not seen %ld)\n",
                    name, 100 * a.share(), a.either, a.eyeOnly, a.ruleOnly);
        EXPECT_LE(a.share(), 0.35);
    }
}

// ---------------------------------------------------------------- colour

double to_linear(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct cLab {
    double L, a, b;
};

// Linear sRGB to CIELAB under D65.
cLab to_lab(const double rgb[3]) {
    const double X = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    const double Y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double Z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(X / 0.95047), fy = f(Y / 1.0), fz = f(Z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000, with kL = kC = kH = 1.
double delta_e_2000(cLab p, cLab q) {
    const double pi = 3.14159265358979323846, deg = pi / 180;
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = std::atan2(b, a) / deg;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.L - p.L, dC = C2 - C1;
    double dh = 0;
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(dh / 2 * deg);
    const double Lm = (p.L + q.L) / 2, Cm = (C1 + C2) / 2;
    double hm = h1 + h2;
    if (C1 * C2 != 0) {
        if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
        else hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
                     0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
    const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
    const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
    const double rt = -std::sin(2 * dTheta * deg) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// How the eye with one kind of cone missing sees linear sRGB: Machado, Oliveira
// and Fernandes (2009), severity 1.0.
struct cVision {
    const char *name;
    double m[3][3];
};
const cVision kVisions[] = {
    {"normal", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"protanopia", {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}},
    {"deuteranopia", {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}},
    {"tritanopia", {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}},
};

// The picture's visible pixels as that eye sees them, averaged as light adds up.
cLab mean_seen(BITMAP *b, const cVision &v) {
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            if (!shows(b, x, y)) continue;
            const int p = getpixel(b, x, y);
            const double lin[3] = {to_linear(getr(p)), to_linear(getg(p)), to_linear(getb(p))};
            for (int i = 0; i < 3; i++) {
                const double c = v.m[i][0] * lin[0] + v.m[i][1] * lin[1] + v.m[i][2] * lin[2];
                sum[i] += c < 0 ? 0 : (c > 1 ? 1 : c);
            }
            n++;
        }
    const double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    return to_lab(mean);
}

// The measure itself, on pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
TEST(AssetReading, ColourDifferenceMatchesItsPublishedPairs) {
    struct {
        cLab p, q;
        double want;
    } const pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    };
    for (const auto &c : pairs) EXPECT_NEAR(delta_e_2000(c.p, c.q), c.want, 1e-4);
    const double white[3] = {1, 1, 1};
    EXPECT_NEAR(to_lab(white).L, 100, 0.01);
    EXPECT_NEAR(to_lab(white).a, 0, 0.01);
}

// The two horses and the kiwi stay apart for eyes that lose red, green or blue:
// their mean colours at least CIEDE2000 20 apart, seen through each.
TEST(AssetReading, HorsesAndKiwiStayApartForEveryEye) {
    cLoaded blue("sHorse.bmp"), red("sHorse2.bmp"), kiwi("sKiwi.bmp");
    ASSERT_TRUE(blue.b && red.b && kiwi.b);
    for (const cVision &v : kVisions) {
        SCOPED_TRACE(v.name);
        const cLab b = mean_seen(blue.b, v), r = mean_seen(red.b, v), k = mean_seen(kiwi.b, v);
        std::printf("%-12s blue-red %.1f  blue-kiwi %.1f  red-kiwi %.1f\n", v.name, delta_e_2000(b, r),
                    delta_e_2000(b, k), delta_e_2000(r, k));
        EXPECT_GE(delta_e_2000(b, r), 20);
        EXPECT_GE(delta_e_2000(b, k), 20);
        EXPECT_GE(delta_e_2000(r, k), 20);
    }
}

// The winner's words keep the rules' pure blue on black, dark as it is, so the
// font carries them with heavy strokes: upright stems 10 pixels wide, and still a
// clear column between any two letters.
TEST(AssetReading, FontStrokesAreHeavyAndLettersStayApart) {
    FONT *f = load_font(asset("sFont.pcx").c_str(), nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    const char *text = "BLA HEST WINS";
    BITMAP *b = create_bitmap(text_length(f, text), text_height(f));
    clear_to_color(b, makecol(0, 0, 0));
    textprintf_ex(b, f, 0, 0, makecol(0, 0, 255), -1, "%s", text);
    auto ink = [&](int x, int y) { return getpixel(b, x, y) != makecol(0, 0, 0); };
    // The H's row halfway down its upper stems: two runs, each a stem.
    const int hx = text_length(f, "BLA "), hw = text_length(f, "H"), y = text_height(f) / 5;
    std::vector<int> runs;
    for (int x = hx, run = 0; x <= hx + hw; x++) {
        if (x < hx + hw && ink(x, y)) run++;
        else if (run) runs.push_back(run), run = 0;
    }
    ASSERT_EQ(runs.size(), 2u);
    for (int r : runs) EXPECT_GE(r, 10);
    // Between letters: every glyph's cell ends in at least two columns of no ink.
    int at = 0;
    for (const char *c = text; *c; c++) {
        const char one[2] = {*c, 0};
        at += text_length(f, one);
        for (int x = at - 2; x < at; x++)
            for (int yy = 0; yy < b->h; yy++) EXPECT_FALSE(ink(x, yy)) << "'" << one << "' runs into the next letter";
    }
    destroy_bitmap(b);
    destroy_font(f);
}

}  // namespace
