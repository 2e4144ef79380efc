#pragma once
// A relay for when neither home router lets a hole through: an allocation on
// a TURN server (coturn is one), taken and kept from the game's own UDP
// socket, so the other game reaches this one at the relay's address and ENet
// carries the race through it unawares. The messages are TURN's few:
// Allocate with the long-term credential (a 401 with the realm and a nonce
// first, a 438 when the nonce went stale), CreatePermission for the other
// player's address, ChannelBind and ChannelData for the race's datagrams
// (Send and Data indications until the channel is bound), Refresh.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/address.h"

// TURN's methods as they stand in a message's type.
enum : uint16_t {
    kTurnBinding = 0x001,
    kTurnAllocate = 0x003,
    kTurnRefresh = 0x004,
    kTurnSend = 0x006,
    kTurnData = 0x007,
    kTurnCreatePermission = 0x008,
    kTurnChannelBind = 0x009,
};

// One STUN/TURN message read. Only what this client looks at is kept.
struct cTurnMessage {
    enum Kind { Request, Indication, Success, Error } kind = Request;
    uint16_t method = 0;
    uint8_t transaction[12] = {};
    int errorCode = 0;  // an error answer's code (401, 438, ...)
    std::string reason, realm, nonce;
    bool hasRelayed = false, hasMapped = false, hasPeer = false;
    cNetEndpoint relayed, mapped, peer;
    uint32_t lifetime = 0;
    bool hasIntegrity = false;  // MESSAGE-INTEGRITY is there
    bool integrityHolds = false;  // ... and right under the key given
    const uint8_t *data = nullptr;  // a Data indication's DATA
    size_t dataSize = 0;
};

// False when the bytes are no STUN message, or a broken one (an attribute
// running past the end, an address of the wrong size, a length that is not
// the datagram's). key: the long-term key to check MESSAGE-INTEGRITY with
// (NULL: not checked).
bool turn_read(const uint8_t *bytes, size_t size, const uint8_t key[16], cTurnMessage &out);

// What goes into a request or an indication.
struct cTurnRequest {
    uint16_t method = kTurnAllocate;
    bool indication = false;
    uint8_t transaction[12] = {};
    // The long-term credential: with a realm, USERNAME, REALM, NONCE and
    // MESSAGE-INTEGRITY under key go in; without, none.
    std::string user, realm, nonce;
    uint8_t key[16] = {};
    bool hasLifetime = false;
    uint32_t lifetime = 0;
    bool hasPeer = false;
    cNetEndpoint peer;
    uint16_t channel = 0;  // ChannelBind's number
    const uint8_t *data = nullptr;  // a Send indication's DATA
    size_t dataSize = 0;
};
std::vector<uint8_t> turn_build(const cTurnRequest &request);

// The long-term key: MD5 of "user:realm:password".
void turn_key(const std::string &user, const std::string &realm, const std::string &password, uint8_t key[16]);

// A ChannelData message's bytes: the channel, the length, the datagram.
std::vector<uint8_t> turn_channel_data(uint16_t channel, const uint8_t *data, size_t size);
// True when the bytes are ChannelData on a channel this client may bind
// (0x4000-0x4FFF) whose length fits the datagram.
bool turn_read_channel_data(const uint8_t *bytes, size_t size, uint16_t &channel, const uint8_t *&data,
                            size_t &dataSize);

class cTurnClient {
public:
    enum State { Idle, Allocating, Allocated, Failed, Pinging, Pinged };
    using Send = std::function<void(const cNetEndpoint &to, const uint8_t *data, size_t size)>;
    explicit cTurnClient(Send send);
    ~cTurnClient();  // gives the allocation back (a Refresh of lifetime 0), unanswered
    cTurnClient(const cTurnClient &) = delete;
    cTurnClient &operator=(const cTurnClient &) = delete;

    void start(const cNetEndpoint &server, const std::string &user, const std::string &password, uint32_t nowMs);
    // Only the round trip to the relay, by a STUN Binding request (a joiner
    // that reaches the host at its relay allocates nothing of its own).
    void ping(const cNetEndpoint &server, uint32_t nowMs);
    // Sends again what has not been answered, refreshes what is due. Call often.
    void poll(uint32_t nowMs);
    // Lets datagrams from this address in through the relay (any port of it).
    void permit(uint32_t ip, uint32_t nowMs);

    // A datagram that came in. False: not the relay's, not touched. True: the
    // relay's; when it carried a peer's datagram, peer, data and size say
    // which and what (size 0 otherwise).
    bool take(const cNetEndpoint &from, const uint8_t *bytes, size_t size, uint32_t nowMs, cNetEndpoint &peer,
              const uint8_t *&data, size_t &dataSize);
    // Sends to this address through the relay from now on (a channel is
    // bound for it); it must be let in (permit) to answer.
    void relay_through(const cNetEndpoint &peer, uint32_t nowMs);
    // The other game is reached through the relay at this address (it wrote
    // to us through it, or relay_through named it).
    bool relays_to(const cNetEndpoint &peer) const;
    // A datagram for that peer, over its channel once bound.
    void send_to(const cNetEndpoint &peer, const uint8_t *data, size_t size, uint32_t nowMs);

    State state() const { return state_; }
    const cNetEndpoint &server() const { return server_; }
    const cNetEndpoint &relayed() const { return relayed_; }  // the address others reach us at
    // The shortest round trip an answer of the relay took, in ms.
    uint32_t rtt_ms() const { return rtt_; }
    // Why it failed, in a player's words.
    const std::string &problem() const { return problem_; }

private:
    struct Pending {
        uint8_t transaction[12];
        uint16_t method;
        cNetEndpoint peer;   // CreatePermission (the ip), ChannelBind
        uint16_t channel;
        uint32_t sentMs, firstMs;
        int tries;
        bool authed;
        std::vector<uint8_t> bytes;
    };
    struct Peer {
        cNetEndpoint at;
        uint16_t channel;
        bool bound;
        uint32_t boundMs;
    };
    void request(uint16_t method, const cNetEndpoint &peer, uint16_t channel, uint32_t nowMs, bool withLifetime = false,
                 uint32_t lifetime = 0);
    void answered(const Pending &p, const cTurnMessage &m, uint32_t nowMs);
    void fail(const std::string &why);
    Peer *peer_at(const cNetEndpoint &at);
    void bind(Peer &p, uint32_t nowMs);

    Send send_;
    State state_ = Idle;
    cNetEndpoint server_, relayed_;
    std::string user_, password_, realm_, nonce_;
    uint8_t key_[16] = {};
    bool haveKey_ = false;
    uint32_t lifetime_ = 600, allocatedMs_ = 0, rtt_ = 0;
    std::vector<Pending> pending_;
    std::vector<uint32_t> permitted_;
    std::vector<uint32_t> permittedMs_;
    std::vector<Peer> peers_;
    uint16_t nextChannel_ = 0x4000;
    int staleInARow_ = 0;
    std::string problem_;
};

// Lists are the usual ports: 3478 for a relay named without one.
constexpr uint16_t kTurnDefaultPort = 3478;
