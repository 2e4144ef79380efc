// The way in through home routers: addresses as players type them, join
// codes read back from what a player might type, and the STUN exchange with
// answers built as a server builds them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stun/stunagent.h>
#include <stun/usages/bind.h>

#include <algorithm>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/join_screen.h"
#include "app/net_options.h"
#include "net/address.h"
#include "net/join_code.h"
#include "net/reach.h"
#include "net/stun.h"

namespace {

uint32_t ip(const char *text) {
    uint32_t v = 0;
    EXPECT_TRUE(net_parse_ipv4(text, v)) << text;
    return v;
}

// Rows with ok false leave their host and port columns unread, since the loop only asks those for
// an error text. A bare IPv6 address can't carry a port because its colons are ambiguous; brackets
// are what make "[::1]:27000" readable.
TEST(Reach, HostAndPortAsTyped) {
    const struct {
        const char *text;
        bool ok;
        const char *host;
        uint16_t port;
        bool ipv6;
    } table[] = {
        {"box", true, "box", 1, false},
        {"box:27000", true, "box", 27000, false},
        {"192.0.2.7:5", true, "192.0.2.7", 5, false},
        {"::1", true, "::1", 1, true},
        {"fe80::1:2", true, "fe80::1:2", 1, true},  // bare IPv6: the last group is no port
        {"[::1]", true, "::1", 1, true},
        {"[::1]:27000", true, "::1", 27000, true},
        {"[::1]:", false, "", 0, false},
        {"[::1", false, "", 0, false},
        {"[]:5", false, "", 0, false},
        {":5", false, "", 0, false},
        {"box:65536", false, "", 0, false},
        {"box:1x", false, "", 0, false},
    };
    for (const auto &row : table) {
        std::string host, error;
        // The port goes in holding the default, and a text without one must leave it alone: "box"
        // gives 1 and "box:27000" gives 27000. It is set afresh for each row so that no earlier
        // port carries over.
        uint16_t port = 1;
        bool ipv6 = false;
        ASSERT_EQ(net_split_host_port(row.text, host, port, ipv6, error), row.ok) << row.text << ": " << error;
        if (!row.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(host, row.host) << row.text;
        EXPECT_EQ(port, row.port) << row.text;
        EXPECT_EQ(ipv6, row.ipv6) << row.text;
    }
}

TEST(Reach, TargetsAndTheirStatuses) {
    std::vector<cNetEndpoint> t;
    std::string error;
    EXPECT_EQ(net_targets("127.0.0.1:27000", 26940, t, error), 0);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], (cNetEndpoint{0x7f000001, 27000}));
    EXPECT_EQ(net_targets("localhost", 26940, t, error), 0) << error;
    EXPECT_EQ(t[0], (cNetEndpoint{0x7f000001, 26940}));
    EXPECT_EQ(net_targets("[::1]:27000", 26940, t, error), 2);
    EXPECT_NE(error.find("IPv4 only"), std::string::npos) << error;
    // The .invalid domain is reserved and never resolves, so this fails the same way with or
    // without a network.
    EXPECT_EQ(net_targets("no-such-host.invalid", 26940, t, error), 1);
    EXPECT_NE(error.find("cannot find"), std::string::npos) << error;

    // A code: the public address first, the home one beside it.
    cJoinCode c;
    c.outside = {ip("203.0.113.9"), 40000};
    c.localPort = 26940;
    c.lanIp = ip("192.168.1.20");
    // The default port is 1 here so that it would show if it were used. Both ports must come out
    // of the code itself: 40000 with the outside address and 26940, the localPort, with the home
    // one.
    EXPECT_EQ(net_targets(join_code_make(c), 1, t, error), 0);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], c.outside);
    EXPECT_EQ(t[1], (cNetEndpoint{c.lanIp, 26940}));
}

TEST(Reach, PublicAddressesAndTheOthers) {
    for (const char *a : {"8.8.8.8", "1.1.1.1", "100.63.255.255", "100.128.0.0", "172.32.0.1", "198.20.0.1",
                          "223.255.255.255", "192.169.0.1"})
        EXPECT_TRUE(net_is_public(ip(a))) << a;
    // The documentation ranges 192.0.2.x, 198.51.100.x and 203.0.113.x count as not public. A test
    // that needs an address taken for public must use another one.
    for (const char *a : {"10.1.2.3", "100.64.0.1", "100.127.255.255", "127.0.0.1", "169.254.1.1", "172.16.0.1",
                          "172.31.255.255", "192.168.0.1", "192.0.2.1", "198.51.100.7", "203.0.113.2",
                          "198.18.0.1", "224.0.0.1", "255.255.255.255", "0.0.0.0"})
        EXPECT_FALSE(net_is_public(ip(a))) << a;
}

