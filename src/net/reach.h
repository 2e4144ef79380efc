#pragma once
// Every way in to a game behind a home router, gathered while it waits: the
// router's port mapping (hosting), the address a STUN server sees, the home
// addresses, and the join code that carries them; and the holes made for a
// joiner that no mapping lets in (the host sends to it first, so that its own
// router lets the joiner's packets through).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/enet_link.h"
#include "net/join_code.h"
#include "net/port_map.h"
#include "net/stun.h"
#include "net/turn.h"

// What each side does while the link is not yet up.
struct cReachPlan {
    bool hosting = false;
    bool mapPort = false;            // ask the router for a mapping
    int mapLease = kPortLeaseSeconds; // seconds the router is asked to keep it, renewed at every half
    cNetEndpoint stun;               // ip 0: no STUN server
    std::vector<cNetEndpoint> punch; // send to these until the link opens
    // The relay, when no way through the routers is left (ip 0: none): a
    // host with no outside address of its own allocates there and its code
    // carries the relayed address; so does a joiner's code for the host when
    // its own router gives a new port for every destination. Else only the
    // round trip to the relay is measured.
    cNetEndpoint relay;
    std::string relayUser, relayPassword;
    // Joining: the host's outside addresses, sent to through the relay when
    // this side's router refuses (its code for the host then names the relay).
    std::vector<cNetEndpoint> relayTargets;
};

class cNetReach {
public:
    explicit cNetReach(cEnetLink &link);
    ~cNetReach();

    void start(const cReachPlan &plan, uint32_t nowMs);
    // Sends the holes' datagrams and the STUN requests that are due, reads
    // the router's answer; says on stderr what it has learnt. Call often
    // until the link is up.
    void poll(uint32_t nowMs);

    // The holes are made for these from now on, in place of the plan's (the
    // joiner's code, typed at the host's waiting screen).
    void punch_to(const std::vector<cNetEndpoint> &to);

    // Everything asked has answered or given up.
    bool settled() const { return settled_; }
    // The router gives a new port for every destination: no hole through it.
    bool per_destination() const { return stun_ && stun_->state() == cStunProbe::PerDestination; }
    const std::string &code() const { return code_; }
    const std::string &public_text() const { return publicText_; }  // "IP:PORT", or empty
    std::vector<std::string> lan_texts() const;
    // The waiting screen's lines changed since last asked (the STUN server's
    // answer counts at once, before the router's).
    bool take_changed();
    // What would let the other player in where no hole can be made.
    std::string what_would_help() const;
    // Keeps the relay's allocation, its permissions and channels: call it
    // often while a race goes through it too.
    void keep(uint32_t nowMs);
    // The race with the peer at that address goes through the relay.
    bool through_relay(const cNetEndpoint &peer) const;
    // The round trip between this game and the relay (0: not known).
    uint32_t relay_rtt_ms() const { return turn_ ? turn_->rtt_ms() : 0; }
    const std::string &relay_text() const { return relayText_; }  // the relayed "IP:PORT", or empty

private:
    void settle();
    void start_relay(uint32_t nowMs, bool allocate);

    cEnetLink &link_;
    cReachPlan plan_;
    uint16_t port_ = 0;
    std::unique_ptr<cStunProbe> stun_;
    std::unique_ptr<cPortMapper> mapper_;
    std::unique_ptr<cTurnClient> turn_;
    bool mapperSaid_ = false, stunSaid_ = false, settled_ = false, changed_ = true;
    bool turnSaid_ = false, nobodyLetInSaid_ = false;
    std::string relayText_;
    uint32_t lastPunch_ = 0, now_ = 0, startMs_ = 0;
    std::string code_, publicText_;
    cNetEndpoint outside_;
};

// The outside address a join code carries: the router's mapping where there
// is one (its port), else what the STUN server saw (NULL: it saw nothing).
cNetEndpoint reach_outside(const cPortMapping &mapping, const cNetEndpoint *stunSaw);

// The bytes of a hole punch: taken out before the network library sees them.
bool net_is_punch(const uint8_t *data, size_t size);
