#include "game/computer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "game/playfield.h"

namespace {

// The kiwis fly this far to the left every tick; a horse touches a kiwi while
// their left edges are less than 162 apart and its top edge is inside the
// kiwi's 159 rows.
constexpr int kKiwiStep = 24, kTouchWidth = 162, kTouchRows = 159;
// The lowest row a horse's top edge stays in: it bounces off the bottom edge.
constexpr int kHorseBottom = 920;

// How a level plays.
struct cLevelPlay {
    int lateMin, lateMax;  // ticks it sees late, drawn for every kiwi it goes for
    int aimSpread;         // pixels its eye is off, either way, drawn for every kiwi
    int bestPercent;       // how often it takes the best plan over the obvious kiwi
    int lookAhead;         // ticks it plans over; 0: it always takes the obvious kiwi
    int holdTicks;         // a key, once down, stays down this long at least
    int lookAgainTicks;    // how often it weighs what is in sight anew; 0: only when its kiwi is gone
    int slipPercent;       // how often it misjudges and goes for some other kiwi in sight
};

const cLevelPlay kPlays[kLevelCount] = {
    {23, 31, 110, 0, 0, 8, 0, 40},    // EASY: 383-517 ms, two picks in five astray
    {20, 28, 110, 0, 0, 8, 0, 33},    // NORMAL: 333-467 ms, one in three
    {18, 26, 100, 25, 60, 7, 10, 25}, // HARD: 300-433 ms, plans one pick in four
    {12, 12, 3, 100, 66, 5, 2, 0},   // HARDEST: 200 ms, plans every pick over 1.1 s
};

// A key once let go goes down again only after this long: no hand taps faster.
constexpr int kRestTicks = 4;
// How far off its stop it lets be: a kiwi's rows are 159 high.
constexpr int kNear = 16;
// How much better another plan must be before it changes its mind: pixels ahead.
constexpr int kKeep = 10;

const char *const kLevelNames[kLevelCount] = {"EASY", "NORMAL", "HARD", "HARDEST"};

using cSight = cComputer::cSight;

bool touching(const cPlayer &h, int kx, int ky) {
    return kx < h.x + kTouchWidth && h.x < kx + kTouchWidth && ky < h.y && h.y < ky + kTouchRows;
}

int middle_row(int ky) {
    const int m = ky + kTouchRows / 2;
    return m < 1 ? 1 : m > kHorseBottom ? kHorseBottom : m;
}

// What the playfield shows: a kiwi off it, right of the edge, is not seen at all.
cSight look(const cGameState &state) {
    cSight s;
    for (int i = 0; i < 8; i++) {
        const cKiwi &k = state.race.kiwis[i];
        const bool shown = !k.hit && k.x < kPlayfieldWidth;
        s.kiwis[i] = {shown ? k.x : 0, shown ? k.y : 0, shown};
    }
    s.horses[0] = state.race.players[0];
    s.horses[1] = state.race.players[1];
    return s;
}

// How far a horse moving at speed v goes on while it brakes: the key against
// the motion and the friction take three off the speed a tick.
int stopping(int v) {
    int d = 0;
    for (int s = std::abs(v) - 3; s > 0; s -= 3) d += s;
    return v < 0 ? -d : d;
}

// The key (-1 up, 0, 1 down) that, held for a tick, leaves the horse
// stopping nearest the aim: the planner's idea of steering.
int best_key(const cPlayer &h, int aim) {
    int best = 0, bestMiss = 0;
    for (int k = -1; k <= 1; k++) {
        cPlayer p = h;
        p.ySpeed += 2 * k;
        p.run();
        const int miss = std::abs(p.y + stopping(p.ySpeed) - aim);
        if (k == -1 || miss < bestMiss || (miss == bestMiss && k == 0)) {
            best = k;
            bestMiss = miss;
        }
    }
    return best;
}

// The kiwis as the computer expects them over the next ticks: those it has
// seen fly on 24 a tick; those it has not seen do not exist for it.
struct cWorld {
    int kx[8], ky[8];
    bool live[8];
    cPlayer horses[2];
};

// Ticks until a horse at h, steering with a full key, has its top edge in
// the kiwi's rows; a large number when not within limit.
int ticks_to_rows(const cPlayer &h, int ky, int limit) {
    cPlayer p = h;
    const int aim = middle_row(ky);
    for (int t = 0; t <= limit; t++) {
        if (ky < p.y && p.y < ky + kTouchRows) return t;
        p.ySpeed += p.y < aim ? 2 : -2;
        p.run();
    }
    return limit + 1000;
}

// The kiwi a horse can be under first, by when, or failing any, the nearest;
// -1 when none is left ahead.
int obvious_kiwi(const cWorld &w, const cPlayer &h, const bool skip[8]) {
    int best = -1, bestTicks = 0, nearest = -1, nearestX = 0;
    for (int i = 0; i < 8; i++) {
        if (!w.live[i] || (skip && skip[i])) continue;
        const int past = (w.kx[i] + kTouchWidth - h.x) / kKiwiStep;  // ticks until it has gone past
        if (past <= 0) continue;
        if (nearest < 0 || w.kx[i] < nearestX) {
            nearest = i;
            nearestX = w.kx[i];
        }
        const int rows = ticks_to_rows(h, w.ky[i], past);
        if (rows > past) continue;
        const int arrive = (w.kx[i] - h.x - kTouchWidth) / kKiwiStep;
        const int ticks = rows > arrive ? rows : arrive;
        if (best < 0 || ticks < bestTicks) {
            best = i;
            bestTicks = ticks;
        }
    }
    return best >= 0 ? best : nearest;
}

// The kiwis one horse takes over the ticks ahead, going first for the kiwi
// given and then always for the obvious one: when, and which.
struct cRun {
    int count;
    int tick[16], kiwi[16];
    int then;   // the kiwi it went for after the first, or -1
    int speed;  // its forward speed when the ticks counted begin
};

// From the world given, for skip + ticks ticks; the kiwis taken in the first
// skip ticks are gone but not counted, and ticks count from skip.
cRun ride(const cWorld &start, int horse, int first, int skip, int ticks, const cHand *finger, int hold) {
    cHand f = finger ? *finger : cHand();
    cWorld w = start;
    cPlayer &h = w.horses[horse];
    cRun run = {0, {}, {}, -1, h.xSpeed};
    int goal = first;
    bool firstDone = false;
    for (int t = -skip; t < ticks; t++) {
        if (t == 0) run.speed = h.xSpeed;
        for (int i = 0; i < 8; i++) {
            if (!w.live[i] || !touching(h, w.kx[i], w.ky[i])) continue;
            w.live[i] = false;
            if (run.count < 16 && t >= 0) {
                run.tick[run.count] = t;
                run.kiwi[run.count++] = i;
            }
        }
        if (goal < 0 || !w.live[goal] || w.kx[goal] + kTouchWidth <= h.x) {
            goal = obvious_kiwi(w, h, nullptr);
            if (!firstDone) {
                firstDone = true;
                run.then = goal;
            }
        }
        if (goal >= 0) h.ySpeed += 2 * (finger ? f.press(h, middle_row(w.ky[goal]), hold) : best_key(h, middle_row(w.ky[goal])));
        h.run();
        for (int i = 0; i < 8; i++) w.kx[i] -= kKiwiStep;
    }
    return run;
}

// How far pushes carry a horse moving at speed over the ticks ahead and what
// its speed still carries it after: pushes close together add up, since the
// speed loses one a tick whatever it is.
int distance(int speed, const cRun &run, const bool lost[16], int ticks) {
    int d = 0, next = 0;
    for (int t = 0; t < ticks; t++) {
        while (next < run.count && run.tick[next] == t) {
            if (!lost[next]) speed += 5;
            next++;
        }
        d += speed;
        if (speed > 0) speed--;
    }
    return d + speed * (speed + 1) / 2;
}

// A plan's worth: how much further its horse gets than the other one, the
// kiwis it takes from the other horse counted, the ones the other takes first lost.
int worth(const cWorld &w, int horse, const cRun &mine, const cRun &theirs, int ticks) {
    bool mineLost[16] = {}, theirsLost[16] = {};
    for (int a = 0; a < mine.count; a++)
        for (int b = 0; b < theirs.count; b++) {
            if (mine.kiwi[a] != theirs.kiwi[b]) continue;
            if (mine.tick[a] < theirs.tick[b]) theirsLost[b] = true;
            if (theirs.tick[b] < mine.tick[a]) mineLost[a] = true;
        }
    return distance(w.horses[horse].xSpeed, mine, mineLost, ticks) - distance(theirs.speed, theirs, theirsLost, ticks);
}

}  // namespace

