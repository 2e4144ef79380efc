#include "net/enet_link.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "net/turn.h"

namespace {

enum { kReliableChannel = 0, kInputChannel = 1, kChannels = 2 };

// A host that does not answer a joiner's connect for this long is not there.
constexpr uint32_t kTimeoutMs = 5000;

// The longest message this game sends is some hundred bytes: a peer's bigger
// ones, or a pile of them waiting to be put together, are refused by ENet
// before they take any memory to speak of.
void limit_sizes(ENetHost *host) {
    host->maximumPacketSize = 1024;
    host->maximumWaitingData = 64 * 1024;
}

bool start_enet(bool &started, std::string &error) {
    if (!started && enet_initialize() != 0) {
        error = "cannot start the network library (ENet)";
        return false;
    }
    started = true;
    return true;
}

// The relay's clock: the one the game's loop hands the reach and the session
// (steady milliseconds), not ENet's.
uint32_t steady_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The link a host's socket belongs to, for the library's intercept callback.
std::map<ENetHost *, cEnetLink *> &links() {
    static std::map<ENetHost *, cEnetLink *> m;
    return m;
}

void send_bytes(ENetPeer *peer, const std::vector<uint8_t> &bytes, bool reliable) {
    ENetPacket *p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (p && enet_peer_send(peer, reliable ? kReliableChannel : kInputChannel, p) != 0) enet_packet_destroy(p);
}

std::string address_of(const ENetPeer *peer) {
    return net_endpoint_text({ntohl(peer->address.host), peer->address.port});
}

// While a match is bound the game alone judges the link, by its inputs, and
// ENet's own timeout is off. That timeout runs from the first reliable command
// left unanswered and only an acknowledgement clears it; the inputs are not
// reliable, and ENet's ping on its way when a cut began backs off to tens of
// seconds between tries, so ENet dropped links that had come back and raced on
// for half a minute (one game deaf and mute, both frozen with the notice up).
// A difference of ENet's clock never reaches ENET_TIME_OVERFLOW.
void leave_timeouts_to_the_game(ENetPeer *peer) {
    enet_peer_timeout(peer, 0, ENET_TIME_OVERFLOW, ENET_TIME_OVERFLOW);
}

// Outside a match, while connecting and once let go, a peer has ENet's short
// timeout: one that is gone frees its place in a few seconds.
void use_short_timeouts(ENetPeer *peer) { enet_peer_timeout(peer, 0, kTimeoutMs, kTimeoutMs); }

ENetAddress enet_address_of(const cNetEndpoint &e) {
    ENetAddress a;
    a.host = htonl(e.ip);
    a.port = e.port;
    return a;
}

bool same_address(const ENetAddress &a, const ENetAddress &b) { return a.host == b.host && a.port == b.port; }

uint16_t slot_of(const uint8_t *data) {
    return uint16_t(data[0] << 8 | data[1]) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
}

// Calls f(command, message, length) for each command of an ENet datagram
// (message: what a send command carries, else null), while f says go on.
// False when a send command's message runs past the datagram's end.
template <class F>
bool each_command(const uint8_t *data, size_t size, F f) {
    if (size < 2) return true;
    const uint16_t flags = uint16_t(data[0] << 8 | data[1]) & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return true;
    size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                               : offsetof(ENetProtocolHeader, sentTime);
    while (at + sizeof(ENetProtocolCommandHeader) <= size) {
        const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (command == ENET_PROTOCOL_COMMAND_NONE || command >= ENET_PROTOCOL_COMMAND_COUNT) return true;
        const size_t commandSize = enet_protocol_command_size(data[at]);
        if (commandSize == 0 || at + commandSize > size) return true;
        const uint8_t *message = nullptr;
        size_t length = 0;
        if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
            command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) {
            // Each of these ends with the length of the message after it.
            length = size_t(data[at + commandSize - 2] << 8 | data[at + commandSize - 1]);
            if (at + commandSize + length > size) return false;
            message = data + at + commandSize;
        }
        if (!f(command, message, length)) return true;
        at += commandSize + length;
    }
    return true;
}

}  // namespace

