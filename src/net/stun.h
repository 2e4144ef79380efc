#pragma once
// Asks a STUN server which address and port the internet sees for the game's
// own socket, and whether a second server address sees the same (if not, the
// router makes a new port for every destination and no hole can be made
// through it). The messages are built and read by libnice's STUN code; the
// datagrams go through whatever socket the caller has, so the answer is the
// mapping of the game's own port.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/address.h"

class cStunProbe {
public:
    enum State { Idle, Asking, Known, PerDestination, NoAnswer };

    using Send = std::function<void(const cNetEndpoint &to, const uint8_t *data, size_t size)>;
    explicit cStunProbe(Send send);
    ~cStunProbe();
    cStunProbe(const cStunProbe &) = delete;
    cStunProbe &operator=(const cStunProbe &) = delete;

    void start(const cNetEndpoint &server, uint32_t nowMs);
    // Sends again what has not been answered; gives up in the end. Call often.
    void poll(uint32_t nowMs);
    // A datagram that came in: true when it was a STUN answer to us.
    bool take(const cNetEndpoint &from, const uint8_t *data, size_t size, uint32_t nowMs);

    State state() const { return state_; }
    // The address the first server saw (when state is Known or PerDestination).
    const cNetEndpoint &outside() const { return outside_; }
    // The other address's answer was compared (else the server gave none, or it was silent).
    bool checked() const { return checked_; }

private:
    void ask(const cNetEndpoint &to, uint32_t nowMs);

    struct Agent;
    std::unique_ptr<Agent> agent_;
    Send send_;
    State state_ = Idle;
    cNetEndpoint server_, other_, outside_;
    bool checked_ = false;
    bool askingOther_ = false;
    int tries_ = 0;
    uint32_t lastAsk_ = 0;
};

// False where libnice, which reads and writes the messages, cannot be opened:
// then every probe ends as NoAnswer at once.
bool stun_library_available();

// Lists are the usual ports: 3478 for a STUN server named without one.
constexpr uint16_t kStunDefaultPort = 3478;