// A finger on the keys: a key once down stays down hold ticks at least, and
// one let go goes down again only after a rest.
int cHand::press(const cPlayer &me, int aim, int hold) {
    keyTicks++;
    if (key == 0) upTicks++;
    if (key != 0 && keyTicks < hold) return key;
    if (aim < 1) aim = 1;
    if (aim > kHorseBottom) aim = kHorseBottom;
    // Where the horse would stop if let go now, and where after the shortest
    // press a finger makes: it presses towards the aim, or against its motion
    // to brake, when that stop is off by more than a little, and a new press
    // only when the press itself would not carry it further off.
    cPlayer coast = me;
    coast.run();
    const int error = aim - (coast.y + stopping(coast.ySpeed));
    int best = error > kNear ? 1 : error < -kNear ? -1 : 0;
    if (best != 0 && best != key) {
        cPlayer p = me;
        for (int i = 0; i < hold; i++) {
            p.ySpeed += 2 * best;
            p.run();
        }
        const int after = aim - (p.y + stopping(p.ySpeed));
        if (std::abs(after) > std::abs(error)) best = 0;
        if (best == lastKey && key == 0 && upTicks < kRestTicks) best = 0;
    }
    if (best != key) {
        if (key != 0) {
            lastKey = key;
            upTicks = 0;
        }
        key = best;
        keyTicks = 0;
    }
    return key;
}

