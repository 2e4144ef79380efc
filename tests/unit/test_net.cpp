// The network game: two sessions joined by a simulated link must confirm,
// tick for tick, the very states one local game gives with the same inputs,
// whatever the link does; the peer's bytes are checked before they count.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstring>
#include <deque>
#include <functional>
#include <random>

#include "net/message_key.h"
#include "net/packet.h"
#include "net/link_figures.h"
#include "net/session.h"
#include "net_sim.h"

namespace {

// Each side's keys: held for a while, then changed, from a seeded sequence;
// ENTER now and then on either side so races start and restart.
uint8_t scripted(int side, uint32_t tick) {
    const uint32_t block = tick / (7 + 5 * uint32_t(side));
    uint32_t h = (block + 1) * 2654435761u ^ (uint32_t(side) + 1) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    uint8_t bits = uint8_t(h & (kNetUp | kNetDown));
    if (tick % 600 == 260 + 40 * uint32_t(side)) bits |= kNetEnter;
    return bits;
}

struct NetGame : testing::Test {};

// The local game the network one must match: the state after each tick.
struct Reference {
    std::vector<cGameState> states;
    int delay[2];
    explicit Reference(int hostDelay, int joinerDelay) : delay{hostDelay, joinerDelay} {
        states.emplace_back();
        states.back().create();
    }
    const cGameState &at(uint32_t t) {
        while (states.size() <= t) {
            const uint32_t k = uint32_t(states.size() - 1);
            uint8_t bits[2];
            for (int s = 0; s < 2; s++) bits[s] = k < uint32_t(delay[s]) ? 0 : scripted(s, k);
            cGameState next = states.back();
            sounds.push_back(next.step(net_input(bits[0], bits[1])));
            states.push_back(next);
        }
        return states[t];
    }
    std::vector<cTickSounds> sounds;  // what tick t asked for, at t
};

struct LinkCase {
    const char *name;
    cSimLink link;
    uint32_t ms;
};

TEST_F(NetGame, ConfirmedStatesMatchOneLocalGameOnEveryTick) {
    auto link = [](int oneWay, int jitter, double loss, double holdBack, unsigned seed, double clock = 1.0,
                   uint32_t late = 0) {
        cSimLink l;
        l.oneWayMs = oneWay;
        l.jitterMs = jitter;
        l.loss = loss;
        l.holdBack = holdBack;
        l.seed = seed;
        l.joinerClock = clock;
        l.joinerStartMs = late;
        return l;
    };
    const LinkCase cases[] = {
        {"same machine", link(0, 0, 0, 0, 1), 40000},
        {"40 ms round trip, 2 % loss", link(20, 5, 0.02, 0.02, 2), 40000},
        {"100 ms, 5 % loss, jitter", link(50, 15, 0.05, 0.05, 3), 40000},
        {"200 ms, 10 % loss, reordered", link(100, 30, 0.10, 0.10, 4), 40000},
        {"joiner's clock 0.5 % slow and late", link(50, 10, 0.05, 0.02, 5, 0.995, 700), 60000},
        {"joiner's clock 0.5 % fast", link(30, 10, 0.05, 0.02, 6, 1.005), 60000},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        cSimMatch match(c.link);
        std::unique_ptr<Reference> ref;
        uint32_t seen[2] = {0, 0};
        int mismatches = 0;
        for (int s = 0; s < 2; s++) {
            match.side(s).on_confirmed = [&, s](uint32_t t, const cGameState &state) {
                if (!ref) ref = std::make_unique<Reference>(match.side(0).delay(), match.side(1).delay());
                EXPECT_EQ(t, seen[s] + 1) << "side " << s << " skipped a tick";
                seen[s] = t;
                if (state != ref->at(t) && mismatches++ < 3) ADD_FAILURE() << "side " << s << " tick " << t;
            };
        }
        match.run_to(c.ms, scripted);
        for (int s = 0; s < 2; s++) {
            const cNetSession &n = match.side(s);
            EXPECT_EQ(n.phase(), cNetPhase::Playing) << n.end_message();
            // Most of the run is confirmed: nothing held the game up for long.
            EXPECT_GT(n.confirmed(), (c.ms - c.link.joinerStartMs) * 60 / 1000 * 9 / 10) << "side " << s;
            EXPECT_LE(n.now() - n.confirmed(), uint32_t(kNetMaxAhead));
        }
        // Bounded drift: the time sync keeps the two sides a few ticks apart.
        const int32_t apart = int32_t(match.side(0).now() - match.side(1).now());
        EXPECT_LE(std::abs(apart), 6 + c.link.oneWayMs * 60 / 1000) << "ticks apart at the end";
        if (c.link.loss > 0) {
            EXPECT_GT(match.side(0).stats().rollbacks, 0u) << "no correction was needed";
        }
    }
}

TEST_F(NetGame, InputDelayFollowsTheRoundTrip) {
    const struct { uint32_t rtt; int delay; } table[] = {{0, 0},   {100, 0}, {149, 0}, {150, 1}, {200, 2},
                                                         {240, 3}, {260, 4}, {400, 8}, {600, 10}, {5000, 10}};
    for (auto &row : table) EXPECT_EQ(net_delay_for(row.rtt), row.delay) << row.rtt << " ms";

    cSimLink slow;
    slow.oneWayMs = 120;
    cSimMatch match(slow);
    match.run_to(3000, scripted);
    for (int s = 0; s < 2; s++) {
        EXPECT_NEAR(match.side(s).delay(), 3, 1);
        EXPECT_NEAR(double(match.side(s).rtt_ms()), 240.0, 25.0);
    }

    // With jitter the delay goes by the round trip and its spread, not by the
    // quickest sample: 84 ms and up to 120 ms more read about 144 ms. The
    // delay moves only once the figure is more than half a tick away.
    cSimLink jittery;
    jittery.oneWayMs = 42;
    jittery.jitterMs = 60;
    cSimMatch j(jittery);
    j.run_to(10000, scripted);
    for (int s = 0; s < 2; s++) {
        EXPECT_NEAR(double(j.side(s).rtt_ms()), 144.0, 15.0);
        EXPECT_GT(j.side(s).jitter_ms(), 8u);
        EXPECT_NEAR(j.side(s).delay(), net_delay_for(j.side(s).rtt_for_delay()), 1) << "side " << s;
        EXPECT_GE(j.side(s).delay(), 1) << "side " << s;
    }
}

TEST_F(NetGame, DelayFollowsALinkThatGrowsAndCorrectionsStayShort) {
    // 50 ms round trip, growing to 400 ms over ten seconds mid-race, then
    // shrinking back: both keep in step with the one local game, the delay a
    // tick at a time, and no correction runs 8 ticks or more.
    cSimLink link;
    link.oneWayMs = 25;
    link.jitterMs = 4;
    link.loss = 0.02;
    link.seed = 11;
    cSimMatch match(link);
    std::unique_ptr<Reference> ref;
    int mismatches = 0;
    for (int s = 0; s < 2; s++)
        match.side(s).on_confirmed = [&, s](uint32_t t, const cGameState &state) {
            if (!ref) ref = std::make_unique<Reference>(match.side(0).delay(), match.side(1).delay());
            if (state != ref->at(t) && mismatches++ < 3) ADD_FAILURE() << "side " << s << " tick " << t;
        };
    match.run_to(5000, scripted);
    EXPECT_EQ(match.side(0).delay(), 0);
    int delays[2] = {0, 0};
    uint64_t longest = 0;
    for (uint32_t ms = 5000; ms < 15000; ms += 100) {
        match.set_one_way(25 + int((ms - 5000) * 175 / 10000));
        match.run_to(ms + 100, scripted);
        for (int s = 0; s < 2; s++) {
            EXPECT_LE(std::abs(match.side(s).delay() - delays[s]), 1) << "side " << s << " at " << ms;
            delays[s] = match.side(s).delay();
        }
    }
    match.set_one_way(200);
    match.run_to(25000, scripted);
    for (int s = 0; s < 2; s++) {
        const cNetSession &n = match.side(s);
        EXPECT_EQ(n.phase(), cNetPhase::Playing) << n.end_message();
        EXPECT_NEAR(n.delay(), net_delay_for(400), 1) << "side " << s;
        EXPECT_GE(n.stats().delayChanges, uint64_t(n.delay()));
        longest = std::max(longest, uint64_t(n.stats().longestRollback));
        EXPECT_GT(n.stats().rollbacks, 0u);
    }
    EXPECT_LT(longest, 8u);
    // And back down when the link is quick again.
    match.set_one_way(25);
    match.run_to(40000, scripted);
    for (int s = 0; s < 2; s++) EXPECT_LE(match.side(s).delay(), 1) << "side " << s;
    EXPECT_EQ(mismatches, 0);
}

TEST_F(NetGame, AFixedDelayStaysWhateverTheLink) {
    cSimLink slow;
    slow.oneWayMs = 200;
    cSimMatch match(slow);
    for (int s = 0; s < 2; s++) match.side(s).fix_delay(2);
    match.run_to(8000, scripted);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(match.side(s).delay(), 2);
        EXPECT_EQ(match.side(s).stats().delayChanges, 0u);
        EXPECT_EQ(match.side(s).phase(), cNetPhase::Playing);
    }
}

