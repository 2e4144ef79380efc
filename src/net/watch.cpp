/*
 * Sends one growing byte stream to watchers over TCP, and on the other end connects to such a
 * sender and collects the bytes. The sending side remembers for each watcher only how many bytes
 * it has taken, so every call must pass the same stream, grown at its end; a newcomer begins at
 * byte 0. The reading side works through a list of places: connect() begins an attempt, and
 * repeated poll() calls complete it, move on to the next place when it fails, and then append what
 * has arrived.
 */
#include "net/watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// How far behind the stream a watcher that takes nothing more may fall.
constexpr size_t kMostBehind = 1u << 20;

// The steady clock doesn't jump when the system time is set, so differences between two readings
// hold as timeouts.
uint64_t now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

cWatchServer::~cWatchServer() {
    for (const cWatcher &w : watchers_) ::close(w.fd);
    if (listen_ >= 0) ::close(listen_);
}

// The last serve() hands over what the sockets take at once; nothing waits for a slow watcher's
// remaining bytes.
void cWatchServer::close(const std::vector<uint8_t> &stream) {
    serve(stream);
    for (const cWatcher &w : watchers_) ::close(w.fd);
    watchers_.clear();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

bool cWatchServer::open(uint16_t port, std::string &error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) {
        error = std::string("cannot make the watchers' socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(listen_, 4) != 0) {
        // The text is built before the socket is closed, since closing may change errno.
        error = "cannot wait for watchers on TCP port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    return true;
}

void cWatchServer::serve(const std::vector<uint8_t> &stream) {
    if (listen_ < 0) return;
    for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        // A watcher over the limit is accepted and closed at once, so it sees an end instead of
        // lingering in the queue.
        if (int(watchers_.size()) >= kWatchersMost) {
            ::close(fd);
            continue;
        }
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ::shutdown(fd, SHUT_RD);  // nothing a watcher says is read
        watchers_.push_back({fd, 0});
    }
    for (size_t i = 0; i < watchers_.size();) {
        cWatcher &w = watchers_[i];
        bool gone = false;
        while (w.sent < stream.size()) {
            // Without MSG_NOSIGNAL, sending to a watcher that has hung up would raise SIGPIPE,
            // which by default ends the process.
            const ssize_t n = ::send(w.fd, stream.data() + w.sent, stream.size() - w.sent, MSG_NOSIGNAL);
            if (n > 0) {
                w.sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A full socket buffer is no reason to drop a watcher until it is over 1,048,576 bytes
            // behind: with 3,000,000 in the stream, one at 2,000,000 stays and one at 1,900,000
            // goes. Other errors drop it at once.
            gone = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || stream.size() - w.sent > kMostBehind;
            break;
        }
        if (gone) {
            ::close(w.fd);
            // The next watcher moves into slot i, so i stays put here.
            watchers_.erase(watchers_.begin() + long(i));
        } else {
            i++;
        }
    }
}

cWatchLink::~cWatchLink() {
    if (fd_ >= 0) ::close(fd_);
}

bool cWatchLink::connect(const std::vector<cPlace> &places, std::string &error) {
    places_ = places;
    next_ = 0;
    return try_next(error);
}

// Gives up the current socket and starts on the next place that lets an attempt begin. False means
// the list has run out, with state_ left at Failed and error telling of the last place.
bool cWatchLink::try_next(std::string &error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = Failed;
    while (next_ < places_.size()) {
        const cPlace &place = places_[next_++];
        const std::string where = place.host + ":" + std::to_string(place.port);
        addrinfo hints = {}, *found = nullptr;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        const int bad = getaddrinfo(place.host.c_str(), std::to_string(place.port).c_str(), &hints, &found);
        if (bad != 0 || !found) {
            error = "cannot find " + place.host + ": " + gai_strerror(bad);
            continue;
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool started = fd_ >= 0 && nonblocking(fd_) &&
                             (::connect(fd_, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS);
        freeaddrinfo(found);
        if (started) {
            state_ = Connecting;
            since_ = now_ms();
            return true;
        }
        error = "cannot reach " + where + ": " + std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    return false;
}

cWatchLink::State cWatchLink::poll(std::vector<uint8_t> &into, size_t most, std::string &error) {
    if (state_ == Connecting) {
        // Connected (or refused) once the socket can be written to.
        pollfd p = {fd_, POLLOUT, 0};
        // try_next() has already stepped past the place being tried, hence the minus one.
        const std::string where = places_[next_ - 1].host + ":" + std::to_string(places_[next_ - 1].port);
        if (::poll(&p, 1, 0) == 0) {
            if (now_ms() - since_ < kWatchConnectMs) return Connecting;
            error = "no answer from " + where;
            // error may be filled even when the next attempt has begun, so callers should go by
            // the returned state.
            return try_next(error) ? Connecting : Failed;
        }
        int problem = 0;
        socklen_t len = sizeof problem;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &problem, &len);
        if (problem != 0) {
            error = "cannot watch at " + where + ": " + std::strerror(problem);
            return try_next(error) ? Connecting : Failed;
        }
        state_ = Open;
    }
    if (state_ != Open) return state_;
    uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            // Checked before appending, so this loop never takes the buffer past the limit.
            if (into.size() + size_t(n) > most) {
                error = "the match sent more than a kept race can hold";
                return state_ = Failed;
            }
            into.insert(into.end(), chunk, chunk + n);
            continue;
        }
        // Zero bytes mean the sender ended the stream; all that came before is already in the
        // buffer.
        if (n == 0) return state_ = Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Open;
        error = std::string("the link to the match broke: ") + std::strerror(errno);
        return state_ = Failed;
    }
}