// The outside address in the join code, from the router's mapping and what
// the STUN server saw.
TEST(Reach, TheCodesOutsideAddressFromTheMappingAndStun) {
    auto mapped = [](const char *at, uint16_t port) {
        cPortMapping m;
        m.done = m.mapped = true;
        m.outside = {ip(at), port};
        return m;
    };
    const cPortMapping none;
    const cNetEndpoint stunPublic{ip("198.51.200.7"), 41000}, stunPrivate{ip("100.64.3.4"), 41000};
    const struct {
        const char *what;
        cPortMapping mapping;
        const cNetEndpoint *stun;
        cNetEndpoint want;
    } cases[] = {
        {"a carrier's NAT with UPnP: the STUN server's address, the mapping's port", mapped("100.64.0.10", 27015),
         &stunPublic, {ip("198.51.200.7"), 27015}},
        {"a router with a public address: its mapping", mapped("198.51.200.9", 27015), &stunPublic,
         {ip("198.51.200.9"), 27015}},
        {"a private mapping and no public STUN answer: the mapping", mapped("100.64.0.10", 27015), &stunPrivate,
         {ip("100.64.0.10"), 27015}},
        {"a mapping with no outside address said: the STUN server's", mapped("0.0.0.0", 27015), &stunPublic,
         stunPublic},
        {"no mapping: the STUN server's", none, &stunPublic, stunPublic},
        {"a mapping and no STUN: the mapping", mapped("100.64.0.10", 27015), nullptr, {ip("100.64.0.10"), 27015}},
        {"neither", none, nullptr, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(reach_outside(c.mapping, c.stun), c.want) << c.what;
}

TEST(Reach, JoinCodesRoundTripInEveryShape) {
    // Fields in order: outside address and port, local port, home address. A zero address means
    // not known, and such a code must still give back exactly the zeros it was made from.
    const cJoinCode table[] = {
        {{ip("203.0.113.9"), 26940}, 26940, ip("192.168.1.20")},  // mapped: the same port outside
        {{ip("198.51.100.1"), 61234}, 26940, ip("10.20.30.40")},  // a NAT's own port
        {{ip("8.8.4.4"), 1}, 65535, ip("172.20.0.5")},            // a home range with no short form
        {{ip("8.8.4.4"), 5000}, 5000, 0},                         // no home address
        {{0, 0}, 26940, ip("192.168.0.2")},                       // no public address known
        {{0, 0}, 1, ip("10.0.0.1")},                              // ...in each home range
        {{0, 0}, 65535, ip("172.16.0.1")},
    };
    for (const cJoinCode &c : table) {
        const std::string code = join_code_make(c);
        cJoinCode back;
        ASSERT_TRUE(join_code_read(code, back)) << code;
        EXPECT_TRUE(back == c) << code;
        // Dashes are only for reading, so they don't count towards the limit of 22 characters a
        // player has to type.
        EXPECT_LE(code.size() - std::count(code.begin(), code.end(), '-'), 22u) << code;
        // As a player reads it back: small letters, spaces for dashes, O for 0, l for 1.
        std::string typed;
        for (char ch : code) {
            typed += ch == '-' ? ' ' : ch == '0' ? 'O' : ch == '1' ? 'l' : char(std::tolower(ch));
        }
        ASSERT_TRUE(join_code_read(typed, back)) << typed;
        EXPECT_TRUE(back == c) << typed;
        // These four letters never appear in a code. That is what lets the reader take a typed O
        // for 0 and l for 1 with no doubt about what was meant.
        for (const char *ambiguous : {"I", "L", "O", "U"}) EXPECT_EQ(code.find(ambiguous), std::string::npos) << code;
    }
}

// A code for a game whose outside address is not known: no run of zeros
// where that address would be, nor from a home address with zeros in it.
TEST(Reach, CodesWithoutAnOutsideAddressHaveNoRunOfZeros) {
    for (const char *home : {"192.168.0.2", "192.168.0.1", "10.0.0.2", "172.16.0.1", "192.168.1.20"})
        for (uint16_t port : {uint16_t(26940), uint16_t(1), uint16_t(256), uint16_t(65535)}) {
            const std::string code = join_code_make({{0, 0}, port, ip(home)});
            EXPECT_EQ(code.find("000"), std::string::npos) << code << " " << home << ":" << port;
            EXPECT_NE(code[0], '0') << code;
        }
}

// Codes made by the games before the layout above still read as they did.
TEST(Reach, OlderCodesWithoutAnOutsideAddressStillRead) {
    // Spelled out by hand because join_code_make no longer yields them: for the first row's game
    // the test above demands a code that doesn't begin with '0'. Players may still hold such
    // codes, so the reader has to keep both layouts.
    const struct {
        const char *code;
        cJoinCode want;
    } cases[] = {
        {"0000-0000-00T9-W800-84Q", {{0, 0}, 26940, ip("192.168.0.2")}},
        {"0000-0000-004W-8G00-00GY-A", {{0, 0}, 5000, ip("10.0.0.1")}},
    };
    for (const auto &c : cases) {
        cJoinCode back;
        ASSERT_TRUE(join_code_read(c.code, back)) << c.code;
        EXPECT_TRUE(back == c.want) << c.code;
    }
}

// What is taken for a code (and never looked up as a host name) and what
// is a host's name or address.
TEST(Reach, TextShapedLikeACode) {
    const std::string code = join_code_make({{ip("203.0.113.9"), 26940}, 26940, ip("192.168.1.20")});
    std::string slipped = code, shorter = code, spaced = code;
    // One wrong letter, and below it one missing letter, must still look like a code. The shape
    // test doesn't verify the check bits, so a mistyped code is reported as one and not looked up
    // as a host.
    slipped[2] = slipped[2] == 'X' ? 'Y' : 'X';
    shorter.erase(6, 1);
    for (char &ch : spaced) ch = ch == '-' ? ' ' : char(std::tolower(ch));
    for (const std::string &shaped : {code, slipped, shorter, spaced, std::string("7k2m-q9xd-abcd"),
                                      std::string("7K2M-Q9XD-ABCD-12")})
        EXPECT_TRUE(join_code_shaped(shaped)) << shaped;
    // Near misses that must stay host names: two groups are too few, an empty group or a dash at
    // either end breaks the pattern, U is not in the alphabet, and "7K2-Q9XDA-ABCD" has its dash
    // in the wrong place.
    for (const char *name : {"gamebox", "game-box", "my-game-box", "kiwi-host.example.net", "192.0.2.7",
                             "box:27000", "[::1]:27000", "7K2M-Q9XD", "7K2M--Q9XD-ABCD", "-7K2M-Q9XD-ABCD",
                             "7K2M-Q9XD-ABCD-", "7K2M-QU9X-ABCD", "derby-kiwis-house", "7K2-Q9XDA-ABCD", ""})
        EXPECT_FALSE(join_code_shaped(name)) << name;
}

TEST(Reach, MistypedCodesAreNotCodes) {
    for (const cJoinCode &c : {cJoinCode{{ip("203.0.113.9"), 26940}, 26940, ip("192.168.1.20")},
                               cJoinCode{{0, 0}, 26940, ip("192.168.0.2")}}) {
        const std::string code = join_code_make(c);
        cJoinCode back;
        // The 32 characters a code is written in, five bits each; I, L, O and U are left out.
        const std::string digits = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
        // Counts over all mistakes made to one code, since a short check can't catch every one. A
        // code of 22 letters gives 22 x 31 = 682 replacements and 22 omissions, 704 before the
        // swaps; 704 / 200 allows 3 to slip through, where a ten-bit check should pass about one.
        int caught = 0, tried = 0;
        for (size_t i = 0; i < code.size(); i++) {
            if (code[i] == '-') continue;
            // Every other letter in each place...
            for (char d : digits) {
                // Putting the same letter back is no mistake: the code would read correctly and
                // count as a miss. Swapping two equal neighbours is skipped below for the same
                // reason.
                if (d == code[i]) continue;
                std::string t = code;
                t[i] = d;
                tried++;
                caught += !join_code_read(t, back);
            }
            // ...two neighbours swapped, a letter left out.
            if (i + 1 < code.size() && code[i + 1] != '-' && code[i] != code[i + 1]) {
                std::string t = code;
                std::swap(t[i], t[i + 1]);
                tried++;
                caught += !join_code_read(t, back);
            }
            std::string shorter = code;
            shorter.erase(i, 1);
            tried++;
            caught += !join_code_read(shorter, back);
        }
        // A ten-bit check lets about one in a thousand through.
        EXPECT_GE(caught, tried - tried / 200) << code << ": " << caught << " of " << tried;
    }
    cJoinCode back;
    for (const char *notCode : {"gamebox", "192.0.2.7", "box:27000", "", "----", "7K2M-Q9XD-U"})
        EXPECT_FALSE(join_code_read(notCode, back)) << notCode;
}

// A STUN server's answers, built by the same library as a server would.
struct StunServerDouble {
    StunAgent agent;
    StunServerDouble() {
        // No usage flags, so the agent wants neither credentials nor a fingerprint, as with a
        // public STUN server.
        stun_agent_init(&agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389, StunAgentUsageFlags(0));
    }
    // Answers one particular request: the response takes over its transaction id, by which the
    // probe can match the two. seen is the address the server claims the request came from; other
    // is its second address, or null for a server that has just one.
    std::vector<uint8_t> answer(const std::vector<uint8_t> &request, const cNetEndpoint &seen,
                                const cNetEndpoint *other) {
        StunMessage req, resp;
        EXPECT_EQ(stun_agent_validate(&agent, &req, request.data(), request.size(), nullptr, nullptr),
                  STUN_VALIDATION_SUCCESS);
        uint8_t buf[STUN_MAX_MESSAGE_SIZE];
        EXPECT_TRUE(stun_agent_init_response(&agent, &resp, buf, sizeof buf, &req));
        sockaddr_storage mapped = {};
        // The library wants a sockaddr_storage here, so the smaller sockaddr_in is copied into the
        // front of a zeroed one. The copy also matters because the next sockaddr_of call
        // overwrites the static it came from.
        std::memcpy(&mapped, sockaddr_of(seen), sizeof(sockaddr_in));
        stun_message_append_xor_addr(&resp, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, &mapped, sizeof(sockaddr_in));
        if (other) stun_message_append_addr(&resp, StunAttribute(0x802C), sockaddr_of(*other), sizeof(sockaddr_in));
        const size_t n = stun_agent_finish_message(&agent, &resp, nullptr, 0);
        return std::vector<uint8_t>(buf, buf + n);
    }
    static const sockaddr *sockaddr_of(const cNetEndpoint &e) {
        // One static shared by all calls, so a result holds only until the next call. Use or copy
        // it at once, and don't pass two of them to the same function.
        static sockaddr_in s;
        s = {};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(e.ip);
        s.sin_port = htons(e.port);
        return reinterpret_cast<const sockaddr *>(&s);
    }
};

TEST(Reach, StunLearnsTheMappingAndWhetherItDependsOnTheDestination) {
    const cNetEndpoint server{ip("192.0.2.1"), 3478}, other{ip("192.0.2.2"), 3479};
    const cNetEndpoint seen{ip("203.0.113.5"), 40001};
    for (const bool symmetric : {false, true}) {
        std::vector<std::pair<cNetEndpoint, std::vector<uint8_t>>> sent;
        // Copies the bytes, because the reply is built from them after the callback has returned.
        cStunProbe probe([&](const cNetEndpoint &to, const uint8_t *d, size_t n) {
            sent.push_back({to, std::vector<uint8_t>(d, d + n)});
        });
        StunServerDouble s;
        probe.start(server, 0);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, server);
        // An answer from somewhere else, and bytes that only look like STUN, change nothing.
        std::vector<uint8_t> a = s.answer(sent[0].second, seen, &other);
        // True although the sender is wrong: the result says that the bytes were STUN and are
        // dealt with, not that they were believed. The later count of two sends shows that this
        // one set nothing off.
        EXPECT_TRUE(probe.take(other, a.data(), a.size(), 10));
        std::vector<uint8_t> junk(a.size(), 0);
        // The STUN magic cookie at its place in the header, with zeros everywhere else, so the
        // bytes pass a first glance but are no answer to the request.
        junk[4] = 0x21, junk[5] = 0x12, junk[6] = 0xa4, junk[7] = 0x42;
        probe.take(server, junk.data(), junk.size(), 10);
        EXPECT_EQ(probe.state(), cStunProbe::Asking);
        // 19 bytes, one short of a STUN header, and no cookie: not STUN, so the caller may treat
        // it as something else.
        EXPECT_FALSE(probe.take(server, reinterpret_cast<const uint8_t *>("hello, world, hello"), 19, 10));

        EXPECT_TRUE(probe.take(server, a.data(), a.size(), 20));
        ASSERT_EQ(sent.size(), 2u);  // the second address asked at once
        EXPECT_EQ(sent[1].first, other);
        cNetEndpoint seen2 = seen;
        // A symmetric NAT gives each destination its own mapping, so the second server sees port
        // 40002 where the first saw 40001.
        if (symmetric) seen2.port++;
        a = s.answer(sent[1].second, seen2, nullptr);
        EXPECT_TRUE(probe.take(other, a.data(), a.size(), 30));
        // Equal answers make the mapping Known, differing ones PerDestination. Either way the
        // comparison was made, so checked() is true, and outside() keeps the first answer, port
        // 40001, even when the second disagrees.
        EXPECT_EQ(probe.state(), symmetric ? cStunProbe::PerDestination : cStunProbe::Known);
        EXPECT_TRUE(probe.checked());
        EXPECT_EQ(probe.outside(), seen);
    }
}

TEST(Reach, StunGivesUpOnASilentServerAndKeepsAnAnswerWithoutSecondAddress) {
    std::vector<cNetEndpoint> sent;
    std::vector<uint8_t> last;
    cStunProbe probe([&](const cNetEndpoint &to, const uint8_t *d, size_t n) {
        sent.push_back(to);
        last.assign(d, d + n);
    });
    const cNetEndpoint server{ip("192.0.2.1"), 3478};
    probe.start(server, 0);
    uint32_t t = 0;
    // Polls at 0, 50, 100 and so on until the probe gives up; the limit of 10000 keeps a probe
    // that never does from hanging the test. t has moved one step past the deciding poll when the
    // loop ends, which the bounds of 2500 and 3500 leave room for.
    for (; probe.state() == cStunProbe::Asking && t < 10000; t += 50) probe.poll(t);
    EXPECT_EQ(probe.state(), cStunProbe::NoAnswer);
    EXPECT_GE(t, 2500u);
    EXPECT_LE(t, 3500u);
    // UDP loses packets, so the probe must repeat its request during the wait and not just sit it
    // out.
    EXPECT_GE(sent.size(), 8u);

    // A server with one address: the answer stands, unchecked. An answer to
    // an earlier request of the same probe counts too.
    cStunProbe again([&](const cNetEndpoint &to, const uint8_t *d, size_t n) {
        sent.push_back(to);
        last.assign(d, d + n);
    });
    again.start(server, 0);
    StunServerDouble s;
    // Built before the poll below, which may send again and replace last. The answer therefore
    // belongs to the first request, and must still count when it arrives at 310.
    const std::vector<uint8_t> a = s.answer(last, {ip("203.0.113.5"), 5}, nullptr);
    again.poll(300);
    again.take(server, a.data(), a.size(), 310);
    EXPECT_EQ(again.state(), cStunProbe::Known);
    EXPECT_FALSE(again.checked());
    EXPECT_EQ(again.outside(), (cNetEndpoint{ip("203.0.113.5"), 5}));

    // A server whose second address stays silent: the first answer stands,
    // unchecked, once the second has had its three seconds.
    cStunProbe third([&](const cNetEndpoint &to, const uint8_t *d, size_t n) {
        sent.push_back(to);
        last.assign(d, d + n);
    });
    const cNetEndpoint other{ip("192.0.2.2"), 3479};
    // Drops the sends of the two probes before, so the count at the end is about this one.
    sent.clear();
    third.start(server, 0);
    const std::vector<uint8_t> b = s.answer(last, {ip("203.0.113.9"), 9}, &other);
    ASSERT_TRUE(third.take(server, b.data(), b.size(), 20));
    for (t = 20; third.state() == cStunProbe::Asking && t < 10000; t += 50) third.poll(t);
    EXPECT_EQ(third.state(), cStunProbe::Known);
    EXPECT_FALSE(third.checked());
    EXPECT_EQ(third.outside(), (cNetEndpoint{ip("203.0.113.9"), 9}));
    EXPECT_GE(t, 2500u);
    EXPECT_LE(t, 3600u);
    // Counts sends to the second address alone: it has to be asked as persistently as the first
    // before the probe settles for an unchecked answer.
    EXPECT_GE(std::count(sent.begin(), sent.end(), other), 8);
}

}  // namespace

