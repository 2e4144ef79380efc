// The relay's client against answers a TURN server gives, written out here
// byte by byte; its requests' long-term check is read back by libnice's own
// STUN code, which knows nothing of ours.
#include <gtest/gtest.h>

#include <nettle/hmac.h>
#include <stun/stunagent.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/turn.h"

namespace {

const cNetEndpoint kServer{0xCB007101, 3478};   // 203.0.113.1
const cNetEndpoint kRelayed{0xCB007101, 50123};
const cNetEndpoint kPeer{0xCB007114, 40001};    // 203.0.113.20, the other player's router
const char kUser[] = "kiwi", kPassword[] = "secret", kRealm[] = "kiwi.test";

// A server's message, by hand.
struct Answer {
    std::vector<uint8_t> v;
    Answer(uint16_t type, const uint8_t *transaction) {
        v.assign(20, 0);
        const uint8_t head[8] = {uint8_t(type >> 8), uint8_t(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
        std::memcpy(v.data(), head, 8);
        std::memcpy(v.data() + 8, transaction, 12);
    }
    Answer &attr(uint16_t type, const std::vector<uint8_t> &value) {
        v.push_back(uint8_t(type >> 8));
        v.push_back(uint8_t(type));
        v.push_back(uint8_t(value.size() >> 8));
        v.push_back(uint8_t(value.size()));
        v.insert(v.end(), value.begin(), value.end());
        while (v.size() % 4) v.push_back(0);
        return *this;
    }
    Answer &text(uint16_t type, const std::string &s) { return attr(type, std::vector<uint8_t>(s.begin(), s.end())); }
    Answer &xaddr(uint16_t type, const cNetEndpoint &e) {
        const uint16_t port = e.port ^ 0x2112;
        const uint32_t ip = e.ip ^ 0x2112A442;
        return attr(type, {0, 1, uint8_t(port >> 8), uint8_t(port), uint8_t(ip >> 24), uint8_t(ip >> 16),
                           uint8_t(ip >> 8), uint8_t(ip)});
    }
    Answer &error(int code, const std::string &reason) {
        std::vector<uint8_t> e = {0, 0, uint8_t(code / 100), uint8_t(code % 100)};
        e.insert(e.end(), reason.begin(), reason.end());
        return attr(0x0009, e);
    }
    Answer &lifetime(uint32_t s) { return attr(0x000D, {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)}); }
    std::vector<uint8_t> done(const uint8_t *key = nullptr, bool spoil = false) {
        if (key) {
            const size_t length = v.size() + 24 - 20;
            v[2] = uint8_t(length >> 8);
            v[3] = uint8_t(length);
            uint8_t mac[20];
            hmac_sha1_ctx ctx;
            hmac_sha1_set_key(&ctx, 16, key);
            hmac_sha1_update(&ctx, v.size(), v.data());
            hmac_sha1_digest(&ctx, 20, mac);
            if (spoil) mac[0] ^= 1;
            attr(0x0008, std::vector<uint8_t>(mac, mac + 20));
        }
        v[2] = uint8_t((v.size() - 20) >> 8);
        v[3] = uint8_t(v.size() - 20);
        return v;
    }
};

struct Relay {
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<cTurnClient> owned{new cTurnClient([this](const cNetEndpoint &to, const uint8_t *d, size_t n) {
        EXPECT_EQ(to, kServer);
        sent.emplace_back(d, d + n);
    })};
    cTurnClient &client = *owned;
    uint8_t key[16];
    uint32_t now = 1000;
    Relay() { turn_key(kUser, kRealm, kPassword, key); }

