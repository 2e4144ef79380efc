// Two real links over loopback, through a relay of the test's own that sees
// every datagram go by and can send from the joiner's address as the host
// sees it: once the keys are agreed the link's datagrams go sealed, and
// neither ENet's own commands without the seal nor a sealed datagram sent
// again reach the host's ENet or its session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "net/enet_link.h"
#include "net/message_key.h"
#include "net/session.h"

namespace {

struct Relay {
    int front = -1, back = -1;  // the joiner's side, the host's side
    sockaddr_in host{}, joiner{};
    bool joinerKnown = false, cut = false;
    std::vector<uint8_t> latestToHost;

    explicit Relay(uint16_t hostPort) {
        host.sin_family = AF_INET;
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.sin_port = htons(hostPort);
        front = open_socket();
        back = open_socket();
    }
    ~Relay() {
        close(front);
        close(back);
    }
    static int open_socket() {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fcntl(s, F_SETFL, O_NONBLOCK);
        return s;
    }
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(front, reinterpret_cast<sockaddr *>(&a), &n);
        return ntohs(a.sin_port);
    }
    void pump() {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got;
        while ((got = recvfrom(front, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n)) > 0) {
            joiner = from;
            joinerKnown = true;
            latestToHost.assign(buf, buf + got);
            if (!cut) to_host(latestToHost);
        }
        while ((got = recv(back, buf, sizeof buf, 0)) > 0)
            if (joinerKnown && !cut) sendto(front, buf, size_t(got), 0, reinterpret_cast<sockaddr *>(&joiner), sizeof joiner);
    }
    void to_host(const std::vector<uint8_t> &d) {
        sendto(back, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&host), sizeof host);
    }
};

struct Pair {
    cGameState start;
    cNetSession hostSession{0, 1, start_state()}, joinerSession{1, 1, start_state()};
    cEnetLink host, joiner;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    uint32_t lastTick = 0;
    bool joinerAlive = true;

    static cGameState start_state() {
        cGameState s;
        s.create();
        return s;
    }
    uint32_t now() const {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
    }
    // Serves both links (the joiner's while it lives) and the relay for up
    // to ms, ticking at 60 a second, until done says so.
    void run(Relay &relay, uint32_t ms, const std::function<bool()> &done = [] { return false; }) {
        const uint32_t end = now() + ms;
        while (now() < end && !done()) {
            const uint32_t t = now();
            host.poll(hostSession, t);
            if (joinerAlive) joiner.poll(joinerSession, t);
            if (t - lastTick >= 16) {
                lastTick = t;
                hostSession.tick(0, t);
                if (joinerAlive) joinerSession.tick(0, t);
            }
            relay.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// ENet's header with its time for a peer number and session, then commands.
std::vector<uint8_t> enet_datagram(int peer, int session, std::vector<uint8_t> commands) {
    const uint16_t id = uint16_t(0x8000 | session << 12 | peer);
    std::vector<uint8_t> d = {uint8_t(id >> 8), uint8_t(id), 0x12, 0x34};
    d.insert(d.end(), commands.begin(), commands.end());
    return d;
}

TEST(NetEnvelope, NoUnsealedCommandAndNoSealedCopyReachesTheHost) {
    Pair p;
    std::string error;
    ASSERT_TRUE(p.host.host(0, error)) << error;
    Relay relay(p.host.local_port());
    ASSERT_TRUE(p.joiner.join("127.0.0.1", relay.port(), error)) << error;
    p.hostSession.set_link_limit(1000);
    p.run(relay, 10000, [&] {
        return p.hostSession.phase() == cNetPhase::Playing && p.joinerSession.phase() == cNetPhase::Playing &&
               p.hostSession.now() > 60;
    });
    ASSERT_EQ(p.hostSession.phase(), cNetPhase::Playing) << p.hostSession.end_message();
    ASSERT_EQ(p.joinerSession.phase(), cNetPhase::Playing) << p.joinerSession.end_message();
    p.run(relay, 300);
    ASSERT_TRUE(is_envelope(relay.latestToHost.data(), relay.latestToHost.size())) << "the joiner's datagrams go unsealed";

    // ENet's throttle set to fall to nothing, for every peer number and
    // session, from the joiner's address: the bound peer's are dropped.
    const uint64_t forgedBefore = p.host.forged();
    const std::vector<uint8_t> throttle = {11, 0xff, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 32};
    for (int peer = 0; peer < 8; peer++)
        for (int session = 0; session < 4; session++) relay.to_host(enet_datagram(peer, session, throttle));
    p.run(relay, 1000);
    EXPECT_GE(p.host.forged() - forgedBefore, 4u);
    EXPECT_EQ(p.hostSession.phase(), cNetPhase::Playing);
    EXPECT_LT(p.hostSession.outage_ms(p.now()), kNetNoticeMs);

    // The joiner's game gone; its latest datagram sent again 30 times a
    // second, as it was and with a byte of ENet's inside changed: the host
    // ends the link at its limit all the same.
    const std::vector<uint8_t> captured = relay.latestToHost;
    p.joinerAlive = false;
    relay.cut = true;
    const uint32_t gone = p.now();
    const uint64_t replayedBefore = p.host.replayed();
    int sent = 0;
    for (uint32_t next = p.now(); p.hostSession.phase() == cNetPhase::Playing && p.now() - gone < 3000;) {
        if (p.now() >= next) {
            std::vector<uint8_t> d = captured;
            if (sent % 2) d[kNetEnvelopeHead + 3] ^= uint8_t(sent);  // the sent time
            relay.to_host(d);
            sent++;
            next += 33;
        }
        p.run(relay, 5);
    }
    EXPECT_EQ(p.hostSession.end(), cNetEnd::Lost) << p.hostSession.end_message();
    EXPECT_LT(p.now() - gone, 1000u + 500u);
    EXPECT_GE(p.host.replayed() - replayedBefore, uint64_t(sent / 2));
}

}  // namespace