namespace {

TEST(Reach, TheJoinLineTakesWhatACodeOrAnAddressHolds) {
    // One entry lives through the whole table, so each row's text is the full line after all the
    // keys so far, and rows can't be reordered or removed on their own.
    cAddressEntry e;
    // Typed as the library gives it: scancode and character.
    const struct {
        int scancode, character;
        bool ctrl, shift;
        cAddressEntry::Act act;
        const char *text;
    } keys[] = {
        {KEY_ENTER, 13, false, false, cAddressEntry::None, ""},  // nothing to go to yet
        {KEY_1, '1', false, false, cAddressEntry::None, "1"},
        {KEY_STOP, '.', false, false, cAddressEntry::None, "1."},
        {KEY_SPACE, ' ', false, false, cAddressEntry::None, "1."},  // left out
        {KEY_SLASH, '/', false, false, cAddressEntry::None, "1."},
        {KEY_COLON, ':', false, true, cAddressEntry::None, "1.:"},
        {KEY_A, 'a', false, false, cAddressEntry::None, "1.:a"},
        {KEY_V, 22, true, false, cAddressEntry::Paste, "1.:a"},  // Ctrl+V
        {KEY_V, 22, false, false, cAddressEntry::Paste, "1.:a"},  // ... read once Ctrl is up again
        {KEY_INSERT, 0, false, true, cAddressEntry::Paste, "1.:a"},
        {KEY_BACKSPACE, 8, false, false, cAddressEntry::None, "1.:"},
        {KEY_ENTER_PAD, 13, false, false, cAddressEntry::Go, "1.:"},
        {KEY_BACKSPACE, 8, false, false, cAddressEntry::None, "1."},
        {KEY_BACKSPACE, 8, false, false, cAddressEntry::None, "1"},
        {KEY_BACKSPACE, 8, false, false, cAddressEntry::None, ""},
        {KEY_BACKSPACE, 8, false, false, cAddressEntry::Back, ""},  // an empty line goes back
    };
    for (const auto &k : keys) {
        // press only reports what is wanted: for Paste the line stays as it was, and the
        // clipboard's text comes in through a separate call to paste.
        EXPECT_EQ(e.press(k.scancode, k.character, k.ctrl, k.shift), k.act) << k.scancode;
        EXPECT_EQ(e.text, k.text) << k.scancode;
    }
    // The table left the line empty, so only pasted text shows. Spaces, line breaks, the tab, both
    // bytes of the accented letter and the semicolon are dropped, and the two pieces run together.
    e.paste(" 7K2M-Q9XD\n\t[::1]:5 \xc3\xa9;");
    EXPECT_EQ(e.text, "7K2M-Q9XD[::1]:5");
    // Pasted text is appended and cut at the limit, so 200 nines after the 16 characters already
    // there fill the line exactly; a key typed after that adds nothing.
    e.paste(std::string(200, '9'));
    EXPECT_EQ(e.text.size(), cAddressEntry::kLongest);
    e.press(KEY_9, '9', false, false);
    EXPECT_EQ(e.text.size(), cAddressEntry::kLongest);
}

TEST(Reach, TheSettingsGiveTheNetworkDefaultsTheCommandLineLeftOpen) {
    std::string error;
    cNetOptions o;
    // A null port means hosting was asked for without saying which port, which leaves it for the
    // settings to fill.
    ASSERT_TRUE(set_host(o, nullptr, error));
    EXPECT_EQ(apply_net_settings(o, 27100, "127.0.0.1:3479", error), 0) << error;
    EXPECT_EQ(o.port, 27100);
    EXPECT_EQ(o.stunServer, (cNetEndpoint{0x7f000001, 3479}));

    cNetOptions given;
    ASSERT_TRUE(set_host(given, "27200", error) && set_stun(given, "127.0.0.2", error));
    ASSERT_EQ(resolve_net_options(given, error), 0);
    EXPECT_EQ(apply_net_settings(given, 27100, "127.0.0.1:3479", error), 0);
    EXPECT_EQ(given.port, 27200);
    EXPECT_EQ(given.stunServer, (cNetEndpoint{0x7f000002, 3478}));

    cNetOptions bad;
    ASSERT_TRUE(set_join(bad, "127.0.0.1", error));
    // Status 1, as for any name that can't be found. The message has to say that the name came
    // from the settings, since the player typed no STUN server on this command line.
    EXPECT_EQ(apply_net_settings(bad, 27100, "no-such-stun.invalid", error), 1);
    EXPECT_NE(error.find("settings' STUN server"), std::string::npos) << error;
}

}  // namespace