TEST_F(NetGame, TimeSyncKeepsBothWithinHalfATick) {
    // Both sides' clocks start together, so the ticks each has run at one
    // moment say how far apart they are; on average under half a tick, and
    // alike whichever side is asked.
    for (int oneWay : {10, 50, 120}) {
        cSimLink link;
        link.oneWayMs = oneWay;
        link.jitterMs = 10;
        link.seed = unsigned(oneWay);
        cSimMatch match(link);
        match.run_to(5000, scripted);
        double apart = 0;
        int samples = 0;
        for (uint32_t ms = 5000; ms < 30000; ms += 50, samples++) {
            match.run_to(ms, scripted);
            apart += double(int32_t(match.side(0).now() - match.side(1).now()));
        }
        EXPECT_LT(std::fabs(apart / samples), 0.5) << oneWay << " ms one way";
        EXPECT_LT(std::fabs(match.side(0).lead()), 1.0) << oneWay << " ms one way";
    }
}

TEST_F(NetGame, TheOwnHorseAnswersOnTheTickItsKeyIsRead) {
    // With no input delay the key read for a tick steers in that very tick,
    // as at one keyboard: on either side, whatever the other's input is doing.
    cSimLink link;
    link.oneWayMs = 50;
    link.loss = 0.05;
    cSimMatch match(link);
    match.run_to(6000, [](int side, uint32_t tick) {
        return uint8_t(tick == 260 && side == 0 ? kNetEnter : 0);
    });
    for (int s = 0; s < 2; s++) {
        cNetSession &n = match.side(s);
        ASSERT_EQ(n.delay(), 0);
        ASSERT_TRUE(n.state().title.playing);
        const cGameState before = n.state();
        const uint32_t now = n.now();
        while (n.now() == now) n.tick(kNetDown, match.clock());
        EXPECT_GT(n.state().race.players[s].ySpeed, before.race.players[s].ySpeed) << "side " << s;
        n.outbox().clear();
    }
}

TEST_F(NetGame, EachSideSteersItsOwnHorseAndEitherEnterCounts) {
    // Every pair of the two sides' bits, both ways round: the host's bits
    // steer the blue horse only, the joiner's the red one only, and ENTER
    // from either counts; one player's controls never reach the other horse.
    for (uint8_t host = 0; host <= kNetAllBits; host++) {
        for (uint8_t joiner = 0; joiner <= kNetAllBits; joiner++) {
            SCOPED_TRACE(testing::Message() << "host " << int(host) << ", joiner " << int(joiner));
            const cInput in = net_input(host, joiner);
            EXPECT_EQ(in.up[0], bool(host & kNetUp));
            EXPECT_EQ(in.down[0], bool(host & kNetDown));
            EXPECT_EQ(in.up[1], bool(joiner & kNetUp));
            EXPECT_EQ(in.down[1], bool(joiner & kNetDown));
            EXPECT_EQ(in.enter, bool((host | joiner) & kNetEnter));
            EXPECT_FALSE(in.onePlayer);
        }
    }
    // And back: a side's controls as bits.
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(net_bits(c & 1, c & 2, c & 4), uint8_t((c & 1 ? kNetUp : 0) | (c & 2 ? kNetDown : 0) | (c & 4 ? kNetEnter : 0)));
}

TEST_F(NetGame, ATicksSoundsAreHeardOnItsFirstRunOnly) {
    // Keys on both sides all through the intro and the title, over a lossy
    // link: the ticks around the title music's start are run again, and the
    // music is still given to play once on each side, on its own tick.
    cSimLink lossy;
    lossy.oneWayMs = 60;
    lossy.jitterMs = 20;
    lossy.loss = 0.1;
    cSimMatch match(lossy);
    match.run_to(8000, [](int side, uint32_t tick) { return uint8_t(tick / 3 % 2 ? kNetUp : kNetDown) ^ uint8_t(side * 3); });
    // The tick the local game starts the music on.
    cGameState local;
    local.create();
    uint32_t musicTick = 0;
    while (local.step({}).count == 0) musicTick++;
    const std::vector<std::pair<uint32_t, cSound>> music = {{musicTick, cSound::TitleMusic}};
    for (int s = 0; s < 2; s++) {
        const cNetSession &n = match.side(s);
        ASSERT_GT(n.stats().ticksRunAgain, 50u) << "side " << s;
        EXPECT_TRUE(n.state().title.titleMusicStarted);
        EXPECT_EQ(match.heard(s), music) << "side " << s;
    }
}

TEST_F(NetGame, DifferentGamesRefuseEachOther) {
    cSimMatch match({}, 0x1234, 0x1235);
    match.run_to(1000, scripted);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(match.side(s).end(), cNetEnd::Refused);
        EXPECT_NE(match.side(s).end_message().find("data files differ"), std::string::npos)
            << match.side(s).end_message();
        EXPECT_EQ(match.side(s).now(), 0u) << "no tick ran";
    }

    // Another version of the messages: the greeting says which.
    cGameState start;
    start.create();
    cNetSession host(0, 1, start);
    host.connected(0);
    std::vector<uint8_t> hello;
    encode_hello({uint16_t(kNetProtocolVersion + 1), 1, 1, {}, 0, 0, {0, 0}, 0}, hello);
    host.receive(hello.data(), hello.size(), 5);
    EXPECT_EQ(host.end(), cNetEnd::Refused);
    EXPECT_NE(host.end_message().find("another version"), std::string::npos) << host.end_message();
    // It tells the other side it is leaving, and why.
    cNetByeReason reason;
    EXPECT_TRUE(host.outbox().back().reliable);
    ASSERT_TRUE(decode_bye(host.outbox().back().bytes.data(), host.outbox().back().bytes.size(), reason));
    EXPECT_EQ(reason, cNetByeReason::Refused);

    // Something that never greets.
    cNetSession mute(1, 1, start);
    mute.connected(100);
    for (uint32_t ms = 100; ms <= 100 + kNetGreetingMs; ms += 16) mute.tick(0, ms);
    EXPECT_EQ(mute.phase(), cNetPhase::Greeting);
    mute.tick(0, 101 + kNetGreetingMs);
    EXPECT_EQ(mute.end(), cNetEnd::Refused);
    EXPECT_NE(mute.end_message().find("never greeted"), std::string::npos) << mute.end_message();

    // Something that greets, then says nothing: the measuring has its limit too.
    cNetSession quiet(0, 1, start);
    quiet.connected(0);
    cNetSession joiner(1, 1, start);
    quiet.receive(joiner.hello().data(), joiner.hello().size(), 10);
    EXPECT_EQ(quiet.phase(), cNetPhase::Measuring);
    for (uint32_t ms = 10; ms <= 10 + kNetMeasuringLimitMs; ms += 16) quiet.tick(0, ms);
    EXPECT_EQ(quiet.phase(), cNetPhase::Measuring);
    quiet.tick(0, 11 + kNetMeasuringLimitMs);
    EXPECT_EQ(quiet.end(), cNetEnd::Refused);
    EXPECT_NE(quiet.end_message().find("greeted, then answered nothing"), std::string::npos);

    // Two hosts.
    cNetSession other(0, 1, start);
    cNetSession second(0, 1, start);
    other.receive(second.hello().data(), second.hello().size(), 5);
    EXPECT_EQ(other.end(), cNetEnd::Refused);
    EXPECT_EQ(other.end_message(), "the other game is hosting too");

    // A host with a race on: the joiner is told so.
    cNetSession late(1, 1, start);
    late.connected(0);
    std::vector<uint8_t> busy;
    encode_busy(busy);
    late.receive(busy.data(), busy.size(), 5);
    EXPECT_EQ(late.end(), cNetEnd::Busy);
    EXPECT_EQ(late.end_message(), "a race is already on at that host");
}

