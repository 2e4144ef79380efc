// Watching a match: the host's stream reaches each watcher whole and in
// order over loopback TCP, a newcomer from the beginning; a watcher that goes
// or never reads disturbs nobody; a place with nothing to watch says so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/watch_view.h"
#include "net/join_code.h"
#include "net/watch.h"

namespace {

uint16_t free_tcp_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at);
    socklen_t len = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr *>(&at), &len);
    close(s);
    return ntohs(at.sin_port);
}

// Serves and reads in turns until the watcher holds `want` bytes, or a bound of turns.
void pump(cWatchServer &server, const std::vector<uint8_t> &stream, cWatchLink &link, std::vector<uint8_t> &got,
          size_t want, cWatchLink::State &state) {
    std::string error;
    for (int turn = 0; turn < 2000 && got.size() < want; turn++) {
        server.serve(stream);
        state = link.poll(got, 1u << 26, error);
        if (state == cWatchLink::Failed) break;
        usleep(1000);
    }
}

TEST(Watch, EachWatcherGetsTheWholeStreamInOrder) {
    const uint16_t port = free_tcp_port();
    cWatchServer server;
    std::string error;
    ASSERT_TRUE(server.open(port, error)) << error;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300000; i++) stream.push_back(uint8_t(i * 7 + i / 251));

    cWatchLink early, late;
    ASSERT_TRUE(early.connect("127.0.0.1", port, error)) << error;
    std::vector<uint8_t> gotEarly, gotLate;
    cWatchLink::State state = cWatchLink::Connecting;
    std::vector<uint8_t> first(stream.begin(), stream.begin() + 1000);
    pump(server, first, early, gotEarly, first.size(), state);
    EXPECT_EQ(gotEarly, first);
    EXPECT_EQ(server.watchers(), 1);

    // A third that never reads: the others still get everything.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);

    ASSERT_TRUE(late.connect("localhost", port, error)) << error;
    pump(server, stream, early, gotEarly, stream.size(), state);
    pump(server, stream, late, gotLate, stream.size(), state);
    EXPECT_EQ(gotEarly, stream);
    EXPECT_EQ(gotLate, stream) << "a newcomer starts from the beginning";
    EXPECT_EQ(server.watchers(), 3);

    // One goes: the server lets it go at its next send, and the rest go on.
    close(silent);
    stream.push_back(1);
    for (int turn = 0; turn < 200 && server.watchers() > 2; turn++) {
        server.serve(stream);
        stream.push_back(2);
        usleep(1000);
    }
    EXPECT_EQ(server.watchers(), 2);
}

int connect_raw(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    return fd;
}

// Whether the host closed this connection without a byte, within a bound of turns.
bool closed_unserved(cWatchServer &server, const std::vector<uint8_t> &stream, int fd) {
    for (int turn = 0; turn < 500; turn++) {
        server.serve(stream);
        uint8_t b;
        const ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n > 0) return false;
        usleep(1000);
    }
    return false;
}

// The host takes kWatchersMost watchers: one more is closed unserved, and a
// place freed is taken again.
TEST(Watch, NoMoreThanTheMostWatchers) {
    const uint16_t port = free_tcp_port();
    cWatchServer server;
    std::string error;
    ASSERT_TRUE(server.open(port, error)) << error;
    const std::vector<uint8_t> stream(5000, 7);
    std::vector<int> fds;
    for (int i = 0; i < kWatchersMost; i++) {
        fds.push_back(connect_raw(port));
        for (int turn = 0; turn < 500 && server.watchers() <= i; turn++) {
            server.serve(stream);
            usleep(1000);
        }
    }
    ASSERT_EQ(server.watchers(), kWatchersMost);
    const int extra = connect_raw(port);
    EXPECT_TRUE(closed_unserved(server, stream, extra));
    EXPECT_EQ(server.watchers(), kWatchersMost);
    close(extra);

    close(fds.back());
    fds.pop_back();
    std::vector<uint8_t> grown = stream;
    for (int turn = 0; turn < 500 && server.watchers() == kWatchersMost; turn++) {
        grown.push_back(1);
        server.serve(grown);
        usleep(1000);
    }
    cWatchLink late;
    ASSERT_TRUE(late.connect("127.0.0.1", port, error)) << error;
    std::vector<uint8_t> got;
    cWatchLink::State state = cWatchLink::Connecting;
    pump(server, grown, late, got, grown.size(), state);
    EXPECT_EQ(got, grown);
    for (int fd : fds) close(fd);
}