// ENet sends every datagram through this one call of its own: the game's
// definition stands in for the library's, so that the link can put a keyed
// peer's datagrams in their envelope, and hands the rest on unchanged.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress *address, const ENetBuffer *buffers,
                                size_t bufferCount) {
    static const cEnetLink::RawSend real = [] {
        void *f = dlsym(RTLD_NEXT, "enet_socket_send");
        if (!f || f == reinterpret_cast<void *>(&enet_socket_send)) {
            std::fputs("kiwi-derby: the network library (ENet) has no enet_socket_send to send with\n", stderr);
            std::abort();
        }
        return reinterpret_cast<cEnetLink::RawSend>(f);
    }();
    return cEnetLink::send_datagram(real, socket, address, buffers, bufferCount);
}

int cEnetLink::send_datagram(RawSend plain_send, int socket, const void *address, const void *buffers, size_t count) {
    const auto *to = static_cast<const ENetAddress *>(address);
    const auto *parts = static_cast<const ENetBuffer *>(buffers);
    // A peer reached through the relay gets the datagram through it (sealed
    // or not); anyone else straight from the socket.
    cTurnClient *relay = nullptr;
    for (const auto &[host, link] : links())
        if (host->socket == socket) relay = link->relay;
    const auto real = [plain_send, relay](int s, const ENetAddress *a, const ENetBuffer *b, size_t n) {
        if (!relay || !a) return plain_send(s, a, b, n);
        const cNetEndpoint peer{ntohl(a->host), a->port};
        if (!relay->relays_to(peer)) return plain_send(s, a, b, n);
        thread_local std::vector<uint8_t> whole;
        whole.clear();
        for (size_t i = 0; i < n; i++) {
            const auto *d = static_cast<const uint8_t *>(b[i].data);
            whole.insert(whole.end(), d, d + b[i].dataLength);
        }
        relay->send_to(peer, whole.data(), whole.size(), steady_ms());
        return int(whole.size());
    };
    for (const auto &[host, link] : links()) {
        if (host->socket != socket || link->envelopes_.empty()) continue;
        for (auto &[peer, envelope] : link->envelopes_) {
            // ENet sends a peer's datagrams to that peer's own address field:
            // a newcomer at the same address (the other player's game started
            // again behind the same router port) is another peer, unsealed.
            if (!envelope.sealed || &peer->address != to) continue;
            thread_local std::vector<uint8_t> plain, sealed;
            plain.clear();
            for (size_t i = 0; i < count; i++) {
                const auto *b = static_cast<const uint8_t *>(parts[i].data);
                plain.insert(plain.end(), b, b + parts[i].dataLength);
            }
            wrap_datagram(envelope.sendKey, ++envelope.sent, plain.data(), plain.size(), sealed);
            ENetBuffer one;
            one.data = sealed.data();
            one.dataLength = sealed.size();
            const int sent = real(socket, to, &one, 1);
            // ENet counts what it sent by its own datagram's size.
            return sent > 0 ? int(plain.size()) : sent;
        }
        break;
    }
    return real(socket, to, parts, count);
}

cEnetLink::~cEnetLink() {
    if (host_) {
        links().erase(host_);
        enet_host_destroy(host_);
    }
    if (started_) enet_deinitialize();
}

bool cEnetLink::make_host(uint16_t port, size_t peers, std::string &error) {
    if (!start_enet(started_, error)) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // Bound at once, on any port for 0, so the port is known before the first send.
    host_ = enet_host_create(&address, peers, kChannels, 0, 0);
    if (!host_) {
        error = port ? "cannot listen on UDP port " + std::to_string(port) + " (in use by another program?)"
                     : "cannot open a UDP socket";
        return false;
    }
    limit_sizes(host_);
    links()[host_] = this;
    host_->intercept = &cEnetLink::intercept;
    return true;
}