// Greetings a broken or hostile peer could send: each is refused with its
// reason before anything of the session is set up.
TEST(NetGreeting, EachUnfitGreetingIsRefusedWithItsReason) {
    cNetHello fit{kNetProtocolVersion, 0xabcdefu, 1, {}, 0, 0, {0, 0}, 0};
    for (int i = 0; i < int(kNetKeyBytes); i++) fit.publicKey[i] = uint8_t(i + 1);
    std::vector<uint8_t> good;
    encode_hello(fit, good);
    const std::string now = ", this one " + std::to_string(kNetProtocolVersion) + ")";
    const std::string later = "another version (network protocol " + std::to_string(kNetProtocolVersion + 1) + now;
    const std::string first = "another version (network protocol 1" + now;
    const std::string last = "another version (network protocol " + std::to_string(kNetProtocolVersion - 1) + now;
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        const char *said;
    };
    const Case cases[] = {
        {"as sent", [](std::vector<uint8_t> &) {}, ""},
        {"empty", [](std::vector<uint8_t> &b) { b.clear(); }, "not a Kiwi Derby game's"},
        {"kind 0", [](std::vector<uint8_t> &b) { b[0] = 0; }, "not a Kiwi Derby game's"},
        {"a wrong magic", [](std::vector<uint8_t> &b) { b[2] = 'X'; }, "not a Kiwi Derby game's"},
        {"short", [](std::vector<uint8_t> &b) { b.pop_back(); }, "not a Kiwi Derby game's"},
        {"with a tail", [](std::vector<uint8_t> &b) { b.push_back(0); }, "not a Kiwi Derby game's"},
        {"side 2", [](std::vector<uint8_t> &b) { b[15] = 2; }, "not a Kiwi Derby game's"},
        {"the same side", [](std::vector<uint8_t> &b) { b[15] = 0; }, "the other game is hosting too"},
        {"other data", [](std::vector<uint8_t> &b) { b[7] ^= 1; }, "data files differ"},
        {"a later version", [](std::vector<uint8_t> &b) { b[5] = uint8_t(kNetProtocolVersion + 1); },
         later.c_str()},
        {"a match of no such length", [](std::vector<uint8_t> &b) { b.back() = 4; }, "not a Kiwi Derby game's"},
        // The version before: no match length at the end.
        {"the version before", [](std::vector<uint8_t> &b) { b.pop_back(); b[5] = uint8_t(kNetProtocolVersion - 1); },
         last.c_str()},
        // The first version's greeting: 16 bytes, no key.
        {"the first version", [](std::vector<uint8_t> &b) { b.resize(16); b[5] = 1; }, first.c_str()},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        cNetHello read;
        const std::string problem = hello_problem(bytes.data(), bytes.size(), 0, 0xabcdefu, read);
        if (!*c.said)
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << c.what << ": " << problem;
    }
}

// Both sides agree the same two keys from their public halves alone; every
// bit of a sealed message counts, and a key of another session opens nothing.
TEST(NetKeyedCheck, AgreedKeysCrossAndEveryBitCounts) {
    cNetKeyPair host, joiner, stranger;
    make_key_pair(host);
    make_key_pair(joiner);
    make_key_pair(stranger);
    cNetKeys hk, jk, sk;
    ASSERT_TRUE(agree_keys(0, host, joiner.publicKey, hk));
    ASSERT_TRUE(agree_keys(1, joiner, host.publicKey, jk));
    ASSERT_TRUE(agree_keys(1, stranger, host.publicKey, sk));
    EXPECT_EQ(0, std::memcmp(hk.send, jk.receive, kNetKeyBytes));
    EXPECT_EQ(0, std::memcmp(hk.receive, jk.send, kNetKeyBytes));
    EXPECT_NE(0, std::memcmp(hk.send, hk.receive, kNetKeyBytes)) << "one key for both ways";
    EXPECT_NE(0, std::memcmp(sk.send, jk.send, kNetKeyBytes));

    std::vector<uint8_t> message = {kNetInputs, 1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> sealed = message;
    seal(jk.send, sealed);
    ASSERT_EQ(sealed.size(), message.size() + kNetTagBytes);
    size_t size = sealed.size();
    ASSERT_TRUE(unseal(hk.receive, sealed.data(), size));
    EXPECT_EQ(size, message.size());
    for (size_t byte = 0; byte < sealed.size(); byte++)
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> spoilt = sealed;
            spoilt[byte] ^= uint8_t(1 << bit);
            size_t n = spoilt.size();
            EXPECT_FALSE(unseal(hk.receive, spoilt.data(), n)) << "byte " << byte << " bit " << bit;
        }
    size = sealed.size();
    EXPECT_FALSE(unseal(hk.send, sealed.data(), size)) << "the other way's key";
    std::vector<uint8_t> fromStranger = message;
    seal(sk.send, fromStranger);
    size = fromStranger.size();
    EXPECT_FALSE(unseal(hk.receive, fromStranger.data(), size));
    for (size_t cut : {size_t(0), size_t(1), kNetTagBytes - 1, kNetTagBytes}) {
        size = cut;
        EXPECT_FALSE(unseal(hk.receive, sealed.data(), size)) << cut << " bytes";
    }
    // A public half no honest game sends gives no keys.
    const uint8_t zero[kNetKeyBytes] = {};
    EXPECT_FALSE(agree_keys(0, host, zero, hk));
}

// A datagram's envelope: the joiner's way opens on the host with the key of
// that way alone (not the message key it comes from), the counter comes back
// as sent, and no bit of it (mark, counter, datagram, hash) can change.
TEST(NetKeyedCheck, ADatagramsEnvelopeOpensWholeOnlyWithItsWaysKey) {
    cNetKeyPair host, joiner;
    make_key_pair(host);
    make_key_pair(joiner);
    cNetKeys hk, jk;
    ASSERT_TRUE(agree_keys(0, host, joiner.publicKey, hk));
    ASSERT_TRUE(agree_keys(1, joiner, host.publicKey, jk));
    uint8_t joinerSends[kNetKeyBytes], hostTakes[kNetKeyBytes], hostSends[kNetKeyBytes];
    envelope_key(jk.send, joinerSends);
    envelope_key(hk.receive, hostTakes);
    envelope_key(hk.send, hostSends);

    // ENet's header with its time, an acknowledgement and a throttle set up.
    const std::vector<uint8_t> datagram = {0x80, 0x00, 0x12, 0x34, 1, 0xff, 0, 7, 0, 9, 0x56, 0x78,
                                           11, 0xff, 0, 8, 0, 0, 0x13, 0x88, 0, 0, 0, 2, 0, 0, 0, 2};
    const uint64_t counter = 0x0102030405060708ull;
    std::vector<uint8_t> env;
    wrap_datagram(joinerSends, counter, datagram.data(), datagram.size(), env);
    ASSERT_EQ(env.size(), datagram.size() + kNetEnvelopeBytes);
    EXPECT_TRUE(is_envelope(env.data(), env.size()));
    EXPECT_FALSE(is_envelope(datagram.data(), datagram.size())) << "an ENet datagram taken for an envelope";
    uint64_t read = 0;
    ASSERT_TRUE(open_datagram(hostTakes, env.data(), env.size(), read));
    EXPECT_EQ(read, counter);
    EXPECT_EQ(std::vector<uint8_t>(env.begin() + kNetEnvelopeHead, env.end() - long(kNetTagBytes)), datagram);

    for (size_t byte = 0; byte < env.size(); byte++)
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> spoilt = env;
            spoilt[byte] ^= uint8_t(1 << bit);
            EXPECT_FALSE(open_datagram(hostTakes, spoilt.data(), spoilt.size(), read)) << "byte " << byte << " bit " << bit;
        }
    const struct {
        const uint8_t *key;
        const char *what;
    } wrongKeys[] = {{hostSends, "the other way's"}, {hk.receive, "the way's message key itself"}};
    for (const auto &k : wrongKeys) EXPECT_FALSE(open_datagram(k.key, env.data(), env.size(), read)) << k.what;
    for (size_t cut : {size_t(0), size_t(2), kNetEnvelopeBytes - 1, env.size() - 1})
        EXPECT_FALSE(open_datagram(hostTakes, env.data(), cut, read)) << cut << " bytes";
    // The same datagram with the next counter is another envelope.
    std::vector<uint8_t> next;
    wrap_datagram(joinerSends, counter + 1, datagram.data(), datagram.size(), next);
    EXPECT_NE(next, env);
}

TEST_F(NetGame, LeavingEndsBothSides) {
    cSimLink link;
    link.oneWayMs = 30;
    cSimMatch match(link);
    match.run_to(3000, scripted);
    ASSERT_EQ(match.side(0).phase(), cNetPhase::Playing);
    match.side(1).leave();
    match.run_to(3100, scripted);
    EXPECT_EQ(match.side(1).end(), cNetEnd::Left);
    EXPECT_EQ(match.side(0).end(), cNetEnd::PeerLeft);
    EXPECT_EQ(match.side(0).end_message(), "the other player left");
}

