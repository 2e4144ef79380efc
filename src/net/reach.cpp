#include "net/reach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kPunchEveryMs = 200;
// A joiner behind a router that refuses tries straight for this long before the relay.
constexpr uint32_t kRelayLastMs = 3000;
const char kPunch[] = "kiwi-derby: a hole for the other player";

// The home address to put in a code: a private one first.
uint32_t best_lan(const std::vector<uint32_t> &all) {
    for (uint32_t ip : all)
        if (!net_is_public(ip)) return ip;
    // 0 stands for no address; settle makes no code when the outside address is missing as well.
    return all.empty() ? 0 : all[0];
}

}  // namespace

bool net_is_punch(const uint8_t *data, size_t size) {
    // The literal's closing zero is neither sent nor compared, hence the - 1 here and in poll.
    return size == sizeof kPunch - 1 && std::memcmp(data, kPunch, size) == 0;
}

cNetReach::cNetReach(cEnetLink &link) : link_(link) {}

cNetReach::~cNetReach() {
    link_.on_datagram = nullptr;
    if (link_.relay == turn_.get()) link_.relay = nullptr;
    if (mapper_ && mapper_->result().mapped)
        std::fprintf(stderr, "kiwi-derby: taking the router's port mapping away\n");
}

void cNetReach::start(const cReachPlan &plan, uint32_t nowMs) {
    plan_ = plan;
    now_ = startMs_ = nowMs;
    port_ = link_.local_port();
    link_.on_datagram = [this](const cNetEndpoint &from, const uint8_t *data, size_t size) {
        if (net_is_punch(data, size)) return true;
        return stun_ && stun_->take(from, data, size, now_);
    };
    if (plan.stun.ip != 0) {
        stun_.reset(new cStunProbe([this](const cNetEndpoint &to, const uint8_t *data, size_t size) {
            link_.send_raw(to, data, size);
        }));
        stun_->start(plan.stun, nowMs);
    }
    if (plan.mapPort) {
        std::fprintf(stderr, "kiwi-derby: asking the router to open UDP port %u (UPnP, NAT-PMP)\n", unsigned(port_));
        mapper_.reset(new cPortMapper);
        mapper_->start(port_, plan.mapLease);
    }
    lastPunch_ = nowMs - kPunchEveryMs;
    poll(nowMs);
}

void cNetReach::punch_to(const std::vector<cNetEndpoint> &to) {
    plan_.punch = to;
    lastPunch_ = now_ - kPunchEveryMs;  // the first at once
}

void cNetReach::keep(uint32_t nowMs) {
    if (!turn_) return;
    if (turn_->state() == cTurnClient::Allocated) {
        // The relay lets in only the players this game was told of; a joiner
        // sends to the host through it.
        if (plan_.hosting)
            for (const cNetEndpoint &p : plan_.punch) turn_->permit(p.ip, nowMs);
        // A joiner's datagrams go the relay's way last: once the direct ones
        // have had their time and no link came of them. A host already at
        // the relay is reached straight from anywhere.
        else if (!link_.connected() && nowMs - startMs_ >= kRelayLastMs)
            for (const cNetEndpoint &p : plan_.relayTargets)
                if (p.ip != plan_.relay.ip) {
                    turn_->permit(p.ip, nowMs);
                    turn_->relay_through(p, nowMs);
                }
        if (plan_.hosting && plan_.punch.empty() && !nobodyLetInSaid_) {
            nobodyLetInSaid_ = true;
            std::fprintf(stderr,
                         "kiwi-derby: the relay lets in only a player this game knows: give it the joiner's "
                         "code or address (--peer)\n");
        }
    }
    turn_->poll(nowMs);
}

bool cNetReach::through_relay(const cNetEndpoint &peer) const {
    if (turn_ && turn_->relays_to(peer)) return true;
    // The other side's code named an address at the relay.
    return plan_.relay.ip != 0 && peer.ip == plan_.relay.ip;
}

