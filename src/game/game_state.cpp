#include "game/game_state.h"

#include <vector>

void cGameState::create(unsigned seed) {
    random.seed(seed);
    cRandomUse use(random);
    title.create();
    race.create();
    for (cStar &star : stars) star.create();
}

cTickSounds cGameState::step(const cInput &input) {
    cRandomUse use(random);
    cTickSounds sounds = title.step(input);
    if (title.playing) sounds.add(race.step(input));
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

template <class Visit>
void visit_fields(const cGameState &s, Visit visit) {
    visit(s.title.introTicks);
    visit(s.title.playing);
    visit(s.title.showPrompt);
    visit(s.title.titleMusicStarted);
    for (const cKiwi &k : s.race.kiwis) {
        visit(k.x);
        visit(k.y);
        visit(k.angle);
        visit(k.hit);
    }
    for (const cPlayer &p : s.race.players) {
        visit(p.x);
        visit(p.y);
        visit(p.ySpeed);
        visit(p.xSpeed);
        visit(p.maxYSpeed);
    }
    visit(s.race.blueWins);
    visit(s.race.redWins);
    visit(s.race.restart);
    for (const cStar &star : s.stars) {
        visit(star.x);
        visit(star.y);
        visit(star.speed);
    }
    for (int32_t n : s.random.numbers) visit(n);
    visit(s.random.front);
    visit(s.random.rear);
}

}  // namespace

uint64_t cGameState::hash() const {
    Hasher h;
    visit_fields(*this, [&h](int64_t v) { h.add(v); });
    return h.h;
}

bool operator==(const cGameState &a, const cGameState &b) {
    // Field by field through the same list the hash uses, however long it grows.
    std::vector<int64_t> fa, fb;
    visit_fields(a, [&fa](int64_t v) { fa.push_back(v); });
    visit_fields(b, [&fb](int64_t v) { fb.push_back(v); });
    return fa == fb;
}