TEST_F(NetGame, ADesyncIsReportedWithItsTick) {
    // A game whose state goes its own way (as another build of the rules
    // would): the hash check catches it at the first checked tick. With the
    // two clocks apart, one side finds it and the other hears it in its
    // farewell: both end out of step, not with a lost link.
    cGameState odd;
    odd.create();
    odd.stars[0].x += 1;
    for (const double joinerClock : {1.0, 1.1, 0.9}) {
        SCOPED_TRACE("joiner's clock " + std::to_string(joinerClock));
        cSimLink link;
        link.oneWayMs = 20;
        link.joinerClock = joinerClock;
        cSimMatch match(link, 1, 1, &odd);
        match.run_to(5000, scripted);
        int found = 0, told = 0;
        for (int s = 0; s < 2; s++) {
            const std::string &why = match.side(s).end_message();
            EXPECT_EQ(match.side(s).end(), cNetEnd::Desync) << "side " << s << ": " << why;
            found += why.find("out of step at tick 60 ") != std::string::npos;
            told += why == "the other game found the two games out of step";
        }
        EXPECT_GE(found, 1);
        if (joinerClock != 1.0) {
            EXPECT_EQ(told, 1) << "one side hears of it in the other's farewell";
        }
    }
}

// Messages without the session's keyed check: none counts, not even a
// farewell or inputs that would be fine from the other game.
TEST_F(NetGame, ForgedMessagesAreDroppedUnread) {
    cSimLink link;
    link.oneWayMs = 10;
    cSimMatch match(link);
    match.run_to(2000, scripted);
    cNetSession &host = match.side(0);
    ASSERT_EQ(host.phase(), cNetPhase::Playing);

    cNetInputs m = {};
    m.echoHeld = 0xffff;
    m.now = host.now();
    m.ack = host.next_input_tick() + 500;  // what froze the race: an ack of inputs never sent
    m.first = host.confirmed();
    m.count = 3;
    m.inputs[0] = m.inputs[1] = m.inputs[2] = kNetUp;
    m.hashTick = kNetNoHash;
    std::vector<uint8_t> inputs, bye, byeSealed, wrongKey;
    encode_inputs(m, inputs);
    encode_bye(cNetByeReason::Left, bye);
    byeSealed = bye;
    seal(std::vector<uint8_t>(kNetKeyBytes, 7).data(), byeSealed);
    wrongKey = inputs;
    match.side(0).seal_as_sent(wrongKey);  // the host's own way: not the joiner's key
    const std::vector<uint8_t> forgeries[] = {inputs, bye, byeSealed, wrongKey, match.side(1).hello()};
    const uint64_t forged = host.stats().forged;
    for (const auto &f : forgeries) host.receive(f.data(), f.size(), match.clock());
    EXPECT_EQ(host.stats().forged, forged + 4) << "the greeting again is a repeat, not a forgery";
    EXPECT_EQ(host.phase(), cNetPhase::Playing);
    for (const auto &f : forgeries) EXPECT_EQ(host.takes(f.data(), f.size()), &f == &forgeries[4]);

    // The race goes on in step: no desync, no end.
    match.run_to(6000, scripted);
    for (int s = 0; s < 2; s++) EXPECT_EQ(match.side(s).phase(), cNetPhase::Playing) << match.side(s).end_message();
    EXPECT_GT(match.side(0).confirmed(), 300u);
}

// What the other game itself sends (it has the keys) that no honest game
// sends: the race ends on both sides with the fault named, never a freeze.
TEST_F(NetGame, AnImpossibleMessageFromThePeerEndsTheRaceOnBothSides) {
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &, const cNetSession &)> spoil;
        const char *said;
    };
    const Case cases[] = {
        {"an ack of inputs never sent",
         [](std::vector<uint8_t> &b, const cNetSession &h) {
             const uint32_t ack = h.next_input_tick() + 1;
             for (int i = 0; i < 4; i++) b[19 + i] = uint8_t(ack >> (8 * i));
         },
         "acknowledged inputs this one never sent"},
        {"count over 64 with valid input bytes",
         [](std::vector<uint8_t> &b, const cNetSession &) {
             b[27] = 65;
             b.insert(b.begin() + 28 + 2, 63, kNetUp);
         },
         "cannot read"},
        {"now at 2^31", [](std::vector<uint8_t> &b, const cNetSession &) { b[18] = 0x80; }, "cannot read"},
        {"ticks that wrap",
         [](std::vector<uint8_t> &b, const cNetSession &) {
             for (int i = 23; i < 27; i++) b[i] = 0xff;
         },
         "cannot read"},
        {"count past the bytes", [](std::vector<uint8_t> &b, const cNetSession &) { b[27] = 3; }, "cannot read"},
        {"unknown input bits", [](std::vector<uint8_t> &b, const cNetSession &) { b[28] = 0x08; }, "cannot read"},
        {"unknown kind", [](std::vector<uint8_t> &b, const cNetSession &) { b[0] = 9; }, "cannot read (kind 9"},
        {"a farewell of no known reason",
         [](std::vector<uint8_t> &b, const cNetSession &) { b.assign({kNetBye, 9}); }, "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cSimLink link;
        link.oneWayMs = 10;
        cSimMatch match(link);
        match.run_to(2000, scripted);
        cNetSession &host = match.side(0);
        ASSERT_EQ(host.phase(), cNetPhase::Playing);
        cNetInputs m = {};
        m.echoHeld = 0xffff;
        m.now = host.confirmed();
        m.first = host.confirmed();
        m.count = 2;
        m.hashTick = kNetNoHash;
        std::vector<uint8_t> bytes;
        encode_inputs(m, bytes);
        c.spoil(bytes, host);
        match.side(1).seal_as_sent(bytes);
        host.receive(bytes.data(), bytes.size(), match.clock());
        EXPECT_EQ(host.end(), cNetEnd::Fault);
        EXPECT_NE(host.end_message().find(c.said), std::string::npos) << host.end_message();
        match.run_to(2200, scripted);
        EXPECT_EQ(match.side(1).end(), cNetEnd::Fault) << match.side(1).end_message();
        EXPECT_EQ(match.side(1).end_message(), "the other game found a fault in this one's messages");
    }
    // The same message as the other game would send it goes through.
    cSimLink link;
    cSimMatch match(link);
    match.run_to(2000, scripted);
    cNetInputs m = {};
    m.echoHeld = 0xffff;
    m.now = m.first = match.side(0).confirmed();
    m.hashTick = kNetNoHash;
    std::vector<uint8_t> bytes;
    encode_inputs(m, bytes);
    match.side(1).seal_as_sent(bytes);
    match.side(0).receive(bytes.data(), bytes.size(), match.clock());
    EXPECT_EQ(match.side(0).phase(), cNetPhase::Playing);
}

TEST_F(NetGame, RandomBytesNeverBreakTheSession) {
    // Real messages with bytes changed, cut or grown, and plain noise: fed to
    // a playing session they are dropped unread; read by the decoders, none
    // gives a message out of bounds (under the sanitizers this is where a bad
    // index shows).
    cSimLink link;
    link.oneWayMs = 10;
    cSimMatch match(link);
    match.run_to(2000, scripted);
    cNetSession &host = match.side(0);
    std::vector<uint8_t> real;
    cNetInputs m = {};
    m.now = host.now();
    m.first = host.confirmed();
    m.count = 10;
    m.hashTick = kNetNoHash;
    encode_inputs(m, real);
    const cGameState before = host.state();
    std::mt19937 rng(99);
    // Bytes of a greeting's kind and size pass for a repeat of the greeting,
    // unchecked and uncounted: the rest are all counted as forged.
    std::vector<uint8_t> aHello;
    encode_hello({kNetProtocolVersion, 1, 0, {}, 0, 0, {0, 0}, 0}, aHello);
    uint64_t greetingShaped = 0;
    for (int i = 0; i < 200000; i++) {
        std::vector<uint8_t> b = real;
        switch (rng() % 4) {
        case 0: b[rng() % b.size()] ^= uint8_t(1 + rng() % 255); break;
        case 1: b.resize(rng() % (b.size() + 8)); break;
        case 2: b.assign(rng() % 120, 0); for (auto &x : b) x = uint8_t(rng()); break;
        default: b[rng() % b.size()] = uint8_t(rng()); b[0] = uint8_t(1 + rng() % 4); break;
        }
        if (i % 2) {
            host.receive(b.data(), b.size(), match.clock());
            greetingShaped += !b.empty() && b[0] == kNetHello && b.size() == aHello.size();
        }
        cNetInputs in;
        if (decode_inputs(b.data(), b.size(), in)) {
            ASSERT_LE(in.count, kNetMaxPacketInputs);
            for (int k = 0; k < in.count; k++) ASSERT_EQ(in.inputs[k] & ~kNetAllBits, 0);
        }
        cNetHello hello;
        hello_problem(b.data(), b.size(), 0, 1, hello);
        cNetByeReason reason;
        decode_bye(b.data(), b.size(), reason);
    }
    EXPECT_EQ(host.phase(), cNetPhase::Playing);
    EXPECT_TRUE(host.state() == before);
    EXPECT_EQ(host.stats().forged, 100000u - greetingShaped);
}

