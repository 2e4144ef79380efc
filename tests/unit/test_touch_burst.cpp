// A touch shows: for a few ticks after a horse takes a kiwi, a burst at that
// horse, drawn by the frame from the state alone, so a replay and both screens
// of a network match show the very same bursts as the live race.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "frame/frame_assets.h"
#include "frame/scene.h"
#include "net_sim.h"
#include "shipped_assets.h"

namespace {

const cFrameAssets &assets() { return shipped_frame_assets(); }

// A burst in a frame: the horse it stands over (by its place) and its tick.
struct Burst {
    int horse, age;
    bool operator==(const Burst &o) const { return horse == o.horse && age == o.age; }
};

std::vector<Burst> bursts_of(const cGameState &state) {
    static cScene scene;
    build_scene(state, assets(), scene);
    std::vector<Burst> found;
    for (const cSceneItem &item : scene.items) {
        if (item.kind != cSceneItem::Kind::Sprite) continue;
        for (int age = 0; age < kTouchShowTicks; age++) {
            if (item.picture != assets().bursts.frames[age]) continue;
            int horse = -1;
            for (int h = 0; h < 2; h++)
                if (item.x == burst_x(state.race.players[h]) && item.y == burst_y(state.race.players[h])) horse = h;
            found.push_back({horse, age});
        }
    }
    return found;
}

// A race under way, both horses still, every kiwi far off the right edge.
std::unique_ptr<cGameState> quiet_race() {
    auto s = std::make_unique<cGameState>();
    s->create(3);
    for (int t = 0; t < 205; t++) (void)s->step(cInput());
    cInput enter = {};
    enter.enter = true;
    (void)s->step(enter);
    EXPECT_TRUE(s->title.playing);
    s->race.players[0] = {100, 300, 0, 0, 110};
    s->race.players[1] = {100, 800, 0, 0, 110};
    for (int i = 0; i < 8; i++) s->race.kiwis[i] = {5000 + 200 * i, 500, 0, false};
    return s;
}

// A kiwi whose rows hold the horse's top edge, over its columns: the next step touches.
void kiwi_on(cGameState &s, int kiwi, int horse) {
    const cPlayer &p = s.race.players[horse];
    s.race.kiwis[kiwi] = {p.x + 20, p.y - 40, 0, false};
}

TEST(TouchBurst, ShowsAtTheHorseThatTookTheKiwiForItsTicksAndNoLonger) {
    const struct {
        const char *what;
        bool blue, red;
    } cases[] = {{"blue takes one", true, false}, {"red takes one", false, true}, {"both at once", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = quiet_race();
        EXPECT_TRUE(bursts_of(*s).empty()) << "no touch yet";
        if (c.blue) kiwi_on(*s, 0, 0);
        if (c.red) kiwi_on(*s, 1, 1);
        const cTickSounds sounds = s->step(cInput());
        EXPECT_EQ(sounds.count, int(c.blue) + int(c.red)) << "the rules' sounds as ever";
        for (int tick = 0; tick < kTouchShowTicks; tick++) {
            std::vector<Burst> want;
            if (c.blue) want.push_back({0, tick});
            if (c.red) want.push_back({1, tick});
            ASSERT_EQ(bursts_of(*s), want) << "tick " << tick << " after the touch";
            (void)s->step(cInput());
        }
        EXPECT_TRUE(bursts_of(*s).empty()) << "gone after " << kTouchShowTicks << " ticks";
    }
}

// A touch while the last one still shows starts the burst again; the title
// (the race not started) shows none, however the kiwis fly.
TEST(TouchBurst, ANewTouchStartsItAgainAndTheTitleShowsNone) {
    auto s = quiet_race();
    kiwi_on(*s, 0, 0);
    (void)s->step(cInput());
    for (int t = 0; t < 5; t++) (void)s->step(cInput());
    ASSERT_EQ(bursts_of(*s), (std::vector<Burst>{{0, 5}}));
    kiwi_on(*s, 2, 0);
    (void)s->step(cInput());
    EXPECT_EQ(bursts_of(*s), (std::vector<Burst>{{0, 0}}));

    auto title = std::make_unique<cGameState>();
    title->create(3);
    for (int t = 0; t < 300; t++) {
        (void)title->step(cInput());
        ASSERT_TRUE(bursts_of(*title).empty()) << "tick " << t;
    }
}

// Each side's keys, changing every few ticks; ENTER starts and restarts races.
uint8_t steer(int side, uint32_t tick) {
    uint32_t h = (tick / (6 + 2 * uint32_t(side)) + 1) * 2654435761u ^ (uint32_t(side) + 3) * 40503u;
    h ^= h >> 15;
    uint8_t bits = uint8_t(h & (kNetUp | kNetDown));
    if (tick % 900 == 230 + 30 * uint32_t(side)) bits |= kNetEnter;
    return bits;
}

// Over a lossy link, with its rollbacks, both screens show the same bursts at
// every tick both confirmed, and the records played again on their own (as a
// kept race is) show them too: the bursts follow the state, not the sounds.
TEST(TouchBurst, BothScreensOfAMatchAndItsReplayShowTheSameBursts) {
    cSimLink link;
    link.oneWayMs = 40;
    link.jitterMs = 25;
    link.loss = 0.08;
    link.holdBack = 0.05;
    link.seed = 33;
    cSimMatch match(link);
    std::map<uint32_t, std::vector<Burst>> seen[2];
    std::vector<cInput> records;
    for (int s = 0; s < 2; s++) {
        cNetSession &session = match.side(s);
        session.on_confirmed = [&, s](uint32_t t, const cGameState &state) {
            seen[s][t] = bursts_of(state);
            if (s == 0) {
                if (records.size() < t) records.resize(t);
                records[t - 1] = session.input_of(t - 1);
            }
        };
    }
    match.run_to(40000, steer);
    ASSERT_GT(seen[0].size(), 2000u);

    auto replay = std::make_unique<cGameState>();
    replay->create(1);
    int touches = 0, compared = 0;
    for (uint32_t t = 1; t <= records.size(); t++) {
        (void)replay->step(records[t - 1]);
        const auto host = seen[0].find(t), joiner = seen[1].find(t);
        ASSERT_NE(host, seen[0].end()) << "tick " << t;
        ASSERT_EQ(bursts_of(*replay), host->second) << "the replay at tick " << t;
        if (joiner != seen[1].end()) {
            ASSERT_EQ(joiner->second, host->second) << "the joiner's screen at tick " << t;
            compared++;
        }
        for (const Burst &b : host->second) touches += b.age == 0;
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(touches, 3) << "the race had touches to show";
}

}  // namespace
