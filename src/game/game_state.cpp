#include "game/game_state.h"

#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

void cGameState::create(unsigned seed) {
    random.seed(seed);
    cRandomUse use(random);
    title.create();
    race.create();
    for (cStar &star : stars) star.create();
    for (int32_t &age : touchAge) age = kTouchShowTicks;
}

cTickSounds cGameState::step(const cInput &input) {
    cRandomUse use(random);
    cTickSounds sounds;
    if (input.back && title.playing) {
        // The title again, and a fresh race from it as at the start.
        title.back();
        race.create();
        for (int32_t &age : touchAge) age = kTouchShowTicks;
    } else {
        sounds = title.step(input);
        if (title.playing) {
            // The touches are the first thing the race's step tests, on the
            // places it starts from.
            for (int h = 0; h < 2; h++) {
                if (takes_kiwi(race, h))
                    touchAge[h] = 0;
                else if (touchAge[h] < kTouchShowTicks)
                    touchAge[h]++;
            }
            sounds.add(race.step(input));
        } else {
            for (int32_t &age : touchAge)
                if (age < kTouchShowTicks) age++;
        }
    }
    for (cStar &star : stars) star.run();
    return sounds;
}

namespace {

// FNV-1a over the fields one by one, so padding never counts.
struct Hasher {
    uint64_t h = 1469598103934665603ull;
    void add(int64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= uint64_t(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
};

// What a field is, for the bounds a state read from elsewhere must keep.
enum class cField { Flag, Count, Place, Speed, Pace, Turn, Draw, Index, Shown };

// Every field once, const or not, with what it is.
template <class State, class Visit>
void visit_fields(State &s, Visit visit) {
    visit(s.title.introTicks, cField::Count);
    visit(s.title.playing, cField::Flag);
    visit(s.title.showPrompt, cField::Flag);
    visit(s.title.titleMusicStarted, cField::Flag);
    for (auto &k : s.race.kiwis) {
        visit(k.x, cField::Place);
        visit(k.y, cField::Place);
        visit(k.angle, cField::Turn);
        visit(k.hit, cField::Flag);
    }
    for (auto &p : s.race.players) {
        visit(p.x, cField::Place);
        visit(p.y, cField::Place);
        visit(p.ySpeed, cField::Speed);
        visit(p.xSpeed, cField::Speed);
        visit(p.maxYSpeed, cField::Speed);
    }
    visit(s.race.blueWins, cField::Flag);
    visit(s.race.redWins, cField::Flag);
    visit(s.race.restart, cField::Flag);
    for (auto &star : s.stars) {
        visit(star.x, cField::Place);
        visit(star.y, cField::Place);
        visit(star.speed, cField::Pace);
    }
    for (auto &n : s.random.numbers) visit(n, cField::Draw);
    visit(s.random.front, cField::Index);
    visit(s.random.rear, cField::Index);
    for (auto &age : s.touchAge) visit(age, cField::Shown);
}

// The range each kind of field may hold in a state read from elsewhere:
// wide of anything the rules reach, narrow enough that no tick's sum
// overflows and that a kiwi or a star far out still comes round (a kiwi
// flies 24 a tick and its turn grows 1.0 a tick until it comes round; a
// star is drawn as wide as its pace).
struct cRange {
    int64_t least, most;
    const char *what;
};

cRange range_of(cField f) {
    switch (f) {
    case cField::Flag: return {0, 1, "a flag"};
    case cField::Count: return {0, 1 << 20, "a count of ticks"};
    case cField::Place: return {-(1 << 16), 1 << 16, "a place"};
    case cField::Speed: return {-(1 << 12), 1 << 12, "a speed"};
    case cField::Pace: return {0, 64, "a star's pace"};
    case cField::Turn: return {-(1 << 30), 1 << 30, "a turn"};
    case cField::Index: return {0, 30, "an index into the random table"};
    case cField::Shown: return {0, kTouchShowTicks, "a touch's age"};
    case cField::Draw: break;
    }
    return {INT32_MIN, INT32_MAX, "a number of the random table"};
}

}  // namespace

uint64_t cGameState::hash() const {
    Hasher h;
    visit_fields(*this, [&h](const auto &v, cField kind) {
        if (kind != cField::Shown) h.add(int64_t(v));
    });
    return h.h;
}

bool operator==(const cGameState &a, const cGameState &b) {
    // Field by field through the same list the hash uses, however long it grows.
    std::vector<int64_t> fa, fb;
    visit_fields(a, [&fa](const auto &v, cField) { fa.push_back(int64_t(v)); });
    visit_fields(b, [&fb](const auto &v, cField) { fb.push_back(int64_t(v)); });
    return fa == fb;
}

void state_to_bytes(const cGameState &s, std::vector<uint8_t> &out) {
    out.clear();
    out.reserve(kStateBytes);
    visit_fields(s, [&out](const auto &v, cField) {
        const uint32_t w = uint32_t(int32_t(v));
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
    });
}

bool state_from_bytes(const uint8_t *data, size_t size, cGameState &s, std::string &problem) {
    if (size != kStateBytes) {
        problem = "a state of " + std::to_string(size) + " bytes, not " + std::to_string(kStateBytes);
        return false;
    }
    // Read into a copy, so a state refused half way leaves nothing behind.
    cGameState read = s;
    size_t field = 0;
    problem.clear();
    visit_fields(read, [&](auto &v, cField kind) {
        const uint8_t *p = data + 4 * field;
        const int32_t w = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        const cRange r = range_of(kind);
        if (problem.empty() && (w < r.least || w > r.most))
            problem = "field " + std::to_string(field) + " (" + r.what + ") holds " + std::to_string(w) + ", not " +
                      std::to_string(r.least) + " to " + std::to_string(r.most);
        using T = std::remove_reference_t<decltype(v)>;
        if (problem.empty()) v = static_cast<T>(w);
        field++;
    });
    if (!problem.empty()) return false;
    s = read;
    return true;
}