// Liveness from the inputs themselves: an outage shows within 0.6 s on both
// sides, a race that comes back within the link limit goes on in step, and
// one that does not ends on both sides within a second, as a lost link.
// The guesses stop a few ticks into the silence, so the race jumps little
// when it goes on.
TEST_F(NetGame, OutagesShowResumeOrEndAsALostLink) {
    struct Case {
        const char *what;
        uint32_t cutMs;
        bool oneWay;
        bool resumes;
    };
    const Case cases[] = {
        {"3 s both ways", 3000, false, true},
        {"12 s both ways", 12000, false, true},
        {"19 s both ways", 19000, false, true},
        {"10 s to the joiner only", 10000, true, true},
        {"25 s both ways", 25000, false, false},
        {"25 s to the joiner only", 25000, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cSimLink link;
        link.oneWayMs = 40;
        link.jitterMs = 10;
        link.loss = 0.05;
        link.cutFromMs = 4000;
        link.cutToMs = 4000 + c.cutMs;
        link.cutToJoinerOnly = c.oneWay;
        cSimMatch match(link);
        match.run_to(4000, scripted);
        ASSERT_EQ(match.side(0).phase(), cNetPhase::Playing);
        // Seen by both sides within 0.6 s.
        uint32_t seen[2] = {0, 0}, ended[2] = {0, 0};
        for (uint32_t t = 4000; t < 4000 + c.cutMs + 3000; t += 10) {
            match.run_to(t + 10, scripted);
            for (int s = 0; s < 2; s++) {
                if (!seen[s] && match.side(s).outage_ms(match.clock()) >= kNetNoticeMs) seen[s] = match.clock();
                if (!ended[s] && match.side(s).phase() == cNetPhase::Ended) ended[s] = match.clock();
            }
        }
        for (int s = 0; s < 2; s++) {
            ASSERT_NE(seen[s], 0u) << "side " << s << " never showed the notice";
            EXPECT_LE(seen[s] - 4000, 600u) << "side " << s;
        }
        if (c.resumes) {
            const uint32_t confirmedBefore = match.side(0).confirmed();
            match.run_to(4000 + c.cutMs + 20000, scripted);
            for (int s = 0; s < 2; s++) {
                EXPECT_EQ(match.side(s).phase(), cNetPhase::Playing) << match.side(s).end_message();
                EXPECT_EQ(match.side(s).outage_ms(match.clock()) < kNetNoticeMs, true);
            }
            EXPECT_GT(match.side(0).confirmed(), confirmedBefore + 600) << "the race went on";
            // The guesses stopped a few ticks into the silence: the race
            // jumps that little when it goes on.
            for (int s = 0; s < 2; s++) EXPECT_LT(match.side(s).stats().longestRollback, 10) << "side " << s;
        } else {
            for (int s = 0; s < 2; s++) {
                ASSERT_NE(ended[s], 0u) << "side " << s;
                EXPECT_EQ(match.side(s).end(), cNetEnd::Lost) << match.side(s).end_message();
                EXPECT_NE(match.side(s).end_message().find("the connection to the other player was lost"),
                          std::string::npos);
            }
            const uint32_t apart = ended[0] > ended[1] ? ended[0] - ended[1] : ended[1] - ended[0];
            EXPECT_LE(apart, 1000u);
            EXPECT_LE(std::max(ended[0], ended[1]), 4000 + kNetLinkLimitMs + 1000);
        }
    }
}

TEST_F(NetGame, ALinkLostWithoutAFarewellIsSilenceNotLeaving) {
    cSimLink link;
    link.oneWayMs = 20;
    link.cutFromMs = 3000;
    link.cutToMs = 100000;
    cSimMatch match(link);
    match.run_to(3000, scripted);
    match.side(0).set_link_limit(5000);
    match.side(1).set_link_limit(5000);
    match.side(0).peer_lost();  // the transport says the peer is gone
    match.run_to(7000, scripted);
    EXPECT_EQ(match.side(0).phase(), cNetPhase::Playing) << "not the other player leaving";
    match.run_to(9000, scripted);
    EXPECT_EQ(match.side(0).end(), cNetEnd::Lost);
    EXPECT_EQ(match.side(1).end(), cNetEnd::Lost);
}

}  // namespace

namespace {

// Players who ride for the kiwis: each steers its horse toward the next kiwi
// coming at it, in the state one local game has at that tick, and the host
// presses ENTER now and then, so races are won and the next ones started.
struct Riders {
    std::deque<cGameState> states;  // the local game's, ticks [first, first + size)
    uint32_t first = 0;
    int kiwiSounds = 0;  // what the local game's ticks asked for

    uint8_t steer(const cGameState &g, int side, uint32_t tick) const {
        const cPlayer &horse = g.race.players[side];
        const cKiwi *next = nullptr;
        for (const cKiwi &k : g.race.kiwis)
            if (k.x + 160 > horse.x && (!next || k.x < next->x)) next = &k;
        uint8_t bits = 0;
        if (next) bits = next->y + 40 > horse.y ? kNetDown : kNetUp;
        if (side == 0 && tick % 300 == 250) bits |= kNetEnter;
        return bits;
    }
    uint8_t input(int side, uint32_t tick) {
        if (states.empty()) {
            states.emplace_back();
            states.back().create();
        }
        while (first + states.size() <= tick) {
            const uint32_t k = first + uint32_t(states.size()) - 1;
            cGameState next = states.back();
            const cTickSounds heard = next.step(net_input(steer(next, 0, k), steer(next, 1, k)));
            for (int i = 0; i < heard.count; i++) kiwiSounds += heard.sounds[i] == cSound::Kiwi;
            states.push_back(next);
            if (states.size() > 600) {
                states.pop_front();
                first++;
            }
        }
        return steer(states[tick - first], side, tick);
    }
};

// The target link for ten minutes: no desync, short corrections, and the
// bytes each side sends a second.
TEST_F(NetGame, TenMinutesAt100MsAnd5PercentLoss) {
    cSimLink link;
    link.oneWayMs = 45;
    link.jitterMs = 10;
    link.loss = 0.05;
    link.holdBack = 0.02;
    link.seed = 10;
    link.joinerClock = 0.999;
    cSimMatch match(link);
    uint64_t checked[2] = {0, 0};
    int won = 0;  // races, as the host's confirmed states show them
    bool winning = false;
    int mismatches = 0;
    Riders riders;
    for (int s = 0; s < 2; s++)
        match.side(s).on_confirmed = [&, s](uint32_t t, const cGameState &state) {
            checked[s] = t;
            // With no input delay the riders' local game is the one to match.
            if (match.side(s).delay() == 0 && t >= riders.first && t < riders.first + riders.states.size() &&
                state != riders.states[t - riders.first] && mismatches++ < 3)
                ADD_FAILURE() << "side " << s << " tick " << t;
            const bool now = state.race.blueWins || state.race.redWins;
            if (s == 0 && now && !winning) won++;
            if (s == 0) winning = now;
        };
    const uint32_t ms = 10 * 60 * 1000;
    match.run_to(ms, [&](int side, uint32_t tick) { return riders.input(side, tick); });
    // The winner screen and ENTER's next race came round, again and again.
    EXPECT_GT(won, 3);
    // The score the winner screen shows counts the same races (one may be
    // won in the ticks not yet confirmed).
    for (int s = 0; s < 2; s++) {
        const int counted = match.side(s).wins()[0] + match.side(s).wins()[1];
        EXPECT_TRUE(counted == won || counted == won + 1) << "side " << s << ": " << counted << " of " << won;
    }
    EXPECT_EQ(match.side(0).delay(), 0);
    std::printf("races won: %d\n", won);
    for (int s = 0; s < 2; s++) {
        const cNetSession &n = match.side(s);
        const cNetStats &st = n.stats();
        EXPECT_EQ(n.phase(), cNetPhase::Playing) << n.end_message();
        EXPECT_GT(checked[s], 35000u);
        const double perSecond = double(match.bytes(s)) / (ms / 1000.0);
        EXPECT_LT(perSecond, 10000.0 - 60 * 48) << "with ENet's and UDP's headers the link carries more";
        std::printf("side %d: %u ticks, %llu corrections, %.2f ticks run again a tick, longest %d, %llu waits, "
                    "%llu stalls, %.0f bytes/s of messages, round trip %u ms, delay %d\n",
                    s, unsigned(n.now()), (unsigned long long)st.rollbacks, double(st.ticksRunAgain) / n.now(),
                    st.longestRollback, (unsigned long long)st.waits, (unsigned long long)st.stalls, perSecond,
                    unsigned(n.rtt_ms()), n.delay());
        // The other's horse is put right within the round trip: no correction is
        // longer, and the ticks run again stay few (a guess of no input in place
        // of the last one runs many more).
        EXPECT_LE(st.longestRollback, int(n.rtt_ms() * 60 / 1000) + 4);
        EXPECT_LE(double(st.ticksRunAgain) / n.now(), 0.5);
        // Each kiwi taken is heard once, on the tick's first run: a run again
        // heard as well would add a share of them; the first runs' guesses
        // make a few come or go.
        int kiwis = 0;
        for (const auto &h : match.heard(s)) kiwis += h.second == cSound::Kiwi;
        EXPECT_NEAR(kiwis, riders.kiwiSounds, riders.kiwiSounds * 0.03) << "side " << s;
    }
}

}  // namespace

