#pragma once
// Watching a match live: the host streams the match's kept race (its header,
// then chunks of confirmed input records, ten a second) over TCP, on the
// game's port number, to whoever connects; a watcher plays the records as a
// replay that grows, a fraction of a second behind. Watchers only ever receive: nothing they
// send is read, so none can touch the race, and a slow or gone one is let go
// without holding the players up.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kWatchersMost = 8;
// A watched match goes out in chunks of this many ticks (a tenth of a second),
// so a watcher runs a fraction of a second behind the players.
constexpr uint32_t kWatchChunkTicks = 6;
constexpr uint32_t kWatchConnectMs = 3000;  // how long a place to watch may take to answer

class cWatchServer {
public:
    cWatchServer() = default;
    ~cWatchServer();
    cWatchServer(const cWatchServer &) = delete;
    cWatchServer &operator=(const cWatchServer &) = delete;

    // Listens on the TCP port (any address). False with the reason.
    bool open(uint16_t port, std::string &error);
    // Takes newcomers, and sends each what it has not had yet of the stream
    // (the whole kept race so far: a newcomer starts from the beginning). One
    // that cannot take more and is far behind is let go.
    void serve(const std::vector<uint8_t> &stream);
    int watchers() const { return int(watchers_.size()); }
    // The match is over: what is left of the stream goes out, as far as each
    // watcher takes it at once, and every watcher is let go (a watcher then
    // says the match is over); no more are taken.
    void close(const std::vector<uint8_t> &stream);

private:
    struct cWatcher {
        int fd;
        size_t sent;
    };
    int listen_ = -1;
    std::vector<cWatcher> watchers_;
};

class cWatchLink {
public:
    cWatchLink() = default;
    ~cWatchLink();
    cWatchLink(const cWatchLink &) = delete;
    cWatchLink &operator=(const cWatchLink &) = delete;

    struct cPlace {
        std::string host;  // a name or an IPv4 address
        uint16_t port;
    };
    // Starts connecting to the first of the places, then to each next one that
    // answers nothing within kWatchConnectMs or refuses. False with the reason
    // when none can even be tried.
    bool connect(const std::vector<cPlace> &places, std::string &error);
    bool connect(const std::string &host, uint16_t port, std::string &error) { return connect({{host, port}}, error); }
    enum State { Connecting, Open, Closed, Failed };
    // Reads what has come (at most `most` bytes in all); Closed once the host
    // has closed, Failed with the reason when the link could not be had.
    State poll(std::vector<uint8_t> &into, size_t most, std::string &error);

private:
    bool try_next(std::string &error);

    std::vector<cPlace> places_;
    size_t next_ = 0;
    uint64_t since_ = 0;  // when the connection in hand was started, ms
    int fd_ = -1;
    State state_ = Failed;
};