int cEnetLink::intercept(ENetHost *host, ENetEvent *) {
    const auto it = links().find(host);
    if (it == links().end()) return 0;
    cEnetLink &link = *it->second;
    cNetEndpoint from{ntohl(host->receivedAddress.host), host->receivedAddress.port};
    if (link.relay) {
        cNetEndpoint peer;
        const uint8_t *data;
        size_t size;
        if (link.relay->take(from, host->receivedData, host->receivedDataLength, steady_ms(), peer, data, size)) {
            if (size == 0) return 1;  // the relay's own answer, or nothing for anyone
            // The peer's datagram as if it had come straight from the peer.
            host->receivedAddress.host = htonl(peer.ip);
            host->receivedAddress.port = peer.port;
            host->receivedData = const_cast<uint8_t *>(data);
            host->receivedDataLength = size;
            from = peer;
        }
    }
    if (link.on_datagram && link.on_datagram(from, host->receivedData, host->receivedDataLength)) return 1;
    link.arm();
    if (link.open_envelope(host)) {
        link.forged_++;
        return 1;  // dropped unread
    }
    if (link.trialPeer_ && link.trial_ && same_address(link.trialPeer_->address, host->receivedAddress) &&
        host->receivedDataLength >= 2 && slot_of(host->receivedData) == link.trialPeer_->incomingPeerID) {
        link.learn_seal(host, link.trialPeer_, *link.trial_);
        return 0;
    }
    if (!link.peer_ || !link.watched_) return 0;
    const ENetAddress &bound = link.peer_->address;
    if (host->receivedAddress.host != bound.host || host->receivedAddress.port != bound.port) return 0;
    if (link.new_connection(host->receivedData, host->receivedDataLength) &&
        link.watched_->phase() == cNetPhase::Playing && link.watched_->outage_ms(link.pollMs_) >= kNetNoticeMs) {
        // A new connection from the race's own peer's address while that peer
        // is silent: its game is likely gone and started again behind the same
        // port. The old link sends nothing there while the newcomer has time
        // to greet: it would reach the newcomer's game as its own link's, ahead
        // of what is its own, and be taken in its place.
        link.muteUntil_ = enet_time_get() + kNetGreetingMs;
        link.muted_ = true;
        return 0;
    }
    if (link.forged_datagram(host->receivedData, host->receivedDataLength)) {
        link.forged_++;
        return 1;  // dropped unread
    }
    link.learn_seal(host, link.peer_, *link.watched_);
    return 0;
}

void cEnetLink::learn_seal(const ENetHost *host, const ENetPeer *peer, const cNetSession &session) {
    Envelope *envelope = envelope_of(peer);
    if (!envelope || envelope->sealed) return;
    // A message with the keyed check: the other side has the keys, and from
    // now on both ways go sealed.
    const uint8_t *key = session.keys().receive;
    each_command(host->receivedData, host->receivedDataLength, [&](uint8_t, const uint8_t *m, size_t n) {
        size_t body = n;
        if (m && unseal(key, m, body)) envelope->sealed = true;
        return !envelope->sealed;
    });
}

void cEnetLink::arm() {
    arm(peer_, watched_);
    arm(trialPeer_, trial_);
}

void cEnetLink::arm(const ENetPeer *peer, const cNetSession *session) {
    if (!peer || !session || !session->keyed() || envelopes_.count(peer)) return;
    Envelope &e = envelopes_[peer];
    envelope_key(session->keys().send, e.sendKey);
    envelope_key(session->keys().receive, e.receiveKey);
}

bool cEnetLink::armed_with(const ENetPeer *peer, const cNetSession &session) {
    const Envelope *e = envelope_of(peer);
    if (!e || !session.keyed()) return false;
    uint8_t key[kNetKeyBytes];
    envelope_key(session.keys().receive, key);
    return std::equal(key, key + kNetKeyBytes, e->receiveKey);
}

cEnetLink::Envelope *cEnetLink::envelope_of(const ENetPeer *peer) {
    const auto it = envelopes_.find(peer);
    return it == envelopes_.end() ? nullptr : &it->second;
}

// 1 when the datagram is dropped: an envelope no keyed peer at its address
// opens, or that it opens with a counter already taken, or a datagram without
// one for a peer whose datagrams come sealed. An envelope that opens is
// taken off, and ENet reads the datagram inside it.
int cEnetLink::open_envelope(ENetHost *host) {
    const uint8_t *data = host->receivedData;
    const size_t size = host->receivedDataLength;
    const ENetAddress &from = host->receivedAddress;
    if (is_envelope(data, size)) {
        for (auto &[peer, envelope] : envelopes_) {
            uint64_t counter = 0;
            if (!same_address(peer->address, from) || !open_datagram(envelope.receiveKey, data, size, counter)) continue;
            if (counter <= envelope.taken) {
                replayed_++;
                return 1;
            }
            envelope.taken = counter;
            envelope.sealed = true;
            host->receivedData += kNetEnvelopeHead;
            host->receivedDataLength = size - kNetEnvelopeBytes;
            return 0;
        }
        return 1;
    }
    if (size < 2) return 0;
    const uint16_t slot = slot_of(data);
    for (const auto &[peer, envelope] : envelopes_)
        if (envelope.sealed && same_address(peer->address, from) && peer->incomingPeerID == slot) return 1;
    return 0;
}