// The host's match length holds on both sides, whatever the joiner's own
// setting: both count the same matches and start the next at 0-0.
TEST_F(NetGame, TheHostsMatchLengthHoldsOnBothSides) {
    cSimLink link;
    link.oneWayMs = 20;
    link.seed = 4;
    cSimMatch match(link);
    match.side(0).set_first_to(3);
    match.side(1).set_first_to(5);
    int won = 0, most[2] = {0, 0};
    bool winning = false;
    Riders riders;
    match.side(0).on_confirmed = [&](uint32_t, const cGameState &state) {
        const bool now = state.race.blueWins || state.race.redWins;
        if (now && !winning) won++;
        winning = now;
    };
    match.run_to(10 * 60 * 1000, [&](int side, uint32_t tick) {
        for (int s = 0; s < 2; s++)
            for (int h = 0; h < 2; h++) most[s] = std::max(most[s], match.side(s).wins()[h]);
        return riders.input(side, tick);
    });
    for (int s = 0; s < 2; s++) {
        ASSERT_EQ(match.side(s).phase(), cNetPhase::Playing) << match.side(s).end_message();
        EXPECT_EQ(match.side(s).first_to(), 3) << "side " << s;
        EXPECT_EQ(most[s], 3) << "side " << s << ": a match was taken, none went past it";
        EXPECT_LT(match.side(s).wins()[0] + match.side(s).wins()[1], won - 2) << "side " << s << ": 0-0 after it";
    }
}

// The loss is read from the other side's message numbers over the last 5 s,
// so it holds whatever pace that side sends at (a slower clock sends fewer).
TEST_F(NetGame, TheLinksFiguresShowLossAndCorrections) {
    const struct {
        double loss, joinerClock;
    } cases[] = {{0.0, 1.0}, {0.05, 1.0}, {0.2, 1.0}, {0.05, 0.9}, {0.05, 1.1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "loss " << c.loss << ", the joiner's clock " << c.joinerClock);
        cSimLink link;
        link.oneWayMs = 40;
        link.loss = c.loss;
        link.seed = 5;
        link.joinerClock = c.joinerClock;
        cSimMatch match(link);
        cLinkFigures figures;
        uint64_t received = 0, sent = 0;  // over the last whole 5 s, as the numbers say
        for (uint32_t ms = 0; ms < 20000; ms += 100) {
            match.run_to(ms, scripted);
            if (match.side(0).phase() == cNetPhase::Playing) figures.update(match.side(0), ms);
            if (ms == 14000) {
                received = match.side(0).stats().inputsReceived;
                sent = match.side(1).stats().packetsSent;
            }
        }
        const double real = 1.0 - double(match.side(0).stats().inputsReceived - received) /
                                      double(match.side(1).stats().packetsSent - sent);
        EXPECT_NEAR(real, c.loss, 0.03) << "the simulated link's own loss";
        EXPECT_NEAR(figures.loss(), real, 0.02);
        if (c.loss > 0) {
            EXPECT_GT(figures.corrections_per_second(), 0.5);
        }
        EXPECT_STREQ(figures.lines()[1], ("INPUT DELAY " + std::to_string(match.side(0).delay())).c_str());
        EXPECT_EQ(std::string(figures.lines()[0]).rfind("ROUND TRIP ", 0), 0u);
    }
}

TEST(NetGreeting, TheScoreIsKeptForThePlayerWhoComesBackOnly) {
    // The host keeps 3-1 for player 77: player 77 starts from it, player 78
    // from 0-0, the two sides alike; the race runs on from there.
    for (const uint64_t joiner : {uint64_t(77), uint64_t(78), uint64_t(0)}) {
        cSimLink link;
        link.oneWayMs = 20;
        cSimMatch match(link);
        match.side(0).carry_score(5, 77, 3, 1);
        match.side(1).carry_score(joiner, 0, 9, 9);  // a joiner's own offer counts for nothing
        match.run_to(2000, scripted);
        const int want[2] = {joiner == 77 ? 3 : 0, joiner == 77 ? 1 : 0};
        for (int s = 0; s < 2; s++) {
            ASSERT_EQ(match.side(s).phase(), cNetPhase::Playing) << match.side(s).end_message();
            EXPECT_EQ(match.side(s).wins()[0], want[0]) << "side " << s << ", player " << joiner;
            EXPECT_EQ(match.side(s).wins()[1], want[1]) << "side " << s << ", player " << joiner;
        }
        EXPECT_EQ(match.side(0).peer_id(), joiner);
        EXPECT_EQ(match.side(1).peer_id(), 5u);
    }
}

namespace {

// Hands everything one session has queued to the other, at once.
void hand_over(cNetSession &from, cNetSession &to, uint32_t nowMs) {
    for (const cNetMessage &m : from.outbox()) to.receive(m.bytes.data(), m.bytes.size(), nowMs);
    from.outbox().clear();
}

// A joiner's return secrets, as its file would give them.
std::function<bool(uint64_t, uint8_t *)> keeps(const uint8_t *secret) {
    return [secret](uint64_t host, uint8_t *out) {
        EXPECT_EQ(host, 5u) << "the secret is looked up by the host's player id";
        if (secret) std::copy(secret, secret + kNetReturnBytes, out);
        return secret != nullptr;
    };
}

// The first match of the evening: player 77 races the host, then goes silent
// (its game killed) mid-race, and the host gives the link up. Both sides
// hold the same return secret of the match, the joiner's kept in `secret`.
cNetHeld a_match_held_for_77(uint8_t *secret = nullptr) {
    cSimLink link;
    link.oneWayMs = 30;
    link.cutFromMs = 8000;
    link.cutToMs = 1000000;
    cSimMatch first(link);
    first.side(0).carry_score(5, 0, 0, 0);
    first.side(1).carry_score(77, 0, 0, 0);
    first.side(0).set_link_limit(2000);
    cGameState lastConfirmed;
    uint32_t lastTick = 0;
    first.side(0).on_confirmed = [&](uint32_t t, const cGameState &state) {
        lastTick = t;
        lastConfirmed = state;
    };
    first.run_to(11000, scripted);
    cNetHeld held;
    EXPECT_EQ(first.side(0).end(), cNetEnd::Lost) << first.side(0).end_message();
    EXPECT_TRUE(first.side(0).held(held));
    EXPECT_EQ(held.player, 77u);
    EXPECT_EQ(held.tick, lastTick) << "the state both sides last agreed on";
    EXPECT_TRUE(held.state == lastConfirmed);
    EXPECT_TRUE(held.state.title.playing && held.state.race.players[0].y != -160) << "the race is on";
    uint8_t joiners[kNetReturnBytes], none[kNetReturnBytes] = {};
    EXPECT_TRUE(first.side(1).return_secret(joiners));
    EXPECT_TRUE(std::equal(joiners, joiners + kNetReturnBytes, held.secret)) << "the two sides' secrets differ";
    EXPECT_FALSE(std::equal(none, none + kNetReturnBytes, held.secret));
    if (secret) std::copy(joiners, joiners + kNetReturnBytes, secret);
    return held;
}

}  // namespace

