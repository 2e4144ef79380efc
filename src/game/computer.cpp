#include "game/computer.h"

#include <cstdlib>

#include "game/playfield.h"

namespace {

// The kiwis fly this far to the left every tick; horse and kiwi pictures are
// 162 wide, and a horse touches a kiwi with its top edge inside the kiwi's 159 rows.
constexpr int kKiwiStep = 24, kTouchWidth = 162, kTouchRows = 159;
// The lowest row a horse's top edge stays in: it bounces off the bottom edge.
constexpr int kHorseBottom = 920;
// How much later a kiwi of its own may be than one the rival is nearer.
constexpr int kYieldTicks = 40;

// Where a horse that stands at x can take a kiwi: the height to aim at and the
// ticks until the kiwi reaches the horse; false once the kiwi has gone past, is
// off the playfield to the right, or flies where no horse can touch it.
bool kiwi_aim(const cKiwi &kiwi, int horseX, int &aim, int &ticks) {
    // A kiwi that is right of the playfield cannot be seen yet; a touched one
    // leaves on this tick.
    if (kiwi.hit || kiwi.x >= kPlayfieldWidth) return false;
    if (kiwi.x + kTouchWidth <= horseX) return false;  // gone past
    if (kiwi.y >= kHorseBottom) return false;           // below every row a horse can be in
    aim = kiwi.y + kTouchRows / 2;
    if (aim > kHorseBottom) aim = kHorseBottom;
    const int ahead = kiwi.x - (horseX + kTouchWidth);
    ticks = ahead > 0 ? ahead / kKiwiStep : 0;
    return true;
}

// Holding a key gains a pixel of speed a tick: in n ticks a horse can cover
// about n * n / 2 from rest, and at most its bound a tick.
bool can_reach(const cPlayer &horse, int aim, int ticks) {
    const int speedBound = horse.maxYSpeed > 1 ? horse.maxYSpeed - 1 : 0;
    long reach = long(ticks) * ticks / 2;
    if (reach > long(speedBound) * ticks) reach = long(speedBound) * ticks;
    return std::abs(aim - horse.y) <= reach + kTouchRows / 2;
}

}  // namespace

void steer_towards(int y, int ySpeed, int maxYSpeed, int aim, bool &up, bool &down) {
    // The speed wanted grows with the distance, slow enough near the aim to
    // stop there: a key held against the motion takes 3 a tick off the speed.
    const int limit = maxYSpeed > 1 ? maxYSpeed - 1 : 0;
    int wanted = (aim - y) / 5;
    if (wanted > limit) wanted = limit;
    if (wanted < -limit) wanted = -limit;
    up = ySpeed > wanted + 1;
    down = ySpeed < wanted - 1;
}

int choose_aim(const cHorseKiwiCol &race, const cPlayer &horse, const cPlayer *rival, int lead) {
    // The kiwi it can reach first, a kiwi nearer the rival's height than its
    // own counting only when no other can be had; failing all, the nearest kiwi.
    int best = -1, bestTicks = 0, bestAim = horse.y;
    int nearest = -1, nearestTicks = 0, nearestAim = horse.y;
    for (int i = 0; i < 8; i++) {
        int aim, ticks;
        if (!kiwi_aim(race.kiwis[i], horse.x, aim, ticks)) continue;
        ticks -= lead;
        if (ticks < 0) continue;
        if (nearest < 0 || ticks < nearestTicks) {
            nearest = i;
            nearestTicks = ticks;
            nearestAim = aim;
        }
        if (!can_reach(horse, aim, ticks)) continue;
        const bool contested = rival && std::abs(rival->y - aim) < std::abs(horse.y - aim);
        // A kiwi both horses reach gives both the same push, which keeps a
        // horse that is level or behind where it is: such a horse leaves it to
        // the rival for one not much later.
        const int cost = ticks + (contested && rival->x >= horse.x ? kYieldTicks : 0);
        if (best < 0 || cost < bestTicks) {
            best = i;
            bestTicks = cost;
            bestAim = aim;
        }
    }
    return best >= 0 ? bestAim : nearestAim;
}

void cComputer::create(int h) {
    horse = h;
    for (cKeys &k : pending) k = {false, false};
    next = 0;
}

void cComputer::steer(const cGameState &state, cInput &input) {
    const cKeys now = pending[next];
    input.up[horse] = now.up;
    input.down[horse] = now.down;
    pending[next] = decide(state);
    next = (next + 1) % kComputerDelay;
}

cComputer::cKeys cComputer::decide(const cGameState &state) const {
    const cHorseKiwiCol &race = state.race;
    if (!state.title.playing || race.blueWins || race.redWins) return {false, false};

    // Where its horse will be when the new keys go down: it knows the keys it
    // has already decided on, and the horse's motion.
    cPlayer ahead = race.players[horse];
    for (int i = 0; i < kComputerDelay; i++) {
        const cKeys &k = pending[(next + i) % kComputerDelay];
        if (k.up) ahead.ySpeed -= 2;
        if (k.down) ahead.ySpeed += 2;
        ahead.run();
    }

    const int aim = choose_aim(race, ahead, &race.players[1 - horse], kComputerDelay);
    cKeys keys;
    steer_towards(ahead.y, ahead.ySpeed, ahead.maxYSpeed, aim, keys.up, keys.down);
    return keys;
}