    cTurnMessage last() {
        cTurnMessage m;
        EXPECT_FALSE(sent.empty());
        EXPECT_TRUE(turn_read(sent.back().data(), sent.back().size(), key, m));
        return m;
    }
    // What the client took of an answer: whether it was its, and a peer's datagram in it.
    bool give(const std::vector<uint8_t> &a, std::string *payload = nullptr, cNetEndpoint *from = nullptr) {
        cNetEndpoint peer;
        const uint8_t *data = nullptr;
        size_t size = 0;
        const bool taken = client.take(kServer, a.data(), a.size(), now, peer, data, size);
        if (payload) *payload = std::string(reinterpret_cast<const char *>(data), size);
        if (from) *from = peer;
        return taken;
    }
    // Through the 401 to an allocation.
    void allocate() {
        client.start(kServer, kUser, kPassword, now);
        give(Answer(0x0113, last().transaction).error(401, "Unauthorized").text(0x0014, kRealm).text(0x0015, "n1").done());
        give(Answer(0x0103, last().transaction).xaddr(0x0016, kRelayed).lifetime(600).done(key));
        ASSERT_EQ(client.state(), cTurnClient::Allocated);
    }
};

bool libnice_accepts(const std::vector<uint8_t> &request, const char *password) {
    static const char *given;
    given = password;
    StunAgent agent;
    stun_agent_init(&agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                    STUN_AGENT_USAGE_LONG_TERM_CREDENTIALS);
    StunMessage m;
    const auto validater = [](StunAgent *, StunMessage *, uint8_t *, uint16_t, uint8_t **pw, size_t *len, void *) {
        *pw = reinterpret_cast<uint8_t *>(const_cast<char *>(given));
        *len = std::strlen(given);
        return true;
    };
    return stun_agent_validate(&agent, &m, request.data(), request.size(), validater, nullptr) ==
           STUN_VALIDATION_SUCCESS;
}

TEST(Turn, AllocatesThroughTheLongTermCredential) {
    Relay r;
    r.client.start(kServer, kUser, kPassword, r.now);
    cTurnMessage first = r.last();
    EXPECT_EQ(first.method, kTurnAllocate);
    EXPECT_FALSE(first.hasIntegrity);  // the realm and nonce are not known yet

    r.now += 20;
    ASSERT_TRUE(r.give(Answer(0x0113, first.transaction).error(401, "Unauthorized").text(0x0014, kRealm).text(0x0015, "n1").done()));
    const cTurnMessage second = r.last();
    EXPECT_EQ(second.method, kTurnAllocate);
    EXPECT_NE(std::memcmp(second.transaction, first.transaction, 12), 0);
    EXPECT_TRUE(second.hasIntegrity && second.integrityHolds);
    EXPECT_EQ(second.realm, kRealm);
    EXPECT_EQ(second.nonce, "n1");
    // libnice's server side finds the key from the user, realm and password.
    EXPECT_TRUE(libnice_accepts(r.sent.back(), kPassword));
    EXPECT_FALSE(libnice_accepts(r.sent.back(), "Secret"));

    // The nonce went stale: the same request again with the new one.
    r.now += 20;
    ASSERT_TRUE(r.give(Answer(0x0113, second.transaction).error(438, "Stale Nonce").text(0x0014, kRealm).text(0x0015, "n2").done()));
    const cTurnMessage third = r.last();
    EXPECT_EQ(third.nonce, "n2");
    EXPECT_TRUE(libnice_accepts(r.sent.back(), kPassword));
    EXPECT_EQ(r.client.state(), cTurnClient::Allocating);

    // A success whose check is wrong is no answer; the right one allocates.
    const size_t before = r.sent.size();
    EXPECT_TRUE(r.give(Answer(0x0103, third.transaction).xaddr(0x0016, {1, 2}).lifetime(600).done(r.key, true)));
    EXPECT_EQ(r.client.state(), cTurnClient::Allocating);
    r.now += 15;
    EXPECT_TRUE(r.give(Answer(0x0103, third.transaction).xaddr(0x0016, kRelayed).xaddr(0x0020, kPeer).lifetime(600).done(r.key)));
    EXPECT_EQ(r.client.state(), cTurnClient::Allocated);
    EXPECT_EQ(r.client.relayed(), kRelayed);
    EXPECT_EQ(r.client.rtt_ms(), 15u);
    EXPECT_EQ(r.sent.size(), before);
}

TEST(Turn, AllocationsThatFail) {
    const struct {
        const char *what;
        int code;  // 0: a success
        bool realm;
        const char *problem;  // in the client's words; NULL: it goes on
    } table[] = {
        {"401 with no realm or nonce", 401, false, "without a realm"},
        {"a quota reached", 486, true, "486 Allocation Quota Reached"},
        {"a success with no relayed address", 0, true, "no relayed address"},
    };
    for (const auto &row : table) {
        Relay r;
        r.client.start(kServer, kUser, kPassword, r.now);
        if (row.code == 401) {
            r.give(Answer(0x0113, r.last().transaction).error(401, "Unauthorized").done());
        } else {
            r.give(Answer(0x0113, r.last().transaction).error(401, "Unauthorized").text(0x0014, kRealm).text(0x0015, "n").done());
            if (row.code) r.give(Answer(0x0113, r.last().transaction).error(row.code, "Allocation Quota Reached").done());
            else r.give(Answer(0x0103, r.last().transaction).lifetime(600).done(r.key));
        }
        EXPECT_EQ(r.client.state(), cTurnClient::Failed) << row.what;
        EXPECT_NE(r.client.problem().find(row.problem), std::string::npos) << row.what << ": " << r.client.problem();
    }

    // The wrong password: the second 401 ends it, with the user named.
    Relay wrong;
    wrong.client.start(kServer, kUser, "nope", wrong.now);
    for (int i = 0; i < 2; i++)
        wrong.give(Answer(0x0113, wrong.last().transaction).error(401, "Unauthorized").text(0x0014, kRealm).text(0x0015, "n").done());
    EXPECT_EQ(wrong.client.state(), cTurnClient::Failed);
    EXPECT_NE(wrong.client.problem().find("refused the user \"kiwi\""), std::string::npos) << wrong.client.problem();

    // Nobody there: asked again and again, then given up on in seconds.
    Relay silent;
    silent.client.start(kServer, kUser, kPassword, silent.now);
    for (int ms = 0; ms < 6000 && silent.client.state() == cTurnClient::Allocating; ms += 50)
        silent.client.poll(silent.now += 50);
    EXPECT_EQ(silent.client.state(), cTurnClient::Failed);
    EXPECT_GE(silent.sent.size(), 5u);
    EXPECT_LE(silent.now - 1000, 5000u);
    EXPECT_NE(silent.client.problem().find("did not answer"), std::string::npos);
}

TEST(Turn, MalformedMessagesAreRefused) {
    const uint8_t tx[12] = {1, 2, 3};
    const std::vector<uint8_t> good = Answer(0x0103, tx).xaddr(0x0016, kRelayed).done();
    cTurnMessage m;
    ASSERT_TRUE(turn_read(good.data(), good.size(), nullptr, m));
    EXPECT_TRUE(m.hasRelayed);
    EXPECT_EQ(m.relayed, kRelayed);
    EXPECT_EQ(m.kind, cTurnMessage::Success);

    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 19));  // shorter than a header
    std::vector<uint8_t> b = good;
    b[4] ^= 1;  // no magic cookie
    bad.push_back(b);
    b = good;
    b[3] += 4;  // a length past the datagram
    bad.push_back(b);
    b = good;
    b.push_back(0);  // a datagram past the length
    bad.push_back(b);
    b = good;
    b[23] = 12;  // the address's attribute runs past the end
    bad.push_back(b);
    bad.push_back(Answer(0x0103, tx).attr(0x0016, {0, 2, 0, 0, 1, 2, 3, 4}).done());  // IPv6 family, IPv4 size
    bad.push_back(Answer(0x0113, tx).attr(0x0009, {0, 0}).done());  // an error code too short
    bad.push_back(Answer(0x0113, tx).done());                       // an error without its code
    bad.push_back(Answer(0x0103, tx).lifetime(600).attr(0x0008, {1, 2, 3}).done());  // a check of the wrong size
    for (size_t i = 0; i < bad.size(); i++) EXPECT_FALSE(turn_read(bad[i].data(), bad[i].size(), nullptr, m)) << i;