void cNetReach::start_relay(uint32_t nowMs, bool allocate) {
    turn_.reset(new cTurnClient([this](const cNetEndpoint &to, const uint8_t *data, size_t size) {
        link_.send_raw(to, data, size);
    }));
    link_.relay = turn_.get();
    if (!allocate) {
        // Only how far away the relay is, for the screen, should the other side be behind it.
        turn_->ping(plan_.relay, nowMs);
        return;
    }
    std::fprintf(stderr, "kiwi-derby: asking the relay at %s for an address\n", net_endpoint_text(plan_.relay).c_str());
    turn_->start(plan_.relay, plan_.relayUser, plan_.relayPassword, nowMs);
}

void cNetReach::poll(uint32_t nowMs) {
    now_ = nowMs;
    if (!link_.connected() && !plan_.punch.empty() && nowMs - lastPunch_ >= kPunchEveryMs) {
        lastPunch_ = nowMs;
        for (const cNetEndpoint &to : plan_.punch)
            link_.send_raw(to, reinterpret_cast<const uint8_t *>(kPunch), sizeof kPunch - 1);
    }
    if (stun_) stun_->poll(nowMs);
    keep(nowMs);
    if (settled_) return;

    if (mapper_ && !mapperSaid_) {
        const cPortMapping m = mapper_->result();
        if (m.done) {
            mapperSaid_ = true;
            if (m.mapped) {
                const std::string lease = plan_.mapLease == kPortLeaseSeconds ? "an hour"
                                                                  : std::to_string(plan_.mapLease) + " seconds";
                std::fprintf(stderr, "kiwi-derby: the router opened UDP port %u by %s at %s (a lease of %s, renewed)\n",
                             unsigned(port_), m.how.c_str(),
                             m.outside.ip ? net_endpoint_text(m.outside).c_str() : "an outside address it did not say",
                             lease.c_str());
                if (m.watchMapped)
                    std::fprintf(stderr, "kiwi-derby: and TCP port %u for whoever watches the match from outside\n",
                                 unsigned(m.watchPort));
                else
                    std::fprintf(stderr, "kiwi-derby: the router did not open the TCP port for watchers: only "
                                 "watchers at home can watch\n");
                if (m.outside.ip && !net_is_public(m.outside.ip))
                    std::fprintf(stderr,
                                 "kiwi-derby: the router's outside address %s is not a public one (a carrier's NAT, "
                                 "or a router behind another): players outside may not reach it\n",
                                 net_ip_text(m.outside.ip).c_str());
            } else {
                std::fprintf(stderr, "kiwi-derby: no port mapping: %s\n", m.problem.c_str());
            }
        }
    }
    if (stun_ && !stunSaid_ && stun_->state() != cStunProbe::Asking) {
        stunSaid_ = true;
        changed_ = true;  // a router that lets no hole through is told at once
        if (stun_->state() == cStunProbe::NoAnswer)
            std::fprintf(stderr, "kiwi-derby: the STUN server %s did not answer\n", net_endpoint_text(plan_.stun).c_str());
        else
            std::fprintf(stderr, "kiwi-derby: the STUN server sees this game at %s\n",
                         net_endpoint_text(stun_->outside()).c_str());
        if (per_destination())
            std::fprintf(stderr,
                         "kiwi-derby: this machine's router gives a new port for every destination, so no hole "
                         "can be made through it: %s\n",
                         what_would_help().c_str());
    }
    if ((mapper_ && !mapperSaid_) || (stun_ && !stunSaid_)) return;
    // No outside address of its own that the other player can reach: a
    // host with a relay takes an address there, last of all the ways.
    const bool mapped = mapper_ && mapper_->result().mapped;
    const bool seen = stun_ && stun_->state() == cStunProbe::Known;
    // A joiner goes through the relay only when its own router is known to
    // refuse: its datagrams to the host then all go that way.
    bool refused = plan_.hosting ? !mapped && !seen : per_destination();
    // A host already at the relay is reached straight from anywhere.
    if (!plan_.hosting && std::all_of(plan_.relayTargets.begin(), plan_.relayTargets.end(),
                                      [this](const cNetEndpoint &t) { return t.ip == plan_.relay.ip; }))
        refused = false;
    if (plan_.relay.ip != 0 && !turn_) start_relay(nowMs, refused);
    if (turn_ && !turnSaid_ && turn_->state() != cTurnClient::Pinging && turn_->state() != cTurnClient::Pinged) {
        const cTurnClient::State t = turn_->state();
        if (t == cTurnClient::Allocating) return;
        turnSaid_ = true;
        if (t == cTurnClient::Allocated) {
            relayText_ = net_endpoint_text(turn_->relayed());
            std::fprintf(stderr, "kiwi-derby: the relay at %s relays this game at %s (round trip %u ms)\n",
                         net_endpoint_text(plan_.relay).c_str(), relayText_.c_str(), unsigned(turn_->rtt_ms()));
            keep(nowMs);
        } else {
            std::fprintf(stderr, "kiwi-derby: no relay: %s\n", turn_->problem().c_str());
        }
    }
    settle();
}

