#pragma once
// Watching a match live: the host streams the match's kept race (its header,
// then a chunk of confirmed input records a second) over TCP, on the game's
// port number, to whoever connects; a watcher plays the records as a replay
// that grows, a second or so behind. Watchers only ever receive: nothing they
// send is read, so none can touch the race, and a slow or gone one is let go
// without holding the players up.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kWatchersMost = 8;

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

    // Starts connecting to the host (a name or an IPv4 address). False with the reason.
    bool connect(const std::string &host, uint16_t port, std::string &error);
    enum State { Connecting, Open, Closed, Failed };
    // Reads what has come (at most `most` bytes in all); Closed once the host
    // has closed, Failed with the reason when the link could not be had.
    State poll(std::vector<uint8_t> &into, size_t most, std::string &error);

private:
    int fd_ = -1;
    State state_ = Failed;
};
