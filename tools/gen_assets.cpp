// Draws the game's pictures and font and synthesises its sounds, deterministically:
//   gen_assets <dir>                  writes the ten asset files into <dir>
//   gen_assets <dir> --icon <file>    also writes a PNG icon of the blue horse
// Everything is computed with plain IEEE arithmetic (own sine, own noise), never the
// clock or an unseeded generator, so the same build writes the same bytes every time.
#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/icon.h"

namespace {

// ---------------------------------------------------------------- small maths

const double PI = 3.14159265358979323846;

// Sine by range reduction and a Taylor polynomial: the same on every libm.
double tsin(double x) {
    double k = std::floor(x / (2 * PI) + 0.5);
    x -= k * 2 * PI;  // -pi .. pi
    if (x > PI / 2) x = PI - x;
    if (x < -PI / 2) x = -PI - x;  // -pi/2 .. pi/2
    double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 11; n++) {
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
double tcos(double x) { return tsin(x + PI / 2); }

struct Rng {  // xorshift32, fixed seed per use
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    double unit() { return (next() >> 8) / 16777216.0; }      // 0 .. 1
    double signed_unit() { return unit() * 2.0 - 1.0; }      // -1 .. 1
};

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------- pictures

struct Rgb {
    int r, g, b;
};
const Rgb MAGENTA = {255, 0, 255};

// A true-colour picture with a transparent flag per pixel; saved with magenta there.
struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    std::vector<unsigned char> on;
    void init(int W, int H) {
        w = W;
        h = H;
        px.assign(W * H, MAGENTA);
        on.assign(W * H, 0);
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    bool opaque(int x, int y) const { return inside(x, y) && on[y * w + x]; }
    void set(int x, int y, Rgb c) {
        if (!inside(x, y)) return;
        px[y * w + x] = c;
        on[y * w + x] = 1;
    }
    Rgb get(int x, int y) const { return px[y * w + x]; }
};

// Signed distance shapes (negative inside), evaluated at pixel centres.
struct Vec {
    double x, y;
};
double len(double x, double y) { return std::sqrt(x * x + y * y); }

enum ShapeKind { CIRCLE, ELLIPSE, TCAPSULE, POLY };
struct Shape {
    ShapeKind kind;
    double a[6];  // circle: cx cy r; ellipse: cx cy rx ry angle; tcapsule: ax ay bx by ra rb
    std::vector<Vec> pts;
};

Shape circle(double cx, double cy, double r) { return Shape{CIRCLE, {cx, cy, r, 0, 0, 0}, {}}; }
Shape ellipse(double cx, double cy, double rx, double ry, double ang = 0) {
    return Shape{ELLIPSE, {cx, cy, rx, ry, ang, 0}, {}};
}
Shape tcap(double ax, double ay, double bx, double by, double ra, double rb) {
    return Shape{TCAPSULE, {ax, ay, bx, by, ra, rb}, {}};
}
Shape poly(std::vector<Vec> p) { return Shape{POLY, {0, 0, 0, 0, 0, 0}, p}; }

double seg_dist(double px, double py, double ax, double ay, double bx, double by, double *tout) {
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? clampd(((px - ax) * dx + (py - ay) * dy) / l2, 0, 1) : 0;
    if (tout) *tout = t;
    return len(px - ax - t * dx, py - ay - t * dy);
}

double sdf(const Shape &s, double x, double y) {
    switch (s.kind) {
    case CIRCLE:
        return len(x - s.a[0], y - s.a[1]) - s.a[2];
    case ELLIPSE: {
        double c = tcos(s.a[4]), sn = tsin(s.a[4]);
        double dx = x - s.a[0], dy = y - s.a[1];
        double u = dx * c + dy * sn, v = -dx * sn + dy * c;
        double k = len(u / s.a[2], v / s.a[3]);
        return (k - 1) * (s.a[2] < s.a[3] ? s.a[2] : s.a[3]);
    }
    case TCAPSULE: {
        double t;
        double d = seg_dist(x, y, s.a[0], s.a[1], s.a[2], s.a[3], &t);
        return d - (s.a[4] + (s.a[5] - s.a[4]) * t);
    }
    case POLY: {
        bool in = false;
        double best = 1e9;
        size_t n = s.pts.size();
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const Vec &p = s.pts[i], &q = s.pts[j];
            if (((p.y > y) != (q.y > y)) && (x < (q.x - p.x) * (y - p.y) / (q.y - p.y) + p.x)) in = !in;
            double d = seg_dist(x, y, p.x, p.y, q.x, q.y, nullptr);
            if (d < best) best = d;
        }
        return in ? -best : best;
    }
    }
    return 1e9;
}

// A layer is a union of shapes with one material; later layers lie on top. Layers of
// different groups get a thin line where the upper one meets the lower one.
struct Layer {
    std::vector<Shape> shapes;
    int material;
    int group;
};

struct Scene {
    std::vector<Layer> layers;
    double squash = 1.0;  // the scene's rows drawn this much lower: 0.8 puts 100 design rows into 80
    void add(int material, int group, std::vector<Shape> shapes) { layers.push_back({shapes, material, group}); }
};

// Per pixel: which layer is on top (-1 none).
std::vector<int> rasterise(const Scene &sc, int w, int h) {
    std::vector<int> top(w * h, -1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int li = (int)sc.layers.size() - 1; li >= 0 && top[y * w + x] < 0; li--)
                for (const Shape &s : sc.layers[li].shapes)
                    if (sdf(s, x + 0.5, (y + 0.5) / sc.squash) <= 0) {
                        top[y * w + x] = li;
                        break;
                    }
    return top;
}

// Three tones per material: highlight, base, shadow.
struct Tones {
    Rgb hi, base, lo;
};

// Paints a rasterised scene: tone bands from a light in the upper left (a pixel whose
// neighbour towards the light lies outside its group is lit, one whose neighbour away
// from it lies outside is shaded), thin inner lines between groups, and a dark outline.
void paint_scene(Canvas &cv, const Scene &sc, const std::vector<Tones> &mat, Rgb line, Rgb outline,
                 double outline_r) {
    int w = cv.w, h = cv.h;
    std::vector<int> top = rasterise(sc, w, h);
    auto group_at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= w || y >= h) return -1;
        int li = top[y * w + x];
        return li < 0 ? -1 : sc.layers[li].group;
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int li = top[y * w + x];
            if (li < 0) continue;
            int g = sc.layers[li].group;
            const Tones &t = mat[sc.layers[li].material];
            Rgb c = t.base;
            if (group_at(x + 3, y + 4) != g || group_at(x + 1, y + 5) != g) c = t.lo;
            if (group_at(x - 2, y - 3) != g || group_at(x - 3, y - 1) != g) c = t.hi;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; dy++)
                for (int dx = -1; dx <= 1 && !edge; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    int nl = top[ny * w + nx];
                    if (nl >= 0 && nl < li && sc.layers[nl].group != g) edge = true;
                }
            cv.set(x, y, edge ? line : c);
        }
    int rr = (int)std::ceil(outline_r);
    std::vector<Vec> ring;
    for (int dy = -rr; dy <= rr; dy++)
        for (int dx = -rr; dx <= rr; dx++)
            if (dx * dx + dy * dy <= outline_r * outline_r) ring.push_back({(double)dx, (double)dy});
    std::vector<unsigned char> was = cv.on;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (was[y * w + x]) continue;
            for (const Vec &d : ring) {
                int nx = x + (int)d.x, ny = y + (int)d.y;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && was[ny * w + nx]) {
                    cv.set(x, y, outline);
                    break;
                }
            }
        }
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {(int)std::lround(a.r + (b.r - a.r) * t), (int)std::lround(a.g + (b.g - a.g) * t),
            (int)std::lround(a.b + (b.b - a.b) * t)};
}