cNetEndpoint reach_outside(const cPortMapping &mapping, const cNetEndpoint *stunSaw) {
    cNetEndpoint outside = mapping.mapped ? mapping.outside : cNetEndpoint{};
    if (!stunSaw) return outside;
    if (outside.ip == 0) return *stunSaw;
    // A router behind a carrier's NAT says its own outside address; the
    // STUN server sees the one the internet knows.
    if (!net_is_public(outside.ip) && net_is_public(stunSaw->ip)) outside.ip = stunSaw->ip;
    return outside;
}

void cNetReach::settle() {
    settled_ = true;
    changed_ = true;
    // The router's mapping is the way in where there is one; else what the
    // STUN server saw (a hole, when the host sends first).
    const cPortMapping m = mapper_ ? mapper_->result() : cPortMapping();
    const bool seen = stun_ && stun_->state() == cStunProbe::Known;
    outside_ = reach_outside(m, seen ? &stun_->outside() : nullptr);
    if (outside_.ip != 0) publicText_ = net_endpoint_text(outside_);
    // The relay's address is the way in from outside when there is no other.
    if (turn_ && turn_->state() == cTurnClient::Allocated) {
        outside_ = turn_->relayed();
        publicText_.clear();
    } else if (!plan_.hosting && turn_ && per_destination()) {
        // A host at the relay lets in the addresses its player types: the
        // router's outside address is the right one, whatever port it gives.
        outside_ = stun_->outside();
    }
    cJoinCode c;
    c.outside = outside_.ip ? outside_ : cNetEndpoint{};
    c.localPort = port_;
    c.lanIp = best_lan(net_lan_addresses());
    if (c.outside.ip == 0 && c.lanIp == 0) return;
    code_ = join_code_make(c);
    if (!publicText_.empty()) std::fprintf(stderr, "kiwi-derby: public address %s\n", publicText_.c_str());
    for (const std::string &lan : lan_texts()) std::fprintf(stderr, "kiwi-derby: LAN address %s\n", lan.c_str());
    std::fprintf(stderr, "kiwi-derby: join code %s\n", code_.c_str());
}

std::vector<std::string> cNetReach::lan_texts() const {
    std::vector<std::string> out;
    // The machine's addresses are asked for on each call, so the texts follow a change of network.
    for (uint32_t ip : net_lan_addresses()) out.push_back(net_endpoint_text({ip, port_}));
    return out;
}

// Reads and clears in one step, so one settling is reported once.
bool cNetReach::take_changed() {
    const bool c = changed_;
    changed_ = false;
    return c;
}

std::string cNetReach::what_would_help() const {
    return plan_.hosting ? "forward UDP port " + std::to_string(port_) +
                               " on the router to this machine, or let the other player host"
                         : "let the other player host with a port forwarded or opened by the router, or host here "
                           "with UDP port " + std::to_string(port_) + " forwarded to this machine";
}
