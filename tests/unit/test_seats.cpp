// The seat rules of a host, played through real sessions: who greets (the
// seat's player by its id, or another), with which proof, at a seat that is
// free, held, racing on a live link or racing on a silent one, and what it
// gets. Then the one held match, and the mark of the player a score is kept for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "net/message_key.h"
#include "net/packet.h"
#include "net/seats.h"
#include "net/session.h"
#include "net_sim.h"

namespace {

void hand_over(cNetSession &from, cNetSession &to, uint32_t nowMs) {
    for (const cNetMessage &m : from.outbox()) to.receive(m.bytes.data(), m.bytes.size(), nowMs);
    from.outbox().clear();
}

uint8_t steady(int side, uint32_t tick) { return uint8_t((tick / (20 + 7 * side)) % 3); }

// A race between the host (player 5) and player 77, on at 3 s; the link cut
// from 4 s on, so that at 3 s it is live and from 4.5 s silent.
struct Racing {
    cSimLink link;
    std::unique_ptr<cSimMatch> match;
    uint8_t secret[kNetReturnBytes] = {};
    Racing() {
        link.oneWayMs = 20;
        link.cutFromMs = 4000;
        link.cutToMs = 1000000;
        match = std::make_unique<cSimMatch>(link);
        match->side(0).carry_score(5, 0, 0, 0);
        match->side(1).carry_score(77, 0, 0, 0);
        match->run_to(3000, steady);
        EXPECT_EQ(match->side(0).phase(), cNetPhase::Playing) << match->side(0).end_message();
        EXPECT_TRUE(match->side(1).return_secret(secret));
    }
};

enum class Seat { Free, Held, Racing, RacingSilent };
enum class Proof { None, Holds, Fails };
enum class Got { OwnMatch, GoesOn, Busy };

const char *name_of(Got g) { return g == Got::OwnMatch ? "a match of its own" : g == Got::GoesOn ? "the match" : "busy"; }

}  // namespace