// A host that sends without end fills no watcher's memory: the watcher
// stops at what a kept race can hold and says why.
TEST(Watch, AHostSendingWithoutEndIsLetGo) {
    const uint16_t port = free_tcp_port();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    cWatchLink link;
    std::string error;
    ASSERT_TRUE(link.connect("127.0.0.1", port, error)) << error;
    const int host = accept(listener, nullptr, nullptr);
    ASSERT_GE(host, 0);
    const size_t most = 200000;
    const std::vector<uint8_t> flood(65536, 0xee);
    std::vector<uint8_t> got;
    cWatchLink::State state = cWatchLink::Connecting;
    for (int turn = 0; turn < 2000 && state != cWatchLink::Failed; turn++) {
        (void)send(host, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        state = link.poll(got, most, error);
        ASSERT_LE(got.size(), most);
    }
    EXPECT_EQ(state, cWatchLink::Failed);
    EXPECT_NE(error.find("more than a kept race can hold"), std::string::npos) << error;
    close(host);
    close(listener);
}

TEST(Watch, NothingToWatchIsToldPlainly) {
    cWatchLink link;
    std::string error;
    ASSERT_TRUE(link.connect("127.0.0.1", free_tcp_port(), error)) << error;
    std::vector<uint8_t> got;
    cWatchLink::State state = cWatchLink::Connecting;
    for (int turn = 0; turn < 2000 && state == cWatchLink::Connecting; turn++) {
        state = link.poll(got, 1024, error);
        usleep(1000);
    }
    EXPECT_EQ(state, cWatchLink::Failed);
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
}

TEST(Watch, AddressesAreReadOrRefused) {
    const struct {
        const char *where, *host;
        int port;  // -1: refused
        const char *problem;
    } cases[] = {
        {"derby.example", "derby.example", 26940, ""},
        {"10.0.0.7:27001", "10.0.0.7", 27001, ""},
        {"10.0.0.7:0", "", -1, "the port must be a number from 1 to 65535"},
        {"10.0.0.7:70000", "", -1, "the port must be a number from 1 to 65535"},
        {"10.0.0.7:", "", -1, "the port must be a number"},
        {":27001", "", -1, "no host to watch"},
        {"fe80::1", "", -1, "an IPv6 address cannot be watched"},
    };
    for (const auto &c : cases) {
        std::vector<cWatchLink::cPlace> places;
        std::string problem;
        const bool ok = parse_watch_address(c.where, places, problem);
        EXPECT_EQ(ok, c.port >= 0) << c.where;
        if (ok) {
            ASSERT_EQ(places.size(), 1u);
            EXPECT_EQ(places[0].host, c.host);
            EXPECT_EQ(places[0].port, c.port);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    // A join code: the home address first, then the one the internet sees, at
    // the game's port and then at the code's outside port, where the router
    // mapped the game's port to another number.
    cJoinCode code;
    code.outside = {0x01020304, 40000};
    code.localPort = 27000;
    code.lanIp = 0xc0a80107;
    std::vector<cWatchLink::cPlace> places;
    std::string problem;
    ASSERT_TRUE(parse_watch_address(join_code_make(code), places, problem)) << problem;
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].host + ":" + std::to_string(places[0].port), "192.168.1.7:27000");
    EXPECT_EQ(places[1].host + ":" + std::to_string(places[1].port), "1.2.3.4:27000");
    EXPECT_EQ(places[2].host + ":" + std::to_string(places[2].port), "1.2.3.4:40000");
    code.outside.port = 27000;  // mapped at the same number: that place once
    ASSERT_TRUE(parse_watch_address(join_code_make(code), places, problem)) << problem;
    EXPECT_EQ(places.size(), 2u);
}

// A first place that never answers, then one that does: the second is watched.
TEST(Watch, APlaceThatAnswersNothingGivesWayToTheNext) {
    const uint16_t port = free_tcp_port();
    cWatchServer server;
    std::string error;
    ASSERT_TRUE(server.open(port, error)) << error;
    // A place whose queue of connections is full drops a new one's first
    // packet without a word: it neither comes nor fails.
    const int full = socket(AF_INET, SOCK_STREAM, 0), filler = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    getsockname(full, reinterpret_cast<sockaddr *>(&at), &len);
    ASSERT_EQ(listen(full, 0), 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    cWatchLink link;
    ASSERT_TRUE(link.connect({{"127.0.0.1", ntohs(at.sin_port)}, {"127.0.0.1", port}}, error)) << error;
    const std::vector<uint8_t> stream = {1, 2, 3};
    std::vector<uint8_t> got;
    cWatchLink::State state = cWatchLink::Connecting;
    for (int turn = 0; turn < 600 && got.size() < stream.size(); turn++) {
        server.serve(stream);
        state = link.poll(got, 1024, error);
        if (state == cWatchLink::Failed) break;
        usleep(10000);
    }
    EXPECT_EQ(got, stream) << error;
    close(filler);
    close(full);
}

}  // namespace