// ---------------------------------------------------------------- font

// Glyphs for printable ASCII, 5 columns wide at most, 7 rows above the baseline and
// 2 below it (for g, j, p, q, y). '#' is ink.
struct Glyph {
    char ch;
    const char *rows[9];
};

const Glyph GLYPHS[] = {
    {' ', {"...", "...", "...", "...", "...", "...", "...", "...", "..."}},
    {'!', {"##", "##", "##", "##", "##", "..", "##", "..", ".."}},
    {'"', {"#.#", "#.#", "#.#", "...", "...", "...", "...", "...", "..."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#.", ".....", "....."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#..", ".....", "....."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##", ".....", "....."}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#", ".....", "....."}},
    {'\'', {"#", "#", "#", ".", ".", ".", ".", ".", "."}},
    {'(', {"..#", ".#.", "#..", "#..", "#..", ".#.", "..#", "...", "..."}},
    {')', {"#..", ".#.", "..#", "..#", "..#", ".#.", "#..", "...", "..."}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", ".....", ".....", "....."}},
    {',', {"..", "..", "..", "..", "..", "##", "##", ".#", "#."}},
    {'-', {"....", "....", "....", "####", "....", "....", "....", "....", "...."}},
    {'.', {"..", "..", "..", "..", "..", "##", "##", "..", ".."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###.", ".....", "....."}},
    {'1', {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####", ".....", "....."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####", ".....", "....."}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####.", ".....", "....."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.", ".....", "....."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###.", ".....", "....."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###.", ".....", "....."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#...", ".....", "....."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###.", ".....", "....."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##..", ".....", "....."}},
    {':', {"..", "..", "##", "##", "..", "##", "##", "..", ".."}},
    {';', {"..", "..", "##", "##", "..", "##", "##", ".#", "#."}},
    {'<', {"...#", "..#.", ".#..", "#...", ".#..", "..#.", "...#", "....", "...."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", ".....", ".....", "....."}},
    {'>', {"#...", ".#..", "..#.", "...#", "..#.", ".#..", "#...", "....", "...."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#..", ".....", "....."}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####", ".....", "....."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.", ".....", "....."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###.", ".....", "....."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###..", ".....", "....."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####", ".....", "....."}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#....", ".....", "....."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####", ".....", "....."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##..", ".....", "....."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#", ".....", "....."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####", ".....", "....."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", ".....", "....."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#....", ".....", "....."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#", ".....", "....."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#", ".....", "....."}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####.", ".....", "....."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#.", ".....", "....."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#", ".....", "....."}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#..", ".....", "....."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####", ".....", "....."}},
    {'[', {"###", "#..", "#..", "#..", "#..", "#..", "###", "...", "..."}},
    {'\\', {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#", ".....", "....."}},
    {']', {"###", "..#", "..#", "..#", "..#", "..#", "###", "...", "..."}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####", "....."}},
    {'`', {"#.", ".#", "..", "..", "..", "..", "..", "..", ".."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####.", ".....", "....."}},
    {'c', {".....", ".....", ".####", "#....", "#....", "#....", ".####", ".....", "....."}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", ".....", "....."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".####", ".....", "....."}},
    {'f', {"..##", ".#..", "####", ".#..", ".#..", ".#..", ".#..", "....", "...."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'i', {"##", "..", "##", "##", "##", "##", "##", "..", ".."}},
    {'j', {"..##", "....", "..##", "..##", "..##", "..##", "..##", "..##", "###."}},
    {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#", "....", "...."}},
    {'l', {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", ".....", "....."}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#...", "....", "...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."}},
    {'t', {".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##", "....", "...."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", ".....", "....."}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#.", ".....", "....."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", ".....", "....."}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####", ".....", "....."}},
    {'{', {"..#", ".#.", ".#.", "#..", ".#.", ".#.", "..#", "...", "..."}},
    {'|', {"#", "#", "#", "#", "#", "#", "#", "#", "."}},
    {'}', {"#..", ".#.", ".#.", "..#", ".#.", ".#.", "#..", "...", "..."}},
    {'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", ".....", ".....", "....."}},
};

const Glyph *find_glyph(char c) {
    for (const Glyph &g : GLYPHS)
        if (g.ch == c) return &g;
    return nullptr;
}

// A binary picture.
struct Bits {
    int w = 0, h = 0;
    std::vector<unsigned char> b;
    void init(int W, int H) {
        w = W;
        h = H;
        b.assign(W * H, 0);
    }
    int at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : b[y * w + x]; }
    void set(int x, int y, int v) {
        if (x >= 0 && y >= 0 && x < w && y < h) b[y * w + x] = (unsigned char)v;
    }
};

Bits glyph_bits(const Glyph &g) {
    Bits out;
    int w = (int)std::strlen(g.rows[0]);
    out.init(w, 9);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < w; x++) out.set(x, y, g.rows[y][x] == '#');
    return out;
}

// Scale2x: doubles a picture and rounds off the stair steps of its diagonals.
Bits scale2x(const Bits &s) {
    Bits d;
    d.init(s.w * 2, s.h * 2);
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            int P = s.at(x, y), A = s.at(x, y - 1), B = s.at(x + 1, y), C = s.at(x - 1, y), D = s.at(x, y + 1);
            int e0 = P, e1 = P, e2 = P, e3 = P;
            if (C == A && C != D && A != B) e0 = A;
            if (A == B && A != C && B != D) e1 = B;
            if (D == C && D != B && C != A) e2 = C;
            if (B == D && B != A && D != C) e3 = D;
            d.set(2 * x, 2 * y, e0);
            d.set(2 * x + 1, 2 * y, e1);
            d.set(2 * x, 2 * y + 1, e2);
            d.set(2 * x + 1, 2 * y + 1, e3);
        }
    return d;
}

Bits scale_n(const Bits &s, int n) {
    Bits d;
    d.init(s.w * n, s.h * n);
    for (int y = 0; y < d.h; y++)
        for (int x = 0; x < d.w; x++) d.set(x, y, s.at(x / n, y / n));
    return d;
}

// Thickens strokes by `kx` pixels to the right and `ky` down, so the letters read bold.
Bits embolden(const Bits &s, int kx, int ky) {
    Bits d;
    d.init(s.w + kx, s.h + ky);
    for (int y = 0; y < d.h; y++)
        for (int x = 0; x < d.w; x++) {
            int v = 0;
            for (int j = 0; j <= ky && !v; j++)
                for (int i = 0; i <= kx && !v; i++) v = s.at(x - i, y - j);
            d.set(x, y, v);
        }
    return d;
}

// A glyph at a scale: Scale2x once, nearest for the rest, then bolder (by `bold_down`
// rows down, two thirds of `bold` unless given); the cell keeps a gap of one design
// column after the ink, and at most `max_h` rows when given.
Bits big_glyph(char c, int half_scale, int bold, int bold_down = -1, int max_h = 0) {
    const Glyph *g = find_glyph(c);
    Bits b = scale_n(scale2x(glyph_bits(*g)), half_scale);
    b = embolden(b, bold, bold_down < 0 ? bold * 2 / 3 : bold_down);
    Bits cell;
    int gap = 2 * half_scale - bold;
    cell.init(b.w + (gap > 0 ? gap : 0), max_h > 0 && max_h < b.h ? max_h : b.h);
    for (int y = 0; y < cell.h; y++)
        for (int x = 0; x < b.w; x++) cell.set(x, y, b.at(x, y));
    return cell;
}

// The game's font: 5x9 design at 6x, strokes of 10 pixels across and 9 down (the
// blue winner's words are dark on black, and heavier strokes read better), in the
// same 36-pixel advance and 56 rows as ever, so every line keeps its length; the
// descenders lose their last row.
const int FONT_HALF_SCALE = 3;
const int FONT_BOLD = 4, FONT_BOLD_DOWN = 3, FONT_HEIGHT = 56;

Bits text_bits(const char *text, int half_scale, int bold) {
    std::vector<Bits> gl;
    int w = 0, h = 0;
    for (const char *p = text; *p; p++) {
        gl.push_back(big_glyph(*p, half_scale, bold));
        w += gl.back().w;
        h = gl.back().h;
    }
    Bits out;
    out.init(w, h);
    int x0 = 0;
    for (const Bits &g : gl) {
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                if (g.at(x, y)) out.set(x0 + x, y, 1);
        x0 += g.w;
    }
    return out;
}

// ---------------------------------------------------------------- horse

enum HorseMat { COAT, COAT_FAR, HAIR, HOOF, HOOF_FAR, CLOTH, TRIM, SILK, SKIN, HELMET, NUMBER_MAT, NMAT };

// The two horses differ in more than their colour: blue is light with a dark
// number on a white cloth, red is dark with a light number and hooped silks.
struct HorsePalette {
    Tones coat, coat_far, hair, silk, helmet, cloth;
    Rgb line, outline, number_ink, hoop;
    char number;
};

// The rules look only at the horse's top edge against a kiwi's rows, so the
// horse is drawn low and long in a flying gallop, its body, legs and rider all
// in the top rows: a kiwi seen on it is one that counts.
const double HORSE_SQUASH = 0.82;  // the design's 78 rows into 64
const int HORSE_W = 162, HORSE_H = 64;

void draw_horse(Canvas &cv, const HorsePalette &hp) {
    cv.init(HORSE_W, HORSE_H);
    Scene sc;
    sc.squash = HORSE_SQUASH;
    auto Y = [](double y) { return (int)std::lround(y * HORSE_SQUASH); };
    enum { G_FAR, G_TAIL, G_BODY, G_CLOTH, G_MANE, G_HOOF, G_RIDER, G_HELMET };
    // Far legs first, behind the body and a shade darker: the hind one reaching
    // back, the front one forward, both stretched flat in the gallop.
    sc.add(COAT_FAR, G_FAR, {tcap(50, 44, 36, 58, 10, 6), tcap(36, 58, 20, 66, 5, 4)});
    sc.add(HOOF_FAR, G_HOOF, {tcap(20, 66, 13, 70, 4.5, 4.5)});
    sc.add(COAT_FAR, G_FAR, {tcap(104, 44, 122, 58, 7.5, 5), tcap(122, 58, 138, 64, 4.5, 4)});
    sc.add(HOOF_FAR, G_HOOF, {tcap(138, 64, 145, 67, 4.5, 4.5)});
    // Tail, streaming back in the wind.
    sc.add(HAIR, G_TAIL,
           {tcap(30, 26, 18, 20, 6, 7), tcap(18, 20, 7, 19, 7, 3), tcap(24, 30, 12, 30, 6, 5), tcap(12, 30, 6, 34, 5, 2),
            tcap(26, 33, 16, 40, 4.5, 2.5)});
    // Body: quarters, barrel, chest, neck and head as one shape.
    sc.add(COAT, G_BODY,
           {circle(40, 33, 16), ellipse(74, 35, 40, 15, 0.0), circle(106, 33, 15), tcap(106, 30, 126, 15, 14, 9),
            tcap(127, 13, 150, 22, 9, 6), circle(130, 12, 8.5), poly({{121, 10}, {123, 4.5}, {128, 8}}),
            poly({{126, 8}, {130, 4}, {133, 7}})});
    // Near hind leg, stretched back, and near front leg, reaching forward.
    sc.add(COAT, G_BODY, {tcap(38, 40, 24, 52, 12, 6.5), tcap(24, 52, 12, 58, 5.5, 4.5)});
    sc.add(HOOF, G_HOOF, {tcap(13, 58, 8, 62, 4.5, 4.5)});
    sc.add(COAT, G_BODY, {tcap(110, 40, 130, 52, 8.5, 5.5), tcap(130, 52, 148, 56, 5, 4)});
    sc.add(HOOF, G_HOOF, {tcap(148, 56, 155, 57, 4.5, 4.5)});
    // Mane along the crest of the neck, in tufts blown back.
    sc.add(HAIR, G_MANE,
           {tcap(120, 8, 98, 28, 4, 5), poly({{118, 10}, {106, 10}, {113, 17}}), poly({{111, 17}, {99, 19}, {106, 25}}),
            poly({{104, 24}, {92, 27}, {100, 31}})});
    // Saddle cloth with a trim, under the rider; the number goes on its back half.
    sc.add(TRIM, G_CLOTH, {poly({{46, 18}, {92, 18}, {94, 47}, {44, 47}})});
    sc.add(CLOTH, G_CLOTH, {poly({{49, 21}, {89, 21}, {91, 44}, {47, 44}})});
    // Jockey crouched flat over the withers: thigh, shin, body, arm, helmet.
    sc.add(SILK, G_RIDER,
           {tcap(78, 17, 92, 23, 6, 5), tcap(92, 23, 88, 34, 4.5, 3.5), tcap(76, 16, 98, 11, 6.5, 6)});
    sc.add(SKIN, G_RIDER, {tcap(100, 12, 114, 18, 3, 2.8)});
    sc.add(SILK, G_RIDER, {tcap(97, 10, 106, 15, 4, 3.5)});
    sc.add(HELMET, G_HELMET, {circle(104, 10.5, 6), tcap(106, 8, 114, 9.5, 3, 2)});

    Tones hoof = {{120, 120, 130}, {80, 80, 90}, {45, 45, 55}};
    Tones hoof_far = {{80, 80, 90}, {55, 55, 65}, {35, 35, 45}};
    Tones trim = {{255, 226, 90}, {240, 190, 40}, {190, 130, 20}};
    Tones skin = {{255, 214, 180}, {236, 180, 140}, {190, 130, 100}};
    std::vector<Tones> mat(NMAT);
    mat[COAT] = hp.coat;
    mat[COAT_FAR] = hp.coat_far;
    mat[HAIR] = hp.hair;
    mat[HOOF] = hoof;
    mat[HOOF_FAR] = hoof_far;
    mat[CLOTH] = hp.cloth;
    mat[TRIM] = trim;
    mat[SILK] = hp.silk;
    mat[SKIN] = skin;
    mat[HELMET] = hp.helmet;
    paint_scene(cv, sc, mat, hp.line, hp.outline, 2.0);

    // Hoops across the silks, where the pattern asks for them: every other band
    // of three rows of the rider's body in the hoop colour.
    if (hp.hoop.r >= 0) {
        for (int y = 0; y < cv.h; y++)
            for (int x = 70; x < 112; x++) {
                if (!cv.opaque(x, y) || (y / 3) % 2) continue;
                Rgb c = cv.get(x, y);
                if (c.r == hp.silk.base.r && c.g == hp.silk.base.g && c.b == hp.silk.base.b) cv.set(x, y, hp.hoop);
            }
    }
    // Face details: eye with a glint, nostril.
    Rgb dark = hp.outline;
    for (int y = Y(11); y <= Y(11) + 2; y++)
        for (int x = 133; x <= 135; x++) cv.set(x, y, dark);
    cv.set(134, Y(11), {255, 255, 255});
    for (int y = Y(19); y <= Y(19) + 1; y++)
        for (int x = 152; x <= 153; x++) cv.set(x, y, dark);
    // The player's number, large on the saddle cloth, dark on light or light on dark.
    const Glyph *g = find_glyph(hp.number);
    Bits digit = embolden(scale2x(glyph_bits(*g)), 1, 1);
    for (int y = 0; y < digit.h && y < 20; y++)
        for (int x = 0; x < digit.w; x++)
            if (digit.at(x, y)) cv.set(64 - digit.w / 2 + x, Y(22) + y, hp.number_ink);
}

// ---------------------------------------------------------------- kiwi

// The kiwi turns about its picture's centre, so the bird is a round ball that
// fills the inscribed circle: what shows of it is what the rules count, at any turn.
const int KIWI_DROP = 31;  // half the horse's height

void draw_kiwi(Canvas &cv) {
    cv.init(162, 159);
    Scene sc;
    enum { M_FEATHER, M_LEG, M_BEAK, M_FEATHER_FAR, NM };
    enum { G_LEGFAR, G_LEG, G_BODY, G_BEAK };
    const double cx = 81, cy = 79.5;
    // Round shaggy body, the head part of the ball.
    std::vector<Shape> body = {circle(cx + 2, cy - 1, 75), circle(cx - 40, cy - 34, 30)};
    for (int i = 0; i < 13; i++) {  // a ragged fringe of feathers round the back and belly
        double a = 0.1 + i * 0.24;
        double ex = cx + 2 + 75 * tcos(a), ey = cy - 1 + 75 * tsin(a);
        double ox = tcos(a + 0.3) * 5, oy = tsin(a + 0.3) * 5;
        body.push_back(poly({{ex - 6 * tsin(a), ey + 6 * tcos(a)}, {ex + ox, ey + oy}, {ex + 6 * tsin(a), ey - 6 * tcos(a)}}));
    }
    sc.add(M_FEATHER, G_BODY, body);
    // Short legs and feet at the bottom of the ball; the bird faces left, where it flies.
    sc.add(M_LEG, G_LEGFAR,
           {tcap(100, 134, 100, 144, 4, 3.5), tcap(100, 144, 90, 148, 2.5, 2.2), tcap(100, 144, 108, 148, 2.5, 2.2)});
    sc.add(M_LEG, G_LEG,
           {tcap(72, 136, 70, 146, 4.5, 4), tcap(70, 146, 60, 150, 2.8, 2.4), tcap(70, 146, 80, 151, 2.8, 2.4)});
    // The long thin beak, curved down across the breast, inside the circle.
    sc.add(M_BEAK, G_BEAK,
           {tcap(38, 56, 22, 72, 5.5, 4.5), tcap(22, 72, 13, 88, 4.5, 3.5), tcap(13, 88, 10, 102, 3.5, 2.5)});
    std::vector<Tones> mat(NM);
    mat[M_FEATHER] = {{222, 186, 132}, {186, 146, 96}, {130, 94, 56}};
    mat[M_FEATHER_FAR] = mat[M_FEATHER];
    mat[M_LEG] = {{236, 200, 150}, {204, 160, 110}, {150, 110, 70}};
    mat[M_BEAK] = {{250, 228, 170}, {222, 190, 128}, {170, 136, 84}};
    paint_scene(cv, sc, mat, {60, 36, 20}, {40, 24, 14}, 2.0);
    // Nothing may leave the inscribed circle, or a turn would clip it.
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            double dx = x + 0.5 - cv.w / 2.0, dy = y + 0.5 - cv.h / 2.0, r = cv.h / 2.0 - 1;
            if (dx * dx + dy * dy > r * r) cv.on[y * cv.w + x] = 0;
        }

    // Feather streaks: short dark and light strokes that follow the body's curve.
    Rng rng{0x6b697769u};
    for (int i = 0; i < 420; i++) {
        int x = 20 + (int)(rng.unit() * 130), y = 20 + (int)(rng.unit() * 120);
        bool dark = rng.next() & 1;
        for (int k = 0; k < 4; k++) {
            int px = x - k / 2, py = y + k;
            if (!cv.opaque(px, py)) break;
            Rgb c = cv.get(px, py);
            // only on feather pixels, never across the outline or the beak
            bool feather = (c.r > 110 && c.r < 230 && c.g < 195 && c.b < 140 && c.r - c.b > 60);
            if (!feather) break;
            if (!cv.opaque(px - 2, py) || !cv.opaque(px + 2, py) || !cv.opaque(px, py + 2)) break;
            cv.set(px, py, dark ? mix(c, {50, 30, 16}, 0.45) : mix(c, {230, 190, 130}, 0.35));
        }
    }
    // Eye: small and black with a glint.
    for (int y = 40; y <= 44; y++)
        for (int x = 34; x <= 38; x++) cv.set(x, y, {16, 10, 6});
    cv.set(35, 41, {255, 255, 255});

    // The ball in a picture 62 rows taller, centred: the rules count a touch
    // while the horse's top edge is inside the kiwi's top 159 rows, so with the
    // bird 31 rows down a horse whose middle meets the bird's middle (the
    // horse's shows 31 rows below its top edge) stands in the middle of them.
    Canvas ball = cv;
    cv.init(ball.w, ball.h + 2 * KIWI_DROP);
    for (int y = 0; y < ball.h; y++)
        for (int x = 0; x < ball.w; x++)
            if (ball.opaque(x, y)) cv.set(x, y + KIWI_DROP, ball.get(x, y));
}

// ---------------------------------------------------------------- star

void draw_star(Canvas &cv) {
    cv.init(32, 32);
    const double c = 16.0;  // centre between pixels 15 and 16: every stretch samples the core
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            double dx = x + 0.5 - c, dy = y + 0.5 - c;
            double r = len(dx, dy);
            // a soft round glow plus four broad tapering rays; the glow alone reads as a
            // star when the picture is squeezed to a few pixels
            double ax = std::fabs(dx), ay = std::fabs(dy);
            double along = ax > ay ? ax : ay, across = ax > ay ? ay : ax;
            double ray = 0;
            if (along < 15.5) {
                double width = 2.6 * (1.0 - along / 15.5) + 0.4;
                ray = clampd(1.0 - across / width, 0, 1) * (1 - along / 15.5);
            }
            double glow = clampd(1.0 - r / 13.0, 0, 1);
            double heart = clampd(1.0 - r / 6.0, 0, 1);
            double v = glow * glow * 1.15 + 0.8 * ray + 0.6 * heart;
            if (v > 1) v = 1;
            if (v < 0.05) continue;
            // white core, pale blue, then a dim blue that fades into the night
            const Rgb core = {255, 255, 255}, mid = {160, 190, 255}, rim = {14, 20, 70};
            Rgb col = v > 0.45 ? mix(mid, core, (v - 0.45) / 0.55) : mix(rim, mid, v / 0.45);
            cv.set(x, y, col);
        }
}

// ---------------------------------------------------------------- writing files

bool fail(const std::string &what) {
    std::fprintf(stderr, "gen_assets: %s\n", what.c_str());
    return false;
}

bool save_canvas(const Canvas &cv, const std::string &path) {
    BITMAP *bmp = create_bitmap_ex(32, cv.w, cv.h);
    if (!bmp) return fail("cannot make a " + std::to_string(cv.w) + "x" + std::to_string(cv.h) + " picture");
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            Rgb c = cv.on[y * cv.w + x] ? cv.px[y * cv.w + x] : MAGENTA;
            putpixel(bmp, x, y, makecol32(c.r, c.g, c.b));
        }
    int r = save_bitmap(path.c_str(), bmp, nullptr);
    destroy_bitmap(bmp);
    if (r != 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    return true;
}

// The font sheet: 8-bit, index 255 around and between the cells, 0 behind the glyphs,
// 1 for ink, one cell per character from space to tilde in reading order.
bool save_font(const std::string &path) {
    std::vector<Bits> cells;
    for (int c = 32; c <= 126; c++) {
        if (!find_glyph((char)c)) return fail(std::string("no glyph for '") + (char)c + "'");
        cells.push_back(big_glyph((char)c, FONT_HALF_SCALE, FONT_BOLD, FONT_BOLD_DOWN, FONT_HEIGHT));
    }
    const int per_row = 16;
    int rows = ((int)cells.size() + per_row - 1) / per_row;
    int cell_h = cells[0].h;
    int sheet_w = 0;
    for (int r = 0; r < rows; r++) {
        int w = 1;
        for (int i = r * per_row; i < (r + 1) * per_row && i < (int)cells.size(); i++) w += cells[i].w + 1;
        if (w > sheet_w) sheet_w = w;
    }
    int sheet_h = rows * (cell_h + 1) + 1;
    BITMAP *bmp = create_bitmap_ex(8, sheet_w, sheet_h);
    if (!bmp) return fail("cannot make the font sheet");
    clear_to_color(bmp, 255);
    for (int r = 0; r < rows; r++) {
        int x0 = 1, y0 = 1 + r * (cell_h + 1);
        for (int i = r * per_row; i < (r + 1) * per_row && i < (int)cells.size(); i++) {
            const Bits &g = cells[i];
            for (int y = 0; y < g.h; y++)
                for (int x = 0; x < g.w; x++) putpixel(bmp, x0 + x, y0 + y, g.at(x, y) ? 1 : 0);
            x0 += g.w + 1;
        }
    }
    PALETTE pal;
    for (int i = 0; i < 256; i++) pal[i].r = pal[i].g = pal[i].b = 0;
    pal[1].r = pal[1].g = pal[1].b = 63;
    pal[255].r = 63;
    pal[255].g = 0;
    pal[255].b = 63;
    int res = save_bitmap(path.c_str(), bmp, pal);
    destroy_bitmap(bmp);
    if (res != 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    return true;
}

// ---------------------------------------------------------------- logo

// Blits a binary text picture filled with a vertical gradient, with an outline of
// `ol` pixels and a drop shadow, onto the canvas.
void stamp_text(Canvas &cv, const Bits &t, int x0, int y0, Rgb top, Rgb bottom, Rgb outline, int ol,
                Rgb shadow, int sx, int sy) {
    auto ink_near = [&](int x, int y, int r) {
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++)
                if (dx * dx + dy * dy <= r * r + r && t.at(x + dx, y + dy)) return true;
        return false;
    };
    // shadow first, then outline, then the fill
    for (int y = -ol; y < t.h + ol; y++)
        for (int x = -ol; x < t.w + ol; x++)
            if (ink_near(x, y, ol)) cv.set(x0 + x + sx, y0 + y + sy, shadow);
    for (int y = -ol; y < t.h + ol; y++)
        for (int x = -ol; x < t.w + ol; x++)
            if (ink_near(x, y, ol)) cv.set(x0 + x, y0 + y, outline);
    int ink_top = t.h, ink_bottom = 0;
    for (int y = 0; y < t.h; y++)
        for (int x = 0; x < t.w; x++)
            if (t.at(x, y)) {
                if (y < ink_top) ink_top = y;
                if (y > ink_bottom) ink_bottom = y;
            }
    for (int y = 0; y < t.h; y++)
        for (int x = 0; x < t.w; x++)
            if (t.at(x, y)) {
                double f = ink_bottom > ink_top ? (double)(y - ink_top) / (ink_bottom - ink_top) : 0;
                Rgb c = mix(top, bottom, f);
                // a bright rim along the top of every stroke
                if (!t.at(x, y - 2)) c = mix(c, {255, 255, 255}, 0.55);
                cv.set(x0 + x, y0 + y, c);
            }
}

void blit_canvas(Canvas &dst, const Canvas &src, int x0, int y0) {
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++)
            if (src.opaque(x, y)) dst.set(x0 + x, y0 + y, src.get(x, y));
}

void draw_logo(Canvas &cv, const Canvas &horse, const Canvas &horse2, const Canvas &kiwi) {
    cv.init(1720, 180);
    // Title: the design letters at 20x.
    Bits title = text_bits("KIWI DERBY", 9, 6);
    int tx = 400 + (cv.w - 400 - 200 - title.w) / 2;
    stamp_text(cv, title, tx, 22, {255, 236, 110}, {255, 120, 20}, {70, 24, 8}, 7, {120, 30, 90}, 10, 12);
    // The two horses racing in from the left, towards a kiwi on the right.
    blit_canvas(cv, horse2, 20, 96);
    blit_canvas(cv, horse, 200, 60);
    blit_canvas(cv, kiwi, cv.w - 180, 12 - KIWI_DROP);
    // The controls legend is not in the picture: the title draws it as text from
    // the keys in force.
}

// ---------------------------------------------------------------- icon (PNG)

uint32_t crc_table[256];
void make_crc_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}
uint32_t crc32(const unsigned char *buf, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; i++) crc = crc_table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(std::vector<unsigned char> &v, uint32_t x) {
    v.push_back(x >> 24);
    v.push_back(x >> 16);
    v.push_back(x >> 8);
    v.push_back(x);
}

void png_chunk(std::vector<unsigned char> &out, const char *type, const std::vector<unsigned char> &data) {
    put_be32(out, (uint32_t)data.size());
    std::vector<unsigned char> td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    out.insert(out.end(), td.begin(), td.end());
    put_be32(out, crc32(td.data(), td.size()) ^ 0xFFFFFFFFu);
}

// RGBA rows -> PNG with a zlib stream of stored (uncompressed) deflate blocks.
std::vector<unsigned char> encode_png(int w, int h, const std::vector<unsigned char> &rgba) {
    make_crc_table();
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgba.begin() + (size_t)y * w * 4, rgba.begin() + (size_t)(y + 1) * w * 4);
    }
    std::vector<unsigned char> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t n = raw.size() - pos;
        if (n > 65535) n = 65535;
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);

    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

bool write_file(const std::string &path, const std::vector<unsigned char> &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return fail("cannot write " + path + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return fail("cannot write " + path + ": " + std::strerror(errno));
    return true;
}

// The horse scaled into a square on a transparent background: the same pixels
// the game gives its window.
bool save_icon(const Canvas &horse, const std::string &path, int size) {
    std::vector<uint32_t> argb = make_icon(horse.w, horse.h, [&](int x, int y, int &r, int &g, int &b) {
        if (!horse.opaque(x, y)) return false;
        Rgb c = horse.get(x, y);
        r = c.r;
        g = c.g;
        b = c.b;
        return true;
    }, size);
    std::vector<unsigned char> rgba;
    for (uint32_t p : argb) rgba.insert(rgba.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8),
                                                    (unsigned char)p, (unsigned char)(p >> 24)});
    return write_file(path, encode_png(size, size, rgba));
}

// ---------------------------------------------------------------- sounds

const int RATE = 22050;

struct Track {
    std::vector<double> s;
    bool loops = false;  // a loop: what rings past its end sounds again from its start
    explicit Track(double seconds) : s((size_t)std::lround(seconds * RATE), 0.0) {}
    explicit Track(size_t n) : s(n, 0.0) {}
    bool holds(size_t i) const { return loops || i < s.size(); }
    double &at(size_t i) { return s[i % s.size()]; }
};

// Equal temperament from A4 = 440 Hz, by repeated multiplication of exact ratios.
double midi_hz(int note) {
    static const double semis[12] = {1.0,
                                     1.0594630943592953,
                                     1.122462048309373,
                                     1.189207115002721,
                                     1.2599210498948732,
                                     1.3348398541700344,
                                     1.4142135623730951,
                                     1.4983070768766815,
                                     1.5874010519681994,
                                     1.6817928305074290,
                                     1.7817974362806785,
                                     1.8877486253633868};
    int d = note - 69;
    int oct = (d >= 0) ? d / 12 : -((11 - d) / 12);
    int semi = d - oct * 12;
    double f = 440.0 * semis[semi];
    for (int i = 0; i < oct; i++) f *= 2;
    for (int i = 0; i > oct; i--) f /= 2;
    return f;
}

enum Timbre { LEAD, BELL, BASS, BRASS, PAD };

// One note: additive partials under an attack / decay / sustain / release envelope that
// starts and ends at exactly zero. `len` is the held part; the release follows it.
void note(Track &t, double start, double len, int midi, double amp, Timbre tb, double release = 0) {
    double f = midi_hz(midi);
    double att, dec, sus, rel;
    switch (tb) {
    case LEAD: att = 0.012; dec = 0.10; sus = 0.65; rel = 0.08; break;
    case BELL: att = 0.004; dec = 0.35; sus = 0.0; rel = 0.05; break;
    case BASS: att = 0.008; dec = 0.18; sus = 0.45; rel = 0.05; break;
    case BRASS: att = 0.035; dec = 0.15; sus = 0.75; rel = 0.12; break;
    default: att = 0.06; dec = 0.2; sus = 0.7; rel = 0.2; break;
    }
    if (release > 0) rel = release;
    size_t i0 = (size_t)std::lround(start * RATE);
    size_t nhold = (size_t)std::lround(len * RATE), nrel = (size_t)std::lround(rel * RATE);
    size_t n = nhold + nrel;
    double phase = 0;
    double level_at_release = 0;
    for (size_t i = 0; i < n && t.holds(i0 + i); i++) {
        double time = (double)i / RATE;
        double env;
        if (i < nhold) {
            if (time < att) env = time / att;
            else {
                double k = (time - att) / dec;
                // smooth decay towards the sustain level
                double e = 1.0 / (1.0 + k * k * 1.5 + k);
                env = sus + (1 - sus) * e;
            }
            level_at_release = env;
        } else {
            double k = (double)(i - nhold) / nrel;
            env = level_at_release * (1 - k) * (1 - k);
        }
        // gentle vibrato on long lead notes
        double vib = 0;
        if (tb == LEAD && time > 0.18) vib = 0.004 * tsin(2 * PI * 5.5 * time) * clampd((time - 0.18) / 0.2, 0, 1);
        phase += 2 * PI * f * (1 + vib) / RATE;
        double v = 0;
        switch (tb) {
        case LEAD:  // soft clarinet-like: odd partials, falling off fast
            v = tsin(phase) + 0.30 * tsin(3 * phase) + 0.12 * tsin(5 * phase) + 0.10 * tsin(2 * phase);
            break;
        case BELL: {
            double fade2 = 1.0 / (1.0 + time * 12);
            v = tsin(phase) + 0.35 * fade2 * tsin(2 * phase) + 0.15 * fade2 * tsin(3 * phase + 0.5) +
                0.08 * fade2 * tsin(4.2 * phase);
            break;
        }
        case BASS:
            v = tsin(phase) + 0.35 * tsin(2 * phase) + 0.10 * tsin(3 * phase);
            break;
        case BRASS: {  // brighter as the note opens up
            double bright = clampd(time / (att * 2.5), 0.25, 1.0);
            for (int k = 1; k <= 8; k++) {
                if (k * f > 9000) break;
                double a = 1.0 / k;
                if (k > 1) a *= bright;
                if (k > 3) a *= bright;
                v += a * tsin(k * phase);
            }
            v *= 0.6;
            break;
        }
        default:
            v = tsin(phase) + 0.2 * tsin(2 * phase + 0.3) + 0.1 * tsin(3 * phase);
        }
        t.at(i0 + i) += amp * env * v;
    }
}

// Drums: a kick (falling sine), a snare (noise with a body), a closed hat (bright noise).
void kick(Track &t, double start, double amp) {
    size_t i0 = (size_t)std::lround(start * RATE), n = (size_t)(0.28 * RATE);
    double phase = 0;
    for (size_t i = 0; i < n && t.holds(i0 + i); i++) {
        double time = (double)i / RATE;
        double f = 45 + 95 / (1 + time * 40);
        phase += 2 * PI * f / RATE;
        double env = clampd(time / 0.003, 0, 1) * (1 - (double)i / n) * (1 - (double)i / n);
        t.at(i0 + i) += amp * env * tsin(phase);
    }
}

void noise_hit(Track &t, double start, double dur, double amp, double tone_hz, double tone_amp, double bright,
               uint32_t seed) {
    Rng rng{seed};
    size_t i0 = (size_t)std::lround(start * RATE), n = (size_t)(dur * RATE);
    double lp = 0, prev = 0, phase = 0;
    for (size_t i = 0; i < n && t.holds(i0 + i); i++) {
        double time = (double)i / RATE;
        double w = rng.signed_unit();
        lp += (w - lp) * 0.6;             // tame the very top
        double hp = lp - prev * bright;   // then lean towards the highs
        prev = lp;
        phase += 2 * PI * tone_hz / RATE;
        double k = 1 - (double)i / n;
        double env = clampd(time / 0.002, 0, 1) * k * k * k;
        t.at(i0 + i) += amp * env * (hp + tone_amp * tsin(phase));
    }
}
void snare(Track &t, double start, double amp, uint32_t seed) { noise_hit(t, start, 0.16, amp, 190, 0.8, 0.5, seed); }
void hat(Track &t, double start, double amp, uint32_t seed) { noise_hit(t, start, 0.05, amp, 0, 0, 0.95, seed); }

// Integrated loudness (ITU-R BS.1770, EBU R128) of a track in full-scale
// units (1.0 = 0 dBFS), mono: the K-weighting (a high shelf for the head,
// then a high-pass), mean squares over 400 ms blocks every 100 ms, gated at
// -70 LUFS and 10 LU under the mean of those. A sound shorter than one block
// counts with silence after it, as a single chirp sounds on its own.
double loudness_lufs(const std::vector<double> &s) {
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        double run(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    // The two filters' analogue designs, made digital at this rate.
    const double ks = std::tan(PI * 1681.974450955533 / RATE), qs = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    const double as = 1 + ks / qs + ks * ks;
    Biquad shelf = {(vh + vb * ks / qs + ks * ks) / as, 2 * (ks * ks - vh) / as, (vh - vb * ks / qs + ks * ks) / as,
                    2 * (ks * ks - 1) / as, (1 - ks / qs + ks * ks) / as};
    const double kh = std::tan(PI * 38.13547087602444 / RATE), qh = 0.5003270373238773;
    const double ah = 1 + kh / qh + kh * kh;
    Biquad high = {1, -2, 1, 2 * (kh * kh - 1) / ah, (1 - kh / qh + kh * kh) / ah};
    std::vector<double> sq;
    for (double v : s) {
        const double k = high.run(shelf.run(v));
        sq.push_back(k * k);
    }
    const size_t block = RATE * 4 / 10, step = RATE / 10;
    if (sq.size() < block) sq.resize(block, 0.0);
    std::vector<double> blocks;
    for (size_t at = 0; at + block <= sq.size(); at += step) {
        double sum = 0;
        for (size_t i = at; i < at + block; i++) sum += sq[i];
        blocks.push_back(sum / block);
    }
    auto lufs = [](double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); };
    auto gated_mean = [&](double gate) {
        double sum = 0;
        int n = 0;
        for (double b : blocks)
            if (b > 0 && lufs(b) > gate) sum += b, n++;
        return n ? sum / n : 0.0;
    };
    const double absolute = gated_mean(-70);
    if (absolute <= 0) return -HUGE_VAL;
    return lufs(gated_mean(lufs(absolute) - 10));
}

// The mix's ladder, in LUFS: the music under everything, the chirp 3.5 LU
// above it (two hundred of them a race, about one every 0.35 s), the intro's
// jingle 4.5 LU above the music, the win 3 LU above the chirps. A race's whole
// mix comes to about -19 LUFS, as loud as other games are; the music, the
// chirps and the fanfare are shaped to peak low for their loudness (the
// chirps held level and square-ish, the music and the fanfare softly
// limited), since the mixer plays each voice at the rules' full gain and
// clips only the sum: the music, the fanfare and a chirp on each of the
// other six voices, all at their peaks on one sample, stay under full scale.
const double MUSIC_LUFS = -24.5, CHIRP_LUFS = -21, INTRO_LUFS = -20, WIN_LUFS = -18;

// Rounds the peaks off a track: scaled to peak at `drive`, then through a
// soft knee that keeps the quiet parts as they were (a rational stand-in for
// tanh, exact arithmetic, the same on every machine).
void soften(Track &t, double drive) {
    double peak = 0;
    for (double v : t.s) peak = std::max(peak, std::fabs(v));
    if (peak <= 0) return;
    for (double &v : t.s) {
        const double x = clampd(v / peak * drive, -3, 3);
        v = x * (27 + x * x) / (27 + 9 * x * x);
    }
}

// Scales a track to the given loudness and writes it as 16-bit mono.
bool save_wav(Track &t, const std::string &path, double lufs) {
    std::vector<double> full;
    for (double v : t.s) full.push_back(v);
    const double now = loudness_lufs(full);
    double g = std::isfinite(now) ? std::pow(10.0, (lufs - now) / 20) * 32768 : 0;
    std::vector<unsigned char> out;
    auto le32 = [&](uint32_t x) {
        for (int i = 0; i < 4; i++) out.push_back((x >> (8 * i)) & 0xFF);
    };
    auto le16 = [&](uint32_t x) {
        out.push_back(x & 0xFF);
        out.push_back((x >> 8) & 0xFF);
    };
    uint32_t data_bytes = (uint32_t)t.s.size() * 2;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    le32(36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le32(16);
    le16(1);         // PCM
    le16(1);         // mono
    le32(RATE);
    le32(RATE * 2);  // bytes per second
    le16(2);         // block align
    le16(16);        // bits
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le32(data_bytes);
    for (double v : t.s) {
        long s = std::lround(v * g);
        if (s > 32767) s = 32767;
        if (s < -32767) s = -32767;
        le16((uint16_t)(int16_t)s);
    }
    return write_file(path, out);
}

bool make_intro(const std::string &path) {
    Track t(2.1);
    // A rising arpeggio that lands on a bright major chord.
    const int arp[] = {60, 64, 67, 72, 76};
    for (int i = 0; i < 5; i++) note(t, 0.02 + i * 0.11, 0.10, arp[i], 0.5, BELL);
    const int chord[] = {60, 64, 67, 72};
    for (int n : chord) note(t, 0.57, 1.1, n, 0.25, BRASS);
    note(t, 0.57, 1.2, 79, 0.3, BELL);
    note(t, 0.57, 1.2, 48, 0.45, BASS);
    kick(t, 0.57, 0.6);
    return save_wav(t, path, INTRO_LUFS);
}

bool make_kiwi(const std::string &path) {
    Track t(0.40);
    // Two quick rising whistles, "kee-wee", each held level between short
    // fades, high where the ear is keenest, the third harmonic flattening the
    // tops of the waves and a soft knee the rest: a steady, square-ish tone
    // is loud for its peak, so that a chirp on each of the mixer's voices
    // fits. The whole call fills the meter's 400 ms block, so its loudness
    // costs the least peak.
    struct Chirp {
        double start, dur, f0, f1;
    };
    const Chirp chirps[] = {{0.0, 0.17, 1800, 2600}, {0.19, 0.21, 2000, 3000}};
    const double fade = 0.015;
    for (const Chirp &c : chirps) {
        size_t i0 = (size_t)std::lround(c.start * RATE), n = (size_t)std::lround(c.dur * RATE);
        double phase = 0;
        for (size_t i = 0; i < n && t.holds(i0 + i); i++) {
            double k = (double)i / n, time = (double)i / RATE;
            double f = c.f0 + (c.f1 - c.f0) * k * (2 - k);
            phase += 2 * PI * f / RATE;
            double edge = std::min(time, c.dur - time) / fade;
            double env = edge >= 1 ? 1 : 0.5 - 0.5 * tcos(PI * clampd(edge, 0, 1));
            t.at(i0 + i) += env * (tsin(phase) + tsin(3 * phase) / 9);
        }
    }
    soften(t, 1.5);
    return save_wav(t, path, CHIRP_LUFS);
}

bool make_win(const std::string &path) {
    Track t(1.8);
    // Ta-ta-ta-taaa: three short calls, then the held chord.
    const double starts[] = {0.0, 0.16, 0.32};
    for (double s : starts) {
        note(t, s, 0.09, 67, 0.5, BRASS);
        note(t, s, 0.09, 60, 0.3, BRASS);
    }
    note(t, 0.48, 0.8, 72, 0.45, BRASS, 0.45);
    note(t, 0.48, 0.8, 76, 0.35, BRASS, 0.45);
    note(t, 0.48, 0.8, 79, 0.35, BRASS, 0.45);
    note(t, 0.48, 0.9, 48, 0.5, BASS, 0.3);
    note(t, 0.48, 1.0, 84, 0.2, BELL);
    kick(t, 0.48, 0.7);
    noise_hit(t, 0.48, 0.9, 0.05, 0, 0, 0.95, 0x51u);  // a soft cymbal under the chord
    soften(t, 2.5);
    return save_wav(t, path, WIN_LUFS);
}

// The title music: 32 bars at 120 beats a minute, 4/4, 64 seconds, played
// round and round under the title and the races: a tune (A), an answer to it
// (B), the tune with bells over it, the answer with the drums at half time.
// It is made as a loop: whatever rings past the last bar sounds again at the
// start of the first, so the last sample flows into the first with no gap.
struct MusicNote {
    double at, len;  // in beats from the start of the section
    int midi;
};
struct Section {
    const MusicNote *melody;
    size_t notes;
    int chords[16][3];  // one a half bar: root, third, fifth
    bool bells, halfTime;
};

const MusicNote kTune[] = {
    // C
    {0, .5, 72}, {.5, .5, 76}, {1, 1, 79}, {2, .5, 76}, {2.5, .5, 79}, {3, 1, 84},
    // Am
    {4, .5, 83}, {4.5, .5, 81}, {5, 1, 76}, {6, .5, 81}, {6.5, .5, 79}, {7, 1, 76},
    // F
    {8, .5, 77}, {8.5, .5, 81}, {9, 1, 84}, {10, .5, 81}, {10.5, .5, 77}, {11, 1, 81},
    // G
    {12, 1.5, 79}, {13.5, .5, 77}, {14, .5, 76}, {14.5, .5, 74}, {15, 1, 71},
    // C
    {16, .5, 72}, {16.5, .5, 76}, {17, 1, 79}, {18, .5, 76}, {18.5, .5, 79}, {19, 1, 84},
    // Am
    {20, .5, 88}, {20.5, .5, 86}, {21, 1, 84}, {22, .5, 83}, {22.5, .5, 81}, {23, 1, 76},
    // F G
    {24, .5, 77}, {24.5, .5, 81}, {25, .5, 84}, {25.5, .5, 81}, {26, .5, 79}, {26.5, .5, 83}, {27, 1, 86},
    // C
    {28, 1.5, 84}, {29.5, .5, 79}, {30, 1, 72}, {31, .5, 76}, {31.5, .5, 79},
};
const MusicNote kAnswer[] = {
    // Am
    {0, 1, 76}, {1, .5, 72}, {1.5, .5, 76}, {2, 1, 81}, {3, 1, 79},
    // F
    {4, 1, 77}, {5, .5, 76}, {5.5, .5, 74}, {6, 2, 72},
    // C
    {8, .5, 72}, {8.5, .5, 74}, {9, 1, 76}, {10, 1, 79}, {11, 1, 84},
    // G
    {12, 1.5, 83}, {13.5, .5, 81}, {14, 2, 79},
    // Am
    {16, 1, 76}, {17, .5, 77}, {17.5, .5, 79}, {18, 1, 81}, {19, 1, 84},
    // F
    {20, 1, 84}, {21, .5, 81}, {21.5, .5, 77}, {22, 2, 81},
    // Dm G
    {24, 1, 77}, {25, 1, 81}, {26, 1, 83}, {27, 1, 86},
    // G, leading back to the tune
    {28, 1, 83}, {29, 1, 79}, {30, 1, 74}, {31, 1, 71},
};

#define C_ {48, 52, 55}
#define AM {45, 48, 52}
#define F_ {41, 45, 48}
#define G_ {43, 47, 50}
#define DM {38, 41, 45}
const int kTuneChords[16][3] = {C_, C_, AM, AM, F_, F_, G_, G_, C_, C_, AM, AM, F_, G_, C_, C_};
const int kAnswerChords[16][3] = {AM, AM, F_, F_, C_, C_, G_, G_, AM, AM, F_, F_, DM, G_, G_, G_};
#undef C_
#undef AM
#undef F_
#undef G_
#undef DM

void section(Track &t, double start, const MusicNote *melody, size_t notes, const int (&chords)[16][3], bool bells,
             bool halfTime, uint32_t seed) {
    const double beat = 0.5;
    for (size_t i = 0; i < notes; i++) {
        const MusicNote &m = melody[i];
        note(t, start + m.at * beat, m.len * beat * 0.9, m.midi, 0.36, LEAD);
        if (bells) note(t, start + m.at * beat, m.len * beat * 0.9, m.midi + 12, 0.12, BELL);
    }
    for (int h = 0; h < 16; h++) {
        const int *c = chords[h];
        for (int b = 0; b < 2; b++) {
            double at = start + (h * 2 + b) * beat;
            // galloping bass: root on the beat, the fifth on the off-beat
            note(t, at, beat * 0.4, c[0] - 12, 0.36, BASS);
            note(t, at + beat * 0.5, beat * 0.3, c[2] - 12, 0.28, BASS);
            // chord stab on the off-beat, an octave up
            for (int k = 0; k < 3; k++) note(t, at + beat * 0.5, beat * 0.2, c[k] + 12, 0.09, BELL);
        }
    }
    // Drums: kick on 1 and 3, snare on 2 and 4 (at half time kick on 1,
    // snare on 3), hats on the eighths, and a snare fill into the next section.
    for (int b = 0; b < 32; b++) {
        double at = start + b * beat;
        uint32_t s = seed + 0x100u * b;
        if (b == 31) {
            for (int k = 0; k < 4; k++) snare(t, at + k * beat / 4, 0.10 + 0.03 * k, s + k);
            continue;
        }
        if (halfTime) {
            if (b % 4 == 0) kick(t, at, 0.55);
            else if (b % 4 == 2) snare(t, at, 0.18, s);
        } else if (b % 2 == 0) {
            kick(t, at, 0.55);
        } else {
            snare(t, at, 0.18, s);
        }
        hat(t, at, 0.06, s + 1);
        hat(t, at + beat * 0.5, 0.09, s + 2);
    }
}

bool make_title(const std::string &path) {
    const double bars = 8, seconds = bars * 4 * 0.5;
    Track t((size_t)(4 * seconds * RATE));
    t.loops = true;
    const size_t tune = sizeof kTune / sizeof kTune[0], answer = sizeof kAnswer / sizeof kAnswer[0];
    section(t, 0 * seconds, kTune, tune, kTuneChords, false, false, 0x1000u);
    section(t, 1 * seconds, kAnswer, answer, kAnswerChords, false, false, 0x5000u);
    section(t, 2 * seconds, kTune, tune, kTuneChords, true, false, 0x9000u);
    section(t, 3 * seconds, kAnswer, answer, kAnswerChords, false, true, 0xD000u);
    soften(t, 2.5);
    return save_wav(t, path, MUSIC_LUFS);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--icon") == 0)) {
        std::fprintf(stderr, "usage: %s <asset dir> [--icon <file.png>]\n", argv[0]);
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "gen_assets: cannot start Allegro: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '/') dir += '/';

    // Blue: a light coat, yellow silks, a dark 1 on a white cloth.
    const HorsePalette blue = {{{164, 204, 255}, {124, 176, 255}, {72, 122, 228}},
                               {{110, 156, 240}, {84, 130, 222}, {56, 96, 186}},
                               {{255, 255, 255}, {236, 240, 250}, {180, 186, 205}},
                               {{255, 232, 90}, {244, 196, 36}, {184, 124, 12}},
                               {{255, 232, 90}, {244, 196, 36}, {184, 124, 12}},
                               {{255, 255, 255}, {240, 242, 248}, {196, 200, 214}},
                               {24, 44, 120},
                               {10, 16, 52},
                               {16, 30, 110},
                               {-1, -1, -1},
                               '1'};
    // Red: a dark coat, black mane, white-hooped silks, a light 2 on a black cloth.
    const HorsePalette red = {{{196, 52, 52}, {150, 18, 28}, {98, 10, 20}},
                              {{118, 14, 24}, {96, 10, 20}, {66, 6, 14}},
                              {{70, 44, 44}, {40, 26, 28}, {22, 14, 16}},
                              {{255, 90, 80}, {226, 30, 36}, {150, 14, 20}},
                              {{255, 255, 255}, {232, 232, 236}, {170, 170, 180}},
                              {{60, 60, 70}, {28, 28, 34}, {14, 14, 18}},
                              {70, 10, 14},
                              {30, 4, 6},
                              {255, 246, 220},
                              {250, 250, 250},
                              '2'};
    Canvas horse, horse2, kiwi, star, logo;
    draw_horse(horse, blue);
    draw_horse(horse2, red);
    draw_kiwi(kiwi);
    draw_star(star);
    draw_logo(logo, horse, horse2, kiwi);

    bool ok = save_canvas(horse, dir + "sHorse.bmp") && save_canvas(horse2, dir + "sHorse2.bmp") &&
              save_canvas(star, dir + "sStar.bmp") && save_canvas(kiwi, dir + "sKiwi.bmp") &&
              save_canvas(logo, dir + "sLogo.bmp") && save_font(dir + "sFont.pcx") &&
              make_intro(dir + "sndIntro.wav") && make_title(dir + "sndTitleMusic.wav") &&
              make_kiwi(dir + "sndKiwi.wav") && make_win(dir + "sndWin.wav");
    if (ok && argc == 4) ok = save_icon(horse, argv[3], 128);
    return ok ? 0 : 1;
}