TEST(Seats, WhoGreetsWithWhichProofAtWhichSeat) {
    const uint64_t its = 77, another = 78;
    const struct {
        Seat seat;
        uint64_t greeter;
        Proof proof;
        Got got;
    } cases[] = {
        // A free seat is anyone's, whatever it brings.
        {Seat::Free, its, Proof::None, Got::OwnMatch},
        {Seat::Free, its, Proof::Holds, Got::OwnMatch},
        {Seat::Free, another, Proof::Fails, Got::OwnMatch},
        // A held match is its player's, with its proof; anyone else races a match of its own.
        {Seat::Held, its, Proof::Holds, Got::GoesOn},
        {Seat::Held, its, Proof::None, Got::Busy},
        {Seat::Held, its, Proof::Fails, Got::Busy},
        {Seat::Held, another, Proof::None, Got::OwnMatch},
        {Seat::Held, another, Proof::Holds, Got::OwnMatch},
        // A racing seat on a live link is taken by nobody.
        {Seat::Racing, its, Proof::Holds, Got::Busy},
        {Seat::Racing, its, Proof::None, Got::Busy},
        {Seat::Racing, another, Proof::Holds, Got::Busy},
        // On a silent one, by its player with its proof only; the race goes on otherwise.
        {Seat::RacingSilent, its, Proof::Holds, Got::GoesOn},
        {Seat::RacingSilent, its, Proof::None, Got::Busy},
        {Seat::RacingSilent, its, Proof::Fails, Got::Busy},
        {Seat::RacingSilent, another, Proof::Holds, Got::Busy},
        {Seat::RacingSilent, another, Proof::None, Got::Busy},
    };
    const char *seats[] = {"free", "held", "racing", "racing, silent"};
    const char *proofs[] = {"no proof", "its proof", "a wrong proof"};
    Racing racing;
    cGameState start;
    start.create();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(seats[int(c.seat)]) + ", player " + std::to_string(c.greeter) + ", " +
                     proofs[int(c.proof)]);
        cNetSession &race = racing.match->side(0);
        // The greeter's game: the secret its file gives, if any.
        cNetSession joiner(1, 1, start);
        joiner.carry_score(c.greeter, 0, 0, 0);
        uint8_t wrong[kNetReturnBytes];
        std::copy(racing.secret, racing.secret + kNetReturnBytes, wrong);
        wrong[3] ^= 0x10;
        const uint8_t *offered = c.proof == Proof::Holds ? racing.secret : c.proof == Proof::Fails ? wrong : nullptr;
        joiner.find_return = [offered](uint64_t, uint8_t *out) {
            if (offered) std::copy(offered, offered + kNetReturnBytes, out);
            return offered != nullptr;
        };
        joiner.connected(0);
        const std::vector<uint8_t> greeting = joiner.outbox().front().bytes;
        joiner.outbox().clear();

        cNetHeld held;
        ASSERT_TRUE(race.held(held));
        held.untilMs = kNetHoldMs;
        cNetSession host(0, 1, start);
        host.carry_score(5, 0, 0, 0);
        const bool isRacing = c.seat == Seat::Racing || c.seat == Seat::RacingSilent;
        if (isRacing) {
            // The link looks at a racing seat's greeting first: only what the
            // seat rules let try gets a session beside the race.
            const uint32_t at = c.seat == Seat::Racing ? 3000 : 4600;
            if (c.seat == Seat::RacingSilent) racing.match->run_to(4600, steady);
            if (!race.comes_back(greeting.data(), greeting.size(), at)) {
                EXPECT_EQ(c.got, Got::Busy) << "turned away by the link, wanted " << name_of(c.got);
                continue;
            }
            ASSERT_TRUE(race.held(held));
            held.untilMs = 4600 + kNetHoldMs;
            host.reuse_keys(race);
            host.contest(held);
        } else if (c.seat == Seat::Held) {
            host.hold(held);
        }
        const uint32_t t0 = isRacing ? 4600 : 0;
        host.connected(t0, !isRacing);
        if (isRacing) joiner.receive(race.hello().data(), race.hello().size(), t0);
        host.receive(greeting.data(), greeting.size(), t0 + 5);
        hand_over(host, joiner, t0 + 10);
        hand_over(joiner, host, t0 + 15);  // its proof, or word of none
        (void)host.tick(0, t0 + 20);
        hand_over(host, joiner, t0 + 25);
        Got got = Got::OwnMatch;
        if (host.end() == cNetEnd::Busy) got = Got::Busy;
        else if (host.start() == held.tick && host.start() > 0) got = Got::GoesOn;
        else ASSERT_EQ(host.phase(), cNetPhase::Measuring) << host.end_message();
        EXPECT_EQ(got, c.got) << "got " << name_of(got) << ", wanted " << name_of(c.got) << " (" << host.end_message()
                              << ")";
        if (got == Got::Busy) {
            EXPECT_EQ(joiner.end(), cNetEnd::Busy) << "the greeter is told: " << joiner.end_message();
        }
        if (got == Got::GoesOn) {
            EXPECT_EQ(joiner.start(), held.tick) << joiner.end_message();
            EXPECT_TRUE(joiner.state() == held.state);
        }
        if (isRacing) {
            EXPECT_EQ(race.phase(), cNetPhase::Playing) << "a greeting alone never ends the race";
        }
    }
}

// The race of a player whose link went silent goes on where it stood when
// a stranger with its id and no proof was turned away, once the link is back.
TEST(Seats, AnImpostorMidRaceLeavesTheRaceAsItWas) {
    cSimLink link;
    link.oneWayMs = 20;
    link.cutFromMs = 3000;
    link.cutToMs = 3800;
    cSimMatch match(link);
    match.side(0).carry_score(5, 0, 0, 0);
    match.side(1).carry_score(77, 0, 0, 0);
    match.run_to(3700, steady);
    cNetSession &race = match.side(0);
    ASSERT_EQ(race.phase(), cNetPhase::Playing);
    cGameState start;
    start.create();
    cNetSession stranger(1, 1, start);
    stranger.carry_score(77, 0, 0, 0);
    stranger.connected(3700);
    const std::vector<uint8_t> greeting = stranger.outbox().front().bytes;
    stranger.outbox().clear();
    ASSERT_TRUE(race.comes_back(greeting.data(), greeting.size(), 3700));
    cNetHeld held;
    ASSERT_TRUE(race.held(held));
    held.untilMs = 3700 + kNetHoldMs;
    cNetSession trial(0, 1, start);
    trial.reuse_keys(race);
    trial.contest(held);
    trial.connected(3700, false);
    stranger.receive(race.hello().data(), race.hello().size(), 3700);
    trial.receive(greeting.data(), greeting.size(), 3700);
    hand_over(stranger, trial, 3705);
    EXPECT_EQ(trial.end(), cNetEnd::Busy) << trial.end_message();
    const uint32_t before = race.confirmed();
    match.run_to(6000, steady);
    for (int s = 0; s < 2; s++)
        EXPECT_EQ(match.side(s).phase(), cNetPhase::Playing) << "side " << s << ": " << match.side(s).end_message();
    EXPECT_GT(race.confirmed(), before + 100) << "the race went on with its own player";
    EXPECT_EQ(race.peer_id(), 77u);
}