    // A broken answer leaves the client waiting, and is left for others to read.
    Relay r;
    r.client.start(kServer, kUser, kPassword, r.now);
    std::vector<uint8_t> broken = Answer(0x0113, r.last().transaction).error(401, "x").text(0x0014, kRealm).done();
    broken[3] += 8;
    EXPECT_FALSE(r.give(broken));
    EXPECT_EQ(r.client.state(), cTurnClient::Allocating);
}

TEST(Turn, TheRacesDatagramsGoThroughAChannel) {
    Relay r;
    r.allocate();
    r.client.permit(kPeer.ip, r.now);
    const cTurnMessage permission = r.last();
    EXPECT_EQ(permission.method, kTurnCreatePermission);
    EXPECT_TRUE(permission.hasPeer && permission.peer.ip == kPeer.ip);
    EXPECT_TRUE(libnice_accepts(r.sent.back(), kPassword));
    r.give(Answer(0x0108, permission.transaction).done(r.key));

    // Another's answer on the same server (the STUN probe's) is not taken.
    const uint8_t other[12] = {9, 9, 9};
    EXPECT_FALSE(r.give(Answer(0x0101, other).xaddr(0x0020, kPeer).done()));

    // From an address not let in: dropped.
    std::string got;
    cNetEndpoint from;
    const std::vector<uint8_t> stranger =
        Answer(0x0017, other).xaddr(0x0012, {0x0A000001, 5}).text(0x0013, "hello").done();
    EXPECT_TRUE(r.give(stranger, &got));
    EXPECT_EQ(got, "");
    EXPECT_FALSE(r.client.relays_to({0x0A000001, 5}));

    // The other player's first datagram comes as a Data indication: handed
    // on from its address, and a channel is bound for it.
    EXPECT_FALSE(r.client.relays_to(kPeer));
    EXPECT_TRUE(r.give(Answer(0x0017, other).xaddr(0x0012, kPeer).text(0x0013, "connect").done(), &got, &from));
    EXPECT_EQ(got, "connect");
    EXPECT_EQ(from, kPeer);
    EXPECT_TRUE(r.client.relays_to(kPeer));
    const cTurnMessage bind = r.last();
    EXPECT_EQ(bind.method, kTurnChannelBind);
    EXPECT_EQ(bind.peer, kPeer);
    EXPECT_TRUE(libnice_accepts(r.sent.back(), kPassword));

    // Until the channel is bound, a Send indication.
    const uint8_t reply[] = "verify";
    r.client.send_to(kPeer, reply, 6, r.now);
    cTurnMessage send = r.last();
    EXPECT_EQ(send.kind, cTurnMessage::Indication);
    EXPECT_EQ(send.method, kTurnSend);
    EXPECT_EQ(send.peer, kPeer);
    ASSERT_EQ(send.dataSize, 6u);
    EXPECT_EQ(std::memcmp(send.data, "verify", 6), 0);

    // Bound: four bytes of channel and length before the datagram, both ways.
    r.give(Answer(0x0109, bind.transaction).done(r.key));
    r.client.send_to(kPeer, reply, 6, r.now);
    uint16_t channel;
    const uint8_t *data;
    size_t size;
    ASSERT_TRUE(turn_read_channel_data(r.sent.back().data(), r.sent.back().size(), channel, data, size));
    EXPECT_EQ(r.sent.back().size(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), "verify");
    std::vector<uint8_t> in = turn_channel_data(channel, reinterpret_cast<const uint8_t *>("inputs!"), 7);
    in.push_back(0);  // the relay's padding to four bytes
    EXPECT_TRUE(r.give(in, &got, &from));
    EXPECT_EQ(got, "inputs!");
    EXPECT_EQ(from, kPeer);
    // A channel's length past its datagram is no ChannelData.
    in[3] = 40;
    EXPECT_FALSE(turn_read_channel_data(in.data(), in.size(), channel, data, size));

    // A joiner sends to the host through the relay before the host has said
    // anything: a channel of its own, bound at once.
    const cNetEndpoint host{0xCB00710A, 27030};
    r.client.relay_through(host, r.now);
    EXPECT_TRUE(r.client.relays_to(host));
    const cTurnMessage second = r.last();
    EXPECT_EQ(second.method, kTurnChannelBind);
    EXPECT_EQ(second.peer, host);
    r.client.relay_through(host, r.now);  // named again: nothing more
    EXPECT_EQ(r.last().method, kTurnChannelBind);
    EXPECT_EQ(std::memcmp(r.last().transaction, second.transaction, 12), 0);
    r.give(Answer(0x0109, second.transaction).done(r.key));
    r.client.send_to(host, reply, 6, r.now);
    uint16_t hostChannel;
    ASSERT_TRUE(turn_read_channel_data(r.sent.back().data(), r.sent.back().size(), hostChannel, data, size));
    EXPECT_NE(hostChannel, channel);
}