const char *level_name(int level) {
    return level >= 0 && level < kLevelCount ? kLevelNames[level] : "";
}

int level_from_name(const char *name) {
    for (int l = 0; l < kLevelCount; l++) {
        const char *a = kLevelNames[l], *b = name;
        while (*a && *b && *a == std::toupper(static_cast<unsigned char>(*b))) a++, b++;
        if (!*a && !*b) return l;
    }
    return -1;
}

void cComputer::create(int h, int l) {
    horse = h;
    level = l < 0 || l >= kLevelCount ? kLevelNormal : l;
    tick = 0;
    racing = false;
    dice = 0;
    target = then = -1;
}

uint32_t cComputer::roll() {
    // splitmix64: small, and every seed gives a sequence of its own.
    uint64_t z = (dice += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

int cComputer::between(int lo, int hi) {
    return lo + int(roll() % uint32_t(hi - lo + 1));
}

void cComputer::start_race(const cGameState &state) {
    // The race's own seed: where the rules' sequence stands as the race
    // begins, read, never drawn from.
    dice = 0xcbf29ce484222325ull ^ (uint64_t(horse) << 32 | uint64_t(level));
    for (int32_t w : state.random.numbers) dice = (dice ^ uint32_t(w)) * 0x100000001b3ull;
    dice = (dice ^ uint32_t(state.random.front << 8 ^ state.random.rear)) * 0x100000001b3ull;
    tick = 0;
    target = then = -1;
    hand = {0, 0, 0, kRestTicks};
    late = between(kPlays[level].lateMin, kPlays[level].lateMax);
    sinceChoice = 0;
}

void cComputer::choose(const cSight &view, bool keepIfAsGood) {
    const cLevelPlay &play = kPlays[level];
    // The playfield as it was, carried on to now: its own horse by the keys it
    // has pressed since, the other horse by its motion, the kiwis by their flight.
    cWorld seenThen;
    for (int i = 0; i < 8; i++) {
        // A kiwi flying below every row a horse's top edge reaches is no use.
        seenThen.live[i] = view.kiwis[i].shown && view.kiwis[i].y < kHorseBottom;
        seenThen.kx[i] = view.kiwis[i].x;
        seenThen.ky[i] = view.kiwis[i].y;
    }
    seenThen.horses[0] = view.horses[0];
    seenThen.horses[1] = view.horses[1];
    cWorld w = seenThen;
    for (int i = 0; i < 8; i++) w.kx[i] -= late * kKiwiStep;
    for (int j = tick - 1 - late; j < tick - 1; j++) {
        cPlayer &me = w.horses[horse];
        me.ySpeed += 2 * pressed[j % kMemory];
        me.run();
        w.horses[1 - horse].run();
    }
    // Kiwis it is taking now, or gone past, are not to be had.
    bool gone[8];
    for (int i = 0; i < 8; i++)
        gone[i] = !w.live[i] || touching(w.horses[horse], w.kx[i], w.ky[i]) ||
                  w.kx[i] + kTouchWidth <= w.horses[horse].x;

    int pick = obvious_kiwi(w, w.horses[horse], gone);
    int next = -1;
    if (play.lookAhead > 0 && pick >= 0 && between(1, 100) <= play.bestPercent) {
        // The other horse as it was seen, going for the kiwis as it would.
        const cRun theirs = ride(seenThen, 1 - horse, -1, late, play.lookAhead, nullptr, 0);
        int bestWorth = 0, keptWorth = 0;
        bool any = false, keptSeen = false;
        for (int i = 0; i < 8; i++) {
            if (gone[i]) continue;
            // Its own horse with its own finger; the other as it would go.
            const cRun mine = ride(w, horse, i, 0, play.lookAhead, &hand, play.holdTicks);
            const int v = worth(w, horse, mine, theirs, play.lookAhead);
            if (!any || v > bestWorth) {
                any = true;
                bestWorth = v;
                pick = i;
                next = mine.then;
            }
            if (i == target && view.kiwis[i].y == targetY) {
                keptSeen = true;
                keptWorth = v;
            }
        }
        // It does not change its mind for next to nothing.
        if (keepIfAsGood && keptSeen && keptWorth + kKeep >= bestWorth) pick = target;
    }
    if (pick >= 0 && between(1, 100) <= play.slipPercent) {
        int others[8], count = 0;
        for (int i = 0; i < 8; i++)
            if (!gone[i] && i != pick) others[count++] = i;
        if (count > 0) {
            pick = others[between(0, count - 1)];
            next = -1;
        }
    }
    if (pick != target || pick < 0 || view.kiwis[pick].y != targetY) {
        target = pick;
        targetY = pick >= 0 ? view.kiwis[pick].y : 0;
        aimOff = between(-play.aimSpread, play.aimSpread);
        // Never later than the race is old: it goes on seeing, and its finger on moving.
        late = between(play.lateMin, play.lateMax);
        if (late > tick - 1) late = tick - 1;
    }
    then = next;
    sinceChoice = 0;
}


void cComputer::steer(const cGameState &state, cInput &input) {
    const cHorseKiwiCol &race = state.race;
    const bool nowRacing = state.title.playing && !race.blueWins && !race.redWins;
    if (nowRacing && !racing) start_race(state);
    racing = nowRacing;
    int press = 0;
    if (racing) {
        seen[tick % kMemory] = look(state);
        tick++;
        if (tick > late) {
            const cSight &view = seen[(tick - 1 - late) % kMemory];
            // Its own horse now: as it was seen, moved by the keys pressed since.
            cPlayer me = view.horses[horse];
            for (int j = tick - 1 - late; j < tick - 1; j++) {
                me.ySpeed += 2 * pressed[j % kMemory];
                me.run();
            }
            const cSight::cSeenKiwi *mine = target >= 0 ? &view.kiwis[target] : nullptr;
            const bool lost = !mine || !mine->shown || mine->y != targetY ||
                              mine->x - late * kKiwiStep + kTouchWidth <= me.x;
            const bool taking = mine && !lost && touching(me, mine->x - late * kKiwiStep, mine->y);
            sinceChoice++;
            const int again = kPlays[level].lookAgainTicks;
            if (lost || taking || (again > 0 && sinceChoice >= again)) choose(view, !lost && !taking);
            if (target >= 0) {
                int aim = middle_row(view.kiwis[target].y) + aimOff;
                // Waiting in a kiwi's rows, it drifts towards the one it means
                // to take next, as a player's hand keeps going.
                if (then >= 0 && view.kiwis[then].shown) {
                    const int top = view.kiwis[target].y + 30, bottom = view.kiwis[target].y + kTouchRows - 30;
                    const int drift = middle_row(view.kiwis[then].y);
                    if (me.y > top && me.y < bottom) aim = drift < top ? top : drift > bottom ? bottom : drift;
                }
                press = hand.press(me, aim, kPlays[level].holdTicks);
            } else {
                press = hand.press(me, me.y + stopping(me.ySpeed), kPlays[level].holdTicks);
            }
        }
        pressed[(tick - 1) % kMemory] = int8_t(press);
    }
    input.up[horse] = press < 0;
    input.down[horse] = press > 0;
}