// One held match: another player's match, lost or not, never clears it
// while it is in time; that player's own match going on does.
TEST(Seats, AStrangersMatchNeverClearsAnotherPlayersHold) {
    cNetHeld of77, of78;
    of77.player = 77;
    of77.tick = 900;
    of78.player = 78;
    of78.tick = 400;
    cNetHolds holds;
    EXPECT_FALSE(holds.ended(false, of77, 1000, 1000)) << "a farewell holds nothing";
    EXPECT_EQ(holds.current(1000), nullptr);
    ASSERT_TRUE(holds.ended(true, of77, 1000, 1000));
    holds.started(78, false);  // a stranger's match of its own
    EXPECT_FALSE(holds.ended(true, of78, 5000, 5000)) << "its lost link takes the slot of 77's hold";
    holds.started(78, true);   // nor does another's match going on
    ASSERT_NE(holds.current(6000), nullptr);
    EXPECT_EQ(holds.current(6000)->player, 77u);
    EXPECT_EQ(holds.current(6000)->tick, 900u);
    EXPECT_EQ(holds.current(1000 + kNetHoldMs), nullptr) << "held a minute";
    holds.started(77, true);
    EXPECT_EQ(holds.current(6000), nullptr) << "taken by its player";
    // Once the first is out of time, the next lost match is held.
    ASSERT_TRUE(holds.ended(true, of77, 10000, 10000));
    EXPECT_TRUE(holds.ended(true, of78, 10000 + kNetHoldMs, 10000 + kNetHoldMs));
    EXPECT_EQ(holds.current(10000 + kNetHoldMs)->player, 78u);
}

// The minute to come back counts from the player's last packet, not from
// the verdict the link limit gives later; a verdict after the minute holds nothing.
TEST(Seats, TheHoldCountsFromTheLastPacket) {
    cNetHeld of77;
    of77.player = 77;
    of77.tick = 900;
    cNetHolds late;
    ASSERT_TRUE(late.ended(true, of77, 21000, 1000)) << "judged lost 20 s after its last packet";
    EXPECT_NE(late.current(1000 + kNetHoldMs - 1), nullptr);
    EXPECT_EQ(late.current(1000 + kNetHoldMs), nullptr) << "held until a minute after its last packet";
    cNetHolds tooLate;
    EXPECT_FALSE(tooLate.ended(true, of77, 1000 + kNetHoldMs + 5, 1000));
    EXPECT_EQ(tooLate.current(1000 + kNetHoldMs + 5), nullptr);
}

// The host's greeting goes to every newcomer: it carries a mark of the player
// its score is kept for, which that player tells and no one can read the id from.
TEST(Seats, TheHostsGreetingNeverTellsTheKeptPlayersId) {
    const uint64_t kept = 0x1234567890abcdefull;
    cGameState start;
    start.create();
    cNetSession host(0, 1, start), other(0, 1, start);
    host.carry_score(5, kept, 3, 1);
    other.carry_score(5, kept, 3, 1);
    cNetHello hello, hello2;
    ASSERT_TRUE(decode_hello(host.hello().data(), host.hello().size(), hello));
    ASSERT_TRUE(decode_hello(other.hello().data(), other.hello().size(), hello2));
    EXPECT_NE(hello.carriedFor, kept);
    EXPECT_NE(hello.carriedFor, 0u);
    EXPECT_NE(hello.carriedFor, hello2.carriedFor) << "the same for every greeting: a stand-in for the id";
    uint8_t idBytes[8];
    for (int i = 0; i < 8; i++) idBytes[i] = uint8_t(kept >> (8 * i));
    const std::vector<uint8_t> &b = host.hello();
    EXPECT_EQ(std::search(b.begin(), b.end(), idBytes, idBytes + 8), b.end()) << "the id is in the greeting";
    EXPECT_EQ(carried_mark(kept, hello.publicKey), hello.carriedFor) << "the kept player tells it";
    EXPECT_NE(carried_mark(kept + 1, hello.publicKey), hello.carriedFor);
    EXPECT_EQ(carried_mark(0, hello.publicKey), 0u) << "none kept";
}