// A match the host holds goes on for its player within the time, when it
// proves it holds the match's return secret: the joiner takes the state, and
// both race on from its tick in step with one local game from there, the
// score as it stood. Another player, or the same one too late, starts a
// match of its own, with the score kept as ever; a game with the same player
// id and no secret or another's is told the host is busy, the hold kept.
TEST(NetResume, AHeldMatchGoesOnForItsPlayerInTimeOnly) {
    uint8_t right[kNetReturnBytes], other[kNetReturnBytes];
    cNetHeld held = a_match_held_for_77(right);
    std::copy(right, right + kNetReturnBytes, other);
    other[7] ^= 1;
    ASSERT_GT(held.tick, 400u);
    held.wins[0] = 4;  // as if races had been won before: the score goes on with the match
    held.wins[1] = 3;
    const struct {
        const char *what;
        uint64_t player;
        bool inTime;
        const uint8_t *secret;
        bool resumes, busy;
    } cases[] = {
        {"its player in time", 77, true, right, true, false},
        {"another player", 78, true, right, false, false},
        {"its player too late", 77, false, right, false, false},
        {"its player id without the secret", 77, true, nullptr, false, true},
        {"its player id with another secret", 77, true, other, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cSimLink link;
        link.oneWayMs = 40;
        link.loss = 0.05;
        link.seed = 8;
        cSimMatch again(link);
        cNetHeld h = held;
        h.untilMs = c.inTime ? kNetHoldMs : 0;  // the simulated clock starts at 0
        again.side(0).carry_score(5, 77, 2, 1);
        again.side(0).hold(h);
        again.side(1).carry_score(c.player, 0, 0, 0);
        again.side(1).find_return = keeps(c.secret);
        // Each side's confirmed states against one local game from the start
        // both took, with each side's inputs from its first delayed tick on.
        std::vector<cGameState> ref;
        uint32_t from = 0, seen[2] = {0, 0};
        int mismatches = 0;
        for (int s = 0; s < 2; s++) {
            again.side(s).on_confirmed = [&, s](uint32_t t, const cGameState &state) {
                const cNetSession &n = again.side(s);
                if (ref.empty()) {
                    from = n.start();
                    ref.push_back(n.start() ? h.state : cGameState());
                    if (!n.start()) ref.back().create();
                }
                EXPECT_EQ(t, (seen[s] ? seen[s] : from) + 1) << "side " << s;
                seen[s] = t;
                while (from + ref.size() <= t) {
                    const uint32_t k = from + uint32_t(ref.size()) - 1;
                    uint8_t bits[2];
                    for (int i = 0; i < 2; i++)
                        bits[i] = k < from + uint32_t(again.side(i).delay()) ? 0 : scripted(i, k);
                    cGameState next = ref.back();
                    (void)next.step(net_input(bits[0], bits[1]));
                    ref.push_back(next);
                }
                if (state != ref[t - from] && mismatches++ < 3) ADD_FAILURE() << "side " << s << " tick " << t;
            };
        }
        // The score it starts from: the held match's, else the one kept for 77.
        const int want[2] = {c.resumes ? held.wins[0] : c.player == 77 ? 2 : 0,
                             c.resumes ? held.wins[1] : c.player == 77 ? 1 : 0};
        again.run_to(1500, scripted);
        if (c.busy) {
            for (int s = 0; s < 2; s++)
                EXPECT_EQ(again.side(s).end(), cNetEnd::Busy) << "side " << s << ": " << again.side(s).end_message();
            EXPECT_EQ(again.side(0).confirmed(), 0u) << "no race ran";
            continue;
        }
        for (int s = 0; s < 2; s++) {
            ASSERT_EQ(again.side(s).phase(), cNetPhase::Playing) << "side " << s << ": " << again.side(s).end_message();
            EXPECT_EQ(again.side(s).wins()[0], want[0]) << "side " << s;
            EXPECT_EQ(again.side(s).wins()[1], want[1]) << "side " << s;
        }
        again.run_to(6000, scripted);
        for (int s = 0; s < 2; s++) {
            const cNetSession &n = again.side(s);
            ASSERT_EQ(n.phase(), cNetPhase::Playing) << "side " << s << ": " << n.end_message();
            EXPECT_EQ(n.resumed(), c.resumes) << "side " << s;
            // The secret of the match goes on with it; a match of its own has one of its own.
            uint8_t secret[kNetReturnBytes];
            ASSERT_TRUE(n.return_secret(secret));
            EXPECT_EQ(std::equal(secret, secret + kNetReturnBytes, right), c.resumes) << "side " << s;
            EXPECT_EQ(n.start(), c.resumes ? held.tick : 0u) << "side " << s;
            EXPECT_GT(n.confirmed(), n.start() + 250) << "side " << s;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(again.side(0).stats().rollbacks, 0u) << "the lossy link called for corrections";
    }
}

// What a host could send as the match to go on with that no honest host
// sends: the joiner ends with the fault named and takes nothing of it; an
// honest one, through the same steps, is taken whole.
TEST(NetResume, AResumeThatDoesNotFitIsRefusedWithItsReason) {
    cGameState stepped;
    stepped.create();
    for (uint32_t t = 0; t < 500; t++) (void)stepped.step(net_input(scripted(0, t), scripted(1, t)));
    std::vector<uint8_t> state;
    state_to_bytes(stepped, state);
    const uint16_t wins[2] = {3, 4};
    // A part as the host makes it, then spoiled.
    auto part = [&](int i, uint32_t tick = 500, const std::vector<uint8_t> *of = nullptr) {
        std::vector<uint8_t> b;
        encode_resume(tick, wins, i, of ? *of : state, b);
        return b;
    };
    auto all_parts = [&](const std::vector<uint8_t> &of, uint32_t tick = 500) {
        std::vector<std::vector<uint8_t>> parts;
        for (int i = 0; i < kNetResumeParts; i++) parts.push_back(part(i, tick, &of));
        return parts;
    };
    auto with_field = [&](size_t field, int32_t v) {
        std::vector<uint8_t> b = state;
        for (int i = 0; i < 4; i++) b[4 * field + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        return b;
    };
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> sent;
        const char *said;  // nullptr: taken
    };
    std::vector<Case> cases = {
        {"an honest one", all_parts(state), nullptr},
        {"a part cut short", {[&] { auto b = part(0); b.pop_back(); return b; }()}, "cannot be read (a part of 909 bytes)"},
        {"a part grown", {[&] { auto b = part(0); b.push_back(0); return b; }()}, "cannot be read"},
        {"the head alone", {std::vector<uint8_t>{kNetResume, 1, 0}}, "cannot be read"},
        {"a part past the last", {[&] { auto b = part(kNetResumeParts - 1); b[9] = kNetResumeParts; return b; }()},
         "cannot be read"},
        {"a tick past the counter", {part(0, 0x40000000u)}, "cannot be read"},
        {"parts out of order", {part(1)}, "do not fit together (part 1 after 0)"},
        {"a part twice", {part(0), part(0)}, "do not fit together (part 0 after 1)"},
        {"a tick that changes", {part(0), part(1, 501)}, "do not fit together"},
        {"tick 0", all_parts(state, 0), "not a state of this game: it is at tick 0"},
        {"a flag of 2", all_parts(with_field(1, 2)), "not a state of this game: field 1 (a flag) holds 2"},
        {"an index off the random table", all_parts(with_field(kStateFields - 3, 31)), "an index into the random table"},
        {"a star's pace below 0", all_parts(with_field(51, -1)), "a star's pace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cGameState start;
        start.create();
        cNetSession host(0, 1, start), joiner(1, 1, start);
        const uint8_t secret[kNetReturnBytes] = {1};
        joiner.find_return = [&](uint64_t, uint8_t *out) {
            std::copy(secret, secret + kNetReturnBytes, out);
            return true;
        };
        joiner.connected(0);
        host.connected(0);
        hand_over(joiner, host, 10);
        hand_over(host, joiner, 10);
        ASSERT_TRUE(joiner.keyed() && host.keyed());
        for (std::vector<uint8_t> m : c.sent) {
            host.seal_as_sent(m);
            joiner.receive(m.data(), m.size(), 20);
        }
        if (!c.said) {
            EXPECT_EQ(joiner.phase(), cNetPhase::Measuring) << joiner.end_message();
            EXPECT_EQ(joiner.start(), 500u);
            EXPECT_TRUE(joiner.state() == stepped);
            EXPECT_EQ(joiner.wins()[0], 3);
            EXPECT_EQ(joiner.wins()[1], 4);
            continue;
        }
        EXPECT_EQ(joiner.end(), cNetEnd::Fault);
        EXPECT_NE(joiner.end_message().find(c.said), std::string::npos) << joiner.end_message();
        EXPECT_EQ(joiner.start(), 0u);
        EXPECT_TRUE(joiner.state() == start) << "a refused match left something behind";
    }

    // To a joiner that has no secret to come back with, and so asked for no
    // match, it is none either.
    {
        cGameState start;
        start.create();
        cNetSession host(0, 1, start), joiner(1, 1, start);
        joiner.connected(0);
        host.connected(0);
        hand_over(joiner, host, 10);
        hand_over(host, joiner, 10);
        for (std::vector<uint8_t> m : all_parts(state)) {
            host.seal_as_sent(m);
            joiner.receive(m.data(), m.size(), 20);
        }
        EXPECT_EQ(joiner.end(), cNetEnd::Fault);
        EXPECT_NE(joiner.end_message().find("never asked for"), std::string::npos) << joiner.end_message();
    }

    // Once the race is on, and to the host, it is no message an honest game sends.
    cSimLink link;
    link.oneWayMs = 10;
    cSimMatch match(link);
    match.run_to(2000, scripted);
    for (int to : {1, 0}) {
        std::vector<uint8_t> m = part(0);
        match.side(1 - to).seal_as_sent(m);
        match.side(to).receive(m.data(), m.size(), match.clock());
        EXPECT_EQ(match.side(to).end(), cNetEnd::Fault);
        EXPECT_NE(match.side(to).end_message().find(to ? "once the race was on" : "to its host"), std::string::npos)
            << match.side(to).end_message();
    }
}

// The player back on a new connection while the host's session is still in
// the race: it greets the session that greeted it, and the session that
// takes it over (with the same key pair) sends the held match it can read.
TEST(NetResume, ANewSessionWithTheSameKeysTakesThePlayerBack) {
    cSimLink link;
    link.oneWayMs = 20;
    link.cutFromMs = 6000;
    link.cutToMs = 1000000;
    cSimMatch first(link);
    first.side(0).carry_score(5, 0, 0, 0);
    first.side(1).carry_score(77, 0, 0, 0);
    first.run_to(7000, scripted);
    cNetSession &old = first.side(0);
    ASSERT_EQ(old.phase(), cNetPhase::Playing);
    cGameState start;
    start.create();
    uint8_t secret[kNetReturnBytes];
    ASSERT_TRUE(first.side(1).return_secret(secret));
    cNetSession back(1, 1, start);
    back.carry_score(77, 0, 0, 0);
    back.find_return = keeps(secret);
    back.connected(7000);
    std::vector<uint8_t> greeting = back.outbox().front().bytes;
    back.outbox().clear();
    EXPECT_FALSE(old.comes_back(greeting.data(), greeting.size(), 6100)) << "the link is not silent yet";
    EXPECT_TRUE(old.comes_back(greeting.data(), greeting.size(), 7000));
    back.receive(old.hello().data(), old.hello().size(), 7000);
    old.replaced();
    cNetHeld held;
    ASSERT_TRUE(old.held(held));
    held.untilMs = 7000 + kNetHoldMs;
    cNetSession host(0, 1, start);
    host.carry_score(5, 77, 0, 0);
    host.hold(held);
    host.reuse_keys(old);
    host.connected(7000, false);
    host.receive(greeting.data(), greeting.size(), 7000);
    hand_over(back, host, 7005);  // its proof
    hand_over(host, back, 7010);
    EXPECT_EQ(back.phase(), cNetPhase::Measuring) << back.end_message();
    EXPECT_EQ(back.start(), held.tick);
    EXPECT_TRUE(back.state() == held.state);
}

// What a host holding a match for player 77 makes of the proof that comes
// from a joiner with that player id: only a keyed hash under the match's
// secret of this very connection's public halves gives the match back. One
// seen on the wire of an earlier connection (to another greeting of the
// host's, or to this very one, as a host greets a newcomer mid-race), one
// under another secret, or none, is told the host is busy; a proof no game
// makes is a fault.
TEST(NetResume, OnlyAProofForThisConnectionGivesTheHeldMatchBack) {
    uint8_t right[kNetReturnBytes];
    const cNetHeld held = a_match_held_for_77(right);
    cGameState start;
    start.create();
    // A greeting on each side, the keys agreed, the joiner's own proof left out.
    struct Pair {
        cNetSession host, joiner;
        cNetHello hostHello, joinerHello;
        std::vector<uint8_t> ownProof;  // without its keyed check
        Pair(const cGameState &start, const cNetHeld &held, const uint8_t *secret = nullptr,
             const cNetSession *sameKeys = nullptr)
            : host(0, 1, start), joiner(1, 1, start) {
            cNetHeld h = held;
            h.untilMs = kNetHoldMs;
            host.carry_score(5, 77, 2, 1);
            if (sameKeys) host.reuse_keys(*sameKeys);
            host.hold(h);
            joiner.carry_score(77, 0, 0, 0);
            joiner.find_return = keeps(secret);
            joiner.connected(0);
            host.connected(0);
            hand_over(joiner, host, 10);
            hand_over(host, joiner, 10);
            EXPECT_EQ(joiner.outbox().size(), 1u);
            ownProof = joiner.outbox().at(0).bytes;
            ownProof.resize(ownProof.size() - kNetTagBytes);
            EXPECT_EQ(message_kind(ownProof.data(), ownProof.size()), kNetProof);
            joiner.outbox().clear();
            EXPECT_TRUE(decode_hello(host.hello().data(), host.hello().size(), hostHello));
            EXPECT_TRUE(decode_hello(joiner.hello().data(), joiner.hello().size(), joinerHello));
        }
    };
    // The proof an honest joiner sent on an earlier connection to this host,
    // and one to the host keys every pair below greets with.
    const std::vector<uint8_t> earlier = Pair(start, held, right).ownProof;
    const Pair keysOfAll(start, held, right);
    const std::vector<uint8_t> earlierSameKeys = keysOfAll.ownProof;
    auto proof = [](const uint8_t *secret, const uint8_t *hostKey, const uint8_t *joinerKey) {
        cNetProof m{true, {}};
        make_return_proof(secret, hostKey, joinerKey, m.proof);
        std::vector<uint8_t> b;
        encode_proof(m, b);
        return b;
    };
    enum Outcome { Resumes, Busy, Faulty };
    uint8_t other[kNetReturnBytes];
    std::copy(right, right + kNetReturnBytes, other);
    other[31] ^= 0x80;
    const struct {
        const char *what;
        std::function<std::vector<std::vector<uint8_t>>(const Pair &)> sent;
        Outcome outcome;
        const char *said;
    } cases[] = {
        {"the right proof", [&](const Pair &p) { return std::vector<std::vector<uint8_t>>{
             proof(right, p.hostHello.publicKey, p.joinerHello.publicKey)}; }, Resumes, nullptr},
        {"a proof seen on an earlier connection", [&](const Pair &) { return std::vector<std::vector<uint8_t>>{earlier}; },
         Busy, nullptr},
        {"a proof from an earlier connection to these very host keys",
         [&](const Pair &) { return std::vector<std::vector<uint8_t>>{earlierSameKeys}; }, Busy, nullptr},
        {"a proof under another secret", [&](const Pair &p) { return std::vector<std::vector<uint8_t>>{
             proof(other, p.hostHello.publicKey, p.joinerHello.publicKey)}; }, Busy, nullptr},
        {"the halves the other way round", [&](const Pair &p) { return std::vector<std::vector<uint8_t>>{
             proof(right, p.joinerHello.publicKey, p.hostHello.publicKey)}; }, Busy, nullptr},
        {"no proof, as a joiner without the secret sends", [&](const Pair &p) {
             return std::vector<std::vector<uint8_t>>{p.ownProof}; }, Busy, nullptr},
        {"none that says it has one", [&](const Pair &p) {
             std::vector<uint8_t> b = proof(right, p.hostHello.publicKey, p.joinerHello.publicKey);
             b[1] = 0;
             return std::vector<std::vector<uint8_t>>{b}; }, Faulty, "that cannot be read (34 bytes)"},
        {"a proof cut short", [&](const Pair &p) {
             std::vector<uint8_t> b = proof(right, p.hostHello.publicKey, p.joinerHello.publicKey);
             b.pop_back();
             return std::vector<std::vector<uint8_t>>{b}; }, Faulty, "that cannot be read (33 bytes)"},
        {"a proof twice", [&](const Pair &p) {
             std::vector<uint8_t> b = proof(right, p.hostHello.publicKey, p.joinerHello.publicKey);
             return std::vector<std::vector<uint8_t>>{b, b}; }, Faulty, "twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p(start, held, nullptr, &keysOfAll.host);
        ASSERT_TRUE(std::equal(p.hostHello.publicKey, p.hostHello.publicKey + kNetKeyBytes,
                               keysOfAll.hostHello.publicKey));
        p.host.outbox().clear();
        // Until the proof comes the host neither races nor measures.
        (void)p.host.tick(0, 12);
        EXPECT_TRUE(p.host.outbox().empty());
        for (std::vector<uint8_t> m : c.sent(p)) {
            p.joiner.seal_as_sent(m);
            p.host.receive(m.data(), m.size(), 20);
        }
        (void)p.host.tick(0, 30);
        std::vector<uint8_t> kinds;
        for (const cNetMessage &m : p.host.outbox()) kinds.push_back(m.bytes[0]);
        if (c.outcome == Faulty) {
            EXPECT_EQ(p.host.end(), cNetEnd::Fault);
            EXPECT_NE(p.host.end_message().find(c.said), std::string::npos) << p.host.end_message();
            continue;
        }
        if (c.outcome == Busy) {
            EXPECT_EQ(p.host.end(), cNetEnd::Busy) << p.host.end_message();
            EXPECT_EQ(kinds, std::vector<uint8_t>{kNetBusy}) << "it hears the host is busy, and nothing of the match";
            for (const cNetMessage &m : p.host.outbox()) p.joiner.receive(m.bytes.data(), m.bytes.size(), 40);
            EXPECT_EQ(p.joiner.end(), cNetEnd::Busy) << p.joiner.end_message();
            continue;
        }
        ASSERT_EQ(p.host.phase(), cNetPhase::Measuring) << p.host.end_message();
        EXPECT_EQ(p.host.start(), held.tick);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kNetResume), kNetResumeParts);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kNetInputs), 0);
    }
}