bool cEnetLink::new_connection(const uint8_t *data, size_t size) {
    if (size < 2) return false;
    const uint16_t peerId = uint16_t(data[0] << 8 | data[1]);
    return (peerId & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)) ==
           ENET_PROTOCOL_MAXIMUM_PEER_ID;
}

bool cEnetLink::forged_datagram(const uint8_t *data, size_t size) const {
    if (size < 2) return false;  // ENet drops it itself
    const uint16_t flags = uint16_t(data[0] << 8 | data[1]) & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return true;  // neither side compresses
    // For another of this host's slots (a new connection from the same
    // address: the other player's game started again behind the same router
    // port): ENet hands it to that slot alone, so it cannot touch this one.
    if (slot_of(data) != peer_->incomingPeerID) return false;
    // Before the keys are agreed there is nothing to check against: a race
    // that has not begun may end as ENet says.
    if (!watched_->keyed()) return false;
    const bool ended = watched_->phase() == cNetPhase::Ended;
    bool forged = false;
    const bool whole = each_command(data, size, [&](uint8_t command, const uint8_t *message, size_t length) {
        switch (command) {
        case ENET_PROTOCOL_COMMAND_DISCONNECT:
            // The other game's checked farewell comes first; a disconnect before it is not the other game's.
            forged = !ended;
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            forged = true;  // the game's messages are far smaller than a datagram
            break;
        default:
            if (message && !ended && !watched_->takes(message, length)) forged = true;
            break;
        }
        return !forged;
    });
    return forged || !whole;
}

bool cEnetLink::host(uint16_t port, std::string &error) {
    hosting_ = true;
    return make_host(port, kNetSlots, error);
}

bool cEnetLink::open(uint16_t port, std::string &error) { return make_host(port, 1, error); }

bool cEnetLink::join(const std::vector<cNetEndpoint> &targets, uint16_t localPort, std::string &error) {
    if (!make_host(localPort, targets.size(), error)) return false;
    targets_ = targets;
    return join_again(error);
}

bool cEnetLink::join_again(std::string &error) {
    for (ENetPeer *p : trying_) enet_peer_reset(p);
    trying_.clear();
    for (const cNetEndpoint &t : targets_) {
        const ENetAddress address = enet_address_of(t);
        ENetPeer *p = enet_host_connect(host_, &address, kChannels, 0);
        if (!p) {
            error = "cannot connect to " + net_endpoint_text(t);
            return false;
        }
        use_short_timeouts(p);
        trying_.push_back(p);
    }
    return true;
}

