#include "net/enet_link.h"

#include <enet/enet.h>

#include <arpa/inet.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

enum { kReliableChannel = 0, kInputChannel = 1, kChannels = 2 };

// A peer that answers nothing for this long is gone.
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

// The link a host's socket belongs to, for the library's intercept callback.
std::map<ENetHost *, cEnetLink *> &links() {
    static std::map<ENetHost *, cEnetLink *> m;
    return m;
}

ENetAddress enet_address_of(const cNetEndpoint &e) {
    ENetAddress a;
    a.host = htonl(e.ip);
    a.port = e.port;
    return a;
}

}  // namespace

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
    host_ = enet_host_create(port ? &address : nullptr, peers, kChannels, 0, 0);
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
    if (it == links().end() || !it->second->on_datagram) return 0;
    const cNetEndpoint from{ntohl(host->receivedAddress.host), host->receivedAddress.port};
    return it->second->on_datagram(from, host->receivedData, host->receivedDataLength) ? 1 : 0;
}

bool cEnetLink::host(uint16_t port, std::string &error) { return make_host(port, 1, error); }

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
        enet_peer_timeout(p, 0, kTimeoutMs, kTimeoutMs);
        trying_.push_back(p);
    }
    return true;
}

void cEnetLink::send_raw(const cNetEndpoint &to, const uint8_t *data, size_t size) {
    if (!host_) return;
    const ENetAddress address = enet_address_of(to);
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t *>(data);
    buffer.dataLength = size;
    enet_socket_send(host_->socket, &address, &buffer, 1);
}

void cEnetLink::serve(uint32_t waitMs) {
    if (!host_) return;
    ENetEvent e;
    if (enet_host_service(host_, &e, waitMs) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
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
    host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
    if (!host_) {
        error = "cannot open a UDP socket";
        return false;
    }
    limit_sizes(host_);
    peer_ = enet_host_connect(host_, &address, kChannels, 0);
    if (!peer_) {
        error = "cannot connect to " + name + ":" + std::to_string(port);
        return false;
    }
    enet_peer_timeout(peer_, 0, kTimeoutMs, kTimeoutMs);
    return true;
}

void cEnetLink::flush(cNetSession &session) {
    std::vector<cNetMessage> &out = session.outbox();
    if (peer_ && up_) {
        for (const cNetMessage &m : out) {
            ENetPacket *p = enet_packet_create(m.bytes.data(), m.bytes.size(),
                                               m.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (p && enet_peer_send(peer_, m.reliable ? kReliableChannel : kInputChannel, p) != 0)
                enet_packet_destroy(p);
        }
        enet_host_flush(host_);
    }
    out.clear();
}

cEnetLink::Event cEnetLink::poll(cNetSession &session, uint32_t nowMs) {
    flush(session);
    ENetEvent e;
    while (enet_host_service(host_, &e, 0) > 0) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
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
            peer_ = e.peer;
            up_ = true;
            enet_peer_timeout(peer_, 0, kTimeoutMs, kTimeoutMs);
            session.connected(nowMs);
            flush(session);
            return Connected;
        case ENET_EVENT_TYPE_RECEIVE:
            if (e.peer == peer_) session.receive(e.packet->data, e.packet->dataLength, nowMs);
            enet_packet_destroy(e.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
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
                session.peer_lost();
                return Lost;
            }
            break;
        default:
            break;
        }
    }
    flush(session);
    return Nothing;
}

void cEnetLink::close(cNetSession &session, uint32_t waitMs) {
    flush(session);
    if (!peer_ || !up_) return;
    enet_peer_disconnect_later(peer_, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    ENetEvent e;
    while (std::chrono::steady_clock::now() < end) {
        if (enet_host_service(host_, &e, 10) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) break;
        }
    }
    peer_ = nullptr;
    up_ = false;
}
