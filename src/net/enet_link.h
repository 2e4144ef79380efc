#pragma once
// The session's messages over UDP with ENet: the greeting and the farewell on
// a reliable channel, the inputs unreliable and sequenced (a late packet is
// dropped; the next one repeats its inputs anyway).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/session.h"

struct _ENetHost;
struct _ENetPeer;

constexpr uint16_t kNetDefaultPort = 26940;

class cEnetLink {
public:
    cEnetLink() = default;
    ~cEnetLink();
    cEnetLink(const cEnetLink &) = delete;
    cEnetLink &operator=(const cEnetLink &) = delete;

    // Waits for one peer on the port (any address). False with the reason.
    bool host(uint16_t port, std::string &error);
    // Starts connecting; the link is up when poll() says so.
    bool join(const std::string &address, uint16_t port, std::string &error);
    // Starts connecting to every one of the addresses at once, from the local
    // port given (0: any); the first to answer is the link.
    bool join(const std::vector<cNetEndpoint> &targets, uint16_t localPort, std::string &error);
    // Asks every address again, after none answered.
    bool join_again(std::string &error);
    // Only the socket, on the port given (0: any), for datagrams of our own.
    bool open(uint16_t port, std::string &error);

    // A datagram of our own (a STUN request, a hole punch) from the game's
    // socket, so that routers see the same mapping as for the game's packets.
    void send_raw(const cNetEndpoint &to, const uint8_t *data, size_t size);
    // Datagrams that are not the network library's are handed here first;
    // true when taken.
    std::function<bool(const cNetEndpoint &from, const uint8_t *data, size_t size)> on_datagram;
    // Serves the socket for up to waitMs without a session (before a link).
    void serve(uint32_t waitMs);
    uint16_t local_port() const;

    enum Event { Nothing, Connected, Lost };
    // Sends what the session has queued, hands it what came in; at most one
    // connect or loss a call.
    Event poll(cNetSession &session, uint32_t nowMs);
    // Sends the rest of the outbox and says goodbye, waiting up to waitMs for
    // it to be acknowledged.
    void close(cNetSession &session, uint32_t waitMs);

    bool connected() const { return peer_ != nullptr && up_; }

private:
    void flush(cNetSession &session);
    bool make_host(uint16_t port, size_t peers, std::string &error);
    static int intercept(_ENetHost *host, struct _ENetEvent *event);

    _ENetHost *host_ = nullptr;
    _ENetPeer *peer_ = nullptr;
    std::vector<cNetEndpoint> targets_;
    std::vector<_ENetPeer *> trying_;  // joining: every address asked, until one answers
    bool up_ = false;
    bool started_ = false;  // enet_initialize was called
};
