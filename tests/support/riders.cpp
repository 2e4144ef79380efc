#include "riders.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

const cRiderHand kBeginnerHand = {15, 21, 25, 45, 6};
const cRiderHand kAverageHand = {12, 21, 10, 25, 4};
const cRiderHand kGoodHand = {11, 15, 3, 12, 3};

namespace {

// The rules' spans, as a rider reads them off the screen: a horse's top edge
// must be strictly inside a kiwi's 159 rows, the left edges less than 162 apart.
constexpr int kSpan = 162, kRows = 159, kLowest = 920, kScreenRight = 1920, kFlight = 24;

bool in_reach(const cPlayer &h, int kx, int ky) {
    return kx < h.x + kSpan && h.x < kx + kSpan && ky < h.y && h.y < ky + kRows;
}

bool seen_and_ahead(const cKiwi &k, const cPlayer &h) {
    return !k.hit && k.x < kScreenRight && k.x + kSpan > h.x && k.y < kLowest;
}

int middle_of(const cKiwi &k) {
    const int m = k.y + kRows / 2;
    return m < 1 ? 1 : m > kLowest ? kLowest : m;
}

// A small generator of the riders' own (splitmix64), so they never touch rand().
struct cDice {
    uint64_t s;
    uint32_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    int between(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

uint64_t dice_seed(unsigned seed, int horse, uint64_t salt) {
    return (uint64_t(seed) << 8 | uint64_t(horse)) * 0x2545f4914f6cdd1dull ^ salt;
}

// How far a horse moving at v still goes when its rider holds the other key
// until it stands: three off the speed a tick (two for the key, one friction).
int braking_distance(int v) {
    const int n = v / 3;
    return n * v - 3 * n * (n + 1) / 2;
}

// The key that brings the horse to a stop nearest the aim: for up, none and
// down in turn, where it would stand after this tick and a full brake.
int key_towards(const cPlayer &h, int aim) {
    int bestKey = 0, bestMiss = 0;
    for (int key : {0, -1, 1}) {
        cPlayer p = h;
        p.ySpeed += 2 * key;
        p.run();
        const int stop = p.y + (p.ySpeed >= 0 ? braking_distance(p.ySpeed) : -braking_distance(-p.ySpeed));
        const int miss = std::abs(stop - aim);
        if (key == 0 || miss < bestMiss) {
            bestKey = key;
            bestMiss = miss;
        }
    }
    return bestKey;
}

// The greedy rider: exact eyes and no delay.
struct cGreedy {
    int horse;

    // Ticks until its horse, steered onto the kiwi, is touching it; 0 when never.
    static int arrival(const cPlayer &me, const cKiwi &k) {
        cPlayer p = me;
        const int aim = middle_of(k);
        int kx = k.x;
        for (int t = 1; t <= 100; t++) {
            p.ySpeed += 2 * key_towards(p, aim);
            p.run();
            kx -= kFlight;
            if (in_reach(p, kx, k.y)) return t;
            if (kx + kSpan <= p.x) return 0;
        }
        return 0;
    }

    void steer(const cGameState &state, cInput &input) const {
        const cHorseKiwiCol &race = state.race;
        const cPlayer &me = race.players[horse];
        int aim = me.y, soonest = 0, nearestX = 0;
        bool any = false;
        for (const cKiwi &k : race.kiwis) {
            if (!seen_and_ahead(k, me) || in_reach(me, k.x, k.y)) continue;
            const int t = arrival(me, k);
            if (t > 0 && (soonest == 0 || t < soonest)) {
                soonest = t;
                aim = middle_of(k);
            }
            // None it can be under: it heads for the nearest.
            if (soonest == 0 && (!any || k.x < nearestX)) {
                nearestX = k.x;
                aim = middle_of(k);
            }
            any = true;
        }
        const int key = key_towards(me, aim);
        input.up[horse] = key < 0;
        input.down[horse] = key > 0;
    }
};

// A player at the keys, with the hand given. It goes for one kiwi at a time,
// seen late, and keeps to it until it sees it taken or gone past.
struct cHuman {
    static constexpr int kMemory = 32;
    cRiderHand hand;
    int horse;
    cDice dice;
    cHorseKiwiCol seen[kMemory];  // the race on the last ticks, the newest at (tick - 1) % kMemory
    int tick = 0;
    int target = -1, targetY = 0, targetX = 0, aim = 0, delay = 0;
    int key = 0, keyTicks = 0;  // the key down (-1 up, 1 down, 0 none) and for how long
    int sinceLook = 0;          // ticks since it last looked for a better kiwi
    std::shared_ptr<const cPictureMiddles> eye;  // set: it aims by the pictures' middles

    // Where it wants its horse's top edge for the kiwi: by the rules, the
    // kiwi's middle row; by the pictures, its horse's middle on the kiwi's.
    int aim_for(const cKiwi &k) const {
        if (!eye) return middle_of(k);
        const int m = k.y + eye->kiwi[(k.angle >> 16) & 255] - eye->horse;
        return m < 1 ? 1 : m > kLowest ? kLowest : m;
    }

    const cHorseKiwiCol *view() const { return tick > delay ? &seen[(tick - 1 - delay) % kMemory] : nullptr; }

    // A player knows the kiwis fly on while it reacts: it reads the kiwi
    // where it will be by the time its hand moves.
    cKiwi where_now(const cKiwi &seenKiwi) const {
        cKiwi k = seenKiwi;
        k.x -= kFlight * delay;
        return k;
    }

    bool still_after_it(const cHorseKiwiCol &v) const {
        if (target < 0) return false;
        const cKiwi &k = v.kiwis[target];
        return k.y == targetY && k.x <= targetX && k.x < kScreenRight && seen_and_ahead(where_now(k), v.players[horse]);
    }

    // A rough eye: the ticks until the kiwi has gone past, and whether the
    // horse can cover the distance by then, speeding up and braking.
    static bool looks_reachable(const cPlayer &h, const cKiwi &k, int &ticksToIt) {
        const int ahead = k.x - (h.x + kSpan);
        ticksToIt = ahead > 0 ? ahead / kFlight : 0;
        const int until = (k.x + kSpan - h.x) / kFlight;
        int distance = std::abs(middle_of(k) - h.y) - kRows / 2;
        if (distance < 0) distance = 0;
        long reach = 3L * until * until / 8;
        const long bound = long(h.maxYSpeed - 1) * until;
        if (reach > bound) reach = bound;
        return distance <= reach;
    }

    // The kiwis as seen, its own horse as it feels it now.
    void choose(const cHorseKiwiCol &v, const cPlayer &h) {
        int obvious = -1, obviousTicks = 0, nearest = -1, nearestX = 0, count = 0;
        int candidates[8];
        for (int i = 0; i < 8; i++) {
            if (v.kiwis[i].x >= kScreenRight) continue;
            const cKiwi k = where_now(v.kiwis[i]);
            if (!seen_and_ahead(k, h)) continue;
            candidates[count++] = i;
            if (nearest < 0 || k.x < nearestX) {
                nearest = i;
                nearestX = k.x;
            }
            int ticks;
            if (looks_reachable(h, k, ticks) && (obvious < 0 || ticks < obviousTicks)) {
                obvious = i;
                obviousTicks = ticks;
            }
        }
        target = obvious >= 0 ? obvious : nearest;
        if (target < 0) return;
        if (count > 1 && dice.between(1, 100) <= hand.wrongPercent) {
            int pick = candidates[dice.between(0, count - 2)];
            if (pick == target) pick = candidates[count - 1];
            target = pick;
        }
        targetY = v.kiwis[target].y;
        targetX = v.kiwis[target].x;
        aim = aim_for(v.kiwis[target]) + dice.between(-hand.aimSpread, hand.aimSpread);
    }

    void steer(const cGameState &state, cInput &input) {
        seen[tick % kMemory] = state.race;
        tick++;
        if (!state.title.playing || state.race.blueWins || state.race.redWins) {
            target = -1;
            key = 0;
            keyTicks = 0;
            return;
        }
        const cHorseKiwiCol *v = view();
        // Every so often a player looks again, and goes for a kiwi it sees
        // it can have sooner.
        if (v && ++sinceLook >= hand.reactionMin && target >= 0 && still_after_it(*v)) {
            sinceLook = 0;
            const int before = target;
            const cHuman keep = *this;
            choose(*v, state.race.players[horse]);
            if (target == before) *this = keep;
        }
        if (v && !still_after_it(*v)) {
            // Seen now that the kiwi is gone: the next one is seen as late.
            delay = dice.between(hand.reactionMin, hand.reactionMax);
            v = view();
            target = -1;
            if (v) choose(*v, state.race.players[horse]);
        } else if (v) {
            targetX = v->kiwis[target].x;
        }
        const cPlayer &me = state.race.players[horse];
        const int wanted = target >= 0 ? key_towards(me, aim) : 0;
        // The finger stays down a while; a new key goes down only once it has.
        keyTicks++;
        if (wanted != key && (key == 0 || keyTicks >= hand.holdTicks)) {
            key = wanted;
            keyTicks = 0;
        }
        input.up[horse] = key < 0;
        input.down[horse] = key > 0;
    }
};

}  // namespace

cDriver human_rider(const cRiderHand &hand, int horse, unsigned seed) {
    auto h = std::make_shared<cHuman>();
    h->hand = hand;
    h->horse = horse;
    h->dice.s = dice_seed(seed, horse, 0x6b697769ull);
    return [h](const cGameState &state, cInput &input) { h->steer(state, input); };
}

cDriver picture_rider(const cRiderHand &hand, const cPictureMiddles &middles, int horse, unsigned seed) {
    auto h = std::make_shared<cHuman>();
    h->hand = hand;
    h->horse = horse;
    h->dice.s = dice_seed(seed, horse, 0x6b697769ull);
    h->eye = std::make_shared<const cPictureMiddles>(middles);
    return [h](const cGameState &state, cInput &input) { h->steer(state, input); };
}

cDriver beginner_rider(int horse, unsigned seed) { return human_rider(kBeginnerHand, horse, seed); }
cDriver average_rider(int horse, unsigned seed) { return human_rider(kAverageHand, horse, seed); }
cDriver good_rider(int horse, unsigned seed) { return human_rider(kGoodHand, horse, seed); }

cDriver greedy_rider(int horse, unsigned) {
    const cGreedy g = {horse};
    return [g](const cGameState &state, cInput &input) { g.steer(state, input); };
}
