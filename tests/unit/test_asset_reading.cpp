// What a player reads off the shipped pictures: a kiwi seen on a horse is one the
// rules count, and the horses and the kiwi stay apart for every eye.
#include <allegro.h>
#include <gtest/gtest.h>

#include <bitset>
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

}  // namespace