TEST(Turn, KeptAliveAndGivenBack) {
    const size_t refreshes = [] {
        Relay r;
        r.allocate();
        r.client.permit(kPeer.ip, r.now);
        size_t asked = 0, permissions = 0;
        // Eleven minutes: the allocation asked again at every half of its
        // ten, the permission before its five run out.
        for (int s = 0; s < 660; s++) {
            const size_t before = r.sent.size();
            r.client.poll(r.now += 1000);
            for (size_t i = before; i < r.sent.size(); i++) {
                cTurnMessage m;
                EXPECT_TRUE(turn_read(r.sent[i].data(), r.sent[i].size(), r.key, m));
                if (m.method == kTurnRefresh) {
                    asked++;
                    EXPECT_EQ(m.lifetime, 600u);
                    r.give(Answer(0x0104, m.transaction).lifetime(600).done(r.key));
                }
                if (m.method == kTurnCreatePermission) {
                    permissions++;
                    r.give(Answer(0x0108, m.transaction).done(r.key));
                }
            }
        }
        EXPECT_GE(permissions, 2u);
        EXPECT_EQ(r.client.state(), cTurnClient::Allocated);
        return asked;
    }();
    EXPECT_EQ(refreshes, 2u);

    {
        Relay r;
        r.allocate();
        r.sent.clear();
        // The game going away gives the relay its allocation back.
        r.owned.reset();
        ASSERT_EQ(r.sent.size(), 1u);
        cTurnMessage m;
        ASSERT_TRUE(turn_read(r.sent[0].data(), r.sent[0].size(), r.key, m));
        EXPECT_EQ(m.method, kTurnRefresh);
        EXPECT_EQ(m.lifetime, 0u);
        EXPECT_TRUE(m.integrityHolds);
    }
    Relay never;
    never.client.start(kServer, kUser, kPassword, never.now);
    never.sent.clear();
    never.owned.reset();
    EXPECT_TRUE(never.sent.empty());  // a client that never allocated gives nothing back
}

}  // namespace
