#pragma once
// The session's messages over UDP with ENet: the greeting and the farewell on
// a reliable channel, the inputs unreliable and sequenced (a late packet is
// dropped; the next one repeats its inputs anyway).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

    _ENetHost *host_ = nullptr;
    _ENetPeer *peer_ = nullptr;
    bool up_ = false;
    bool started_ = false;  // enet_initialize was called
};