void cEnetLink::send_raw(const cNetEndpoint &to, const uint8_t *data, size_t size) {
    if (!host_) return;
    const sockaddr_in address{AF_INET, htons(to.port), {htonl(to.ip)}, {}};
    // Straight to the socket: a datagram of our own is never ENet's, nor sealed.
    (void)sendto(host_->socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

void cEnetLink::serve(uint32_t waitMs) {
    if (!host_) return;
    ENetEvent e;
    if (enet_host_service(host_, &e, waitMs) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
}

cNetEndpoint cEnetLink::peer_address() const {
    if (!peer_) return {};
    return {ntohl(peer_->address.host), peer_->address.port};
}

uint16_t cEnetLink::local_port() const {
    ENetAddress a;
    if (!host_ || enet_socket_get_address(host_->socket, &a) != 0) return 0;
    return a.port;
}

bool cEnetLink::join(const std::string &name, uint16_t port, std::string &error) {
    if (!start_enet(started_, error)) return false;
    ENetAddress address;
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        error = "cannot find the host \"" + name + "\"";
        return false;
    }
    address.port = port;
    if (!make_host(0, 1, error)) return false;
    peer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (!peer_) {
        error = "cannot connect to " + name + ":" + std::to_string(port);
        return false;
    }
    use_short_timeouts(peer_);
    return true;
}

void cEnetLink::flush(cNetSession &session) {
    std::vector<cNetMessage> &out = session.outbox();
    arm();
    if (muted_ && int32_t(enet_time_get() - muteUntil_) >= 0) muted_ = false;
    if (peer_ && up_ && !muted_) {
        for (const cNetMessage &m : out) send_bytes(peer_, m.bytes, m.reliable);
        enet_host_flush(host_);
    }
    out.clear();
    if (trial_ && trialPeer_) {
        for (const cNetMessage &m : trial_->outbox()) send_bytes(trialPeer_, m.bytes, m.reliable);
        trial_->outbox().clear();
        enet_host_flush(host_);
    }
}

void cEnetLink::note(ENetPeer *peer, const std::string &what) {
    if (on_note) on_note(address_of(peer) + ": " + what);
}

void cEnetLink::turn_away(ENetPeer *peer) {
    std::vector<uint8_t> busy;
    encode_busy(busy);
    send_bytes(peer, busy, true);
    enet_peer_disconnect_later(peer, 0);
    letGo_.push_back(peer);
    enet_host_flush(host_);
    note(peer, "turned away: a race is already on here");
}

void cEnetLink::bind(cNetSession &session, ENetPeer *peer) {
    // The keys come from this session: a trial's peer keeps its envelope.
    if (!armed_with(peer, session)) envelopes_.erase(peer);
    peer_ = peer;
    up_ = true;
    watched_ = &session;
    leave_timeouts_to_the_game(peer);
    // ENet drops unreliable messages by a throttle that falls as its
    // acknowledgements slow. The inputs are few and small, and each repeats
    // what was not acknowledged: dropping them only holds the race back, so the
    // throttle stays open.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

cEnetLink::Event cEnetLink::greet(cNetSession &session, ENetPeer *peer, const uint8_t *data, size_t size,
                                  uint32_t nowMs) {
    if (peer_ || session.phase() != cNetPhase::Greeting) {
        // One newcomer at a time may try for the racing seat.
        if (!returned_ && !trialPeer_ && session.comes_back(data, size, nowMs)) {
            returned_ = peer;
            returnedHello_.assign(data, data + size);
            note(peer, "greets with the other player's id: its proof decides");
            return Returned;
        }
        turn_away(peer);
        return Nothing;
    }
    const std::string problem = session.greeting_problem(data, size);
    if (!problem.empty()) {
        note(peer, "refused: " + problem);
        enet_peer_disconnect_later(peer, 0);  // after this side's greeting, which tells it why
        letGo_.push_back(peer);
        return Nothing;
    }
    bind(session, peer);
    session.connected(nowMs, false);
    session.receive(data, size, nowMs);
    flush(session);
    return Connected;
}

cEnetLink::Event cEnetLink::poll(cNetSession &session, uint32_t nowMs) {
    pollMs_ = nowMs;
    flush(session);
    for (size_t i = 0; i < candidates_.size();) {
        if (nowMs - candidates_[i].since <= kNetGreetingMs) {
            i++;
            continue;
        }
        note(candidates_[i].peer, "dropped: it never greeted");
        enet_peer_disconnect_now(candidates_[i].peer, 0);  // no event follows
        candidates_.erase(candidates_.begin() + long(i));
    }
    ENetEvent e;
    while (enet_host_service(host_, &e, 0) > 0) {
        const auto candidate = std::find_if(candidates_.begin(), candidates_.end(),
                                            [&e](const Candidate &c) { return c.peer == e.peer; });
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            envelopes_.erase(e.peer);  // a slot used again
            if (hosting_) {
                // Each newcomer hears this side's greeting and has a while to answer.
                candidates_.push_back({e.peer, nowMs});
                use_short_timeouts(e.peer);
                send_bytes(e.peer, session.hello(), true);
                enet_host_flush(host_);
                break;
            }
            if (!trying_.empty()) {
                // The first address to answer is the link; the others are let go.
                for (ENetPeer *p : trying_)
                    if (p != e.peer) enet_peer_reset(p);
                trying_.clear();
                peer_ = e.peer;
            }
            if (peer_ && peer_ != e.peer) {  // one peer only
                enet_peer_disconnect_now(e.peer, 0);
                break;
            }
            bind(session, e.peer);
            session.connected(nowMs);
            flush(session);
            return Connected;
        case ENET_EVENT_TYPE_RECEIVE: {
            Event result = Nothing;
            if (e.peer == peer_ && up_) {
                session.receive(e.packet->data, e.packet->dataLength, nowMs);
            } else if (e.peer == trialPeer_ && trial_) {
                trial_->receive(e.packet->data, e.packet->dataLength, nowMs);
            } else if (candidate != candidates_.end()) {
                candidates_.erase(candidate);
                result = greet(session, e.peer, e.packet->data, e.packet->dataLength, nowMs);
            }
            enet_packet_destroy(e.packet);
            if (result != Nothing) return result;
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            envelopes_.erase(e.peer);
            if (!trying_.empty()) {
                // One address that did not answer; lost when none has.
                for (size_t i = 0; i < trying_.size(); i++)
                    if (trying_[i] == e.peer) trying_.erase(trying_.begin() + long(i));
                if (trying_.empty()) return Lost;  // the session never had a link to lose
                break;
            }
            if (e.peer == peer_) {
                peer_ = nullptr;
                up_ = false;
                watched_ = nullptr;
                session.peer_lost();
                return Lost;
            }
            if (e.peer == trialPeer_) {
                trialPeer_ = nullptr;
                if (trial_) trial_->peer_lost();
                break;
            }
            if (e.peer == returned_) returned_ = nullptr;
            if (candidate != candidates_.end()) candidates_.erase(candidate);
            if (hosting_) {
                // One this side let go or turned away has gone as asked; any other left of itself.
                const auto asked = std::find(letGo_.begin(), letGo_.end(), e.peer);
                if (asked != letGo_.end())
                    letGo_.erase(asked);
                else
                    note(e.peer, "left before it greeted");
            }
            break;
        default:
            break;
        }
    }
    flush(session);
    return Nothing;
}

cEnetLink::Event cEnetLink::bind_trial(cNetSession &trial, uint32_t nowMs) {
    ENetPeer *peer = returned_;
    returned_ = nullptr;
    if (!peer || trialPeer_) return Nothing;
    trialPeer_ = peer;
    trial_ = &trial;
    trial.connected(nowMs, false);  // it has this side's greeting
    trial.receive(returnedHello_.data(), returnedHello_.size(), nowMs);
    return Connected;
}

void cEnetLink::promote_trial(cNetSession &trial) {
    ENetPeer *peer = trialPeer_;
    trialPeer_ = nullptr;
    trial_ = nullptr;
    envelopes_.erase(peer_);
    if (peer_) enet_peer_reset(peer_);
    muted_ = false;
    peer_ = nullptr;
    up_ = false;
    watched_ = nullptr;
    if (!peer) return;
    bind(trial, peer);
    flush(trial);
}

void cEnetLink::end_trial(cNetSession &trial) {
    if (trial_ == &trial && trialPeer_) {
        for (const cNetMessage &m : trial.outbox()) send_bytes(trialPeer_, m.bytes, m.reliable);
        use_short_timeouts(trialPeer_);
        enet_peer_disconnect_later(trialPeer_, 0);
        letGo_.push_back(trialPeer_);
        enet_host_flush(host_);
    }
    trial.outbox().clear();
    trialPeer_ = nullptr;
    trial_ = nullptr;
}

void cEnetLink::release(cNetSession &session) {
    flush(session);
    if (peer_) {
        use_short_timeouts(peer_);
        enet_peer_disconnect_later(peer_, 0);
        letGo_.push_back(peer_);
    }
    peer_ = nullptr;
    up_ = false;
    watched_ = nullptr;
}

void cEnetLink::close(cNetSession &session, uint32_t waitMs) {
    flush(session);
    watched_ = nullptr;
    if (!peer_ || !up_) return;
    use_short_timeouts(peer_);
    enet_peer_disconnect_later(peer_, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    ENetEvent e;
    while (std::chrono::steady_clock::now() < end) {
        if (enet_host_service(host_, &e, 10) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_) break;
        }
    }
    peer_ = nullptr;
    up_ = false;
}
