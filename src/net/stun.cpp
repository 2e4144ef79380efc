#include "net/stun.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stun/stunagent.h>
#include <stun/usages/bind.h>
#include <sys/socket.h>

#include <cstdio>

namespace {

// A request goes again every 250 ms, twelve times: three seconds a server.
constexpr uint32_t kAgainMs = 250;
constexpr int kTries = 12;
// The second address a server of two addresses names (RFC 5780).
constexpr int kOtherAddress = 0x802C;

bool endpoint_of(const sockaddr_storage &s, cNetEndpoint &e) {
    if (s.ss_family != AF_INET) return false;
    const sockaddr_in &in = reinterpret_cast<const sockaddr_in &>(s);
    e.ip = ntohl(in.sin_addr.s_addr);
    e.port = ntohs(in.sin_port);
    return true;
}

// libnice is opened at the first STUN request, not linked: it brings some
// sixty libraries (GLib, GnuTLS, a UPnP stack) whose loading would make every
// start of the game three times slower, also for players who never go online.
struct cNiceStun {
    decltype(&stun_agent_init) agent_init = nullptr;
    decltype(&stun_agent_validate) agent_validate = nullptr;
    decltype(&stun_usage_bind_create) bind_create = nullptr;
    decltype(&stun_usage_bind_process) bind_process = nullptr;
    decltype(&stun_message_find_addr) find_addr = nullptr;
    bool loaded = false;
};

template <typename F>
bool take_symbol(void *library, const char *name, F &to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

const cNiceStun &nice_stun() {
    static const cNiceStun loaded = [] {
        cNiceStun n;
        void *library = dlopen(KIWI_NICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        n.loaded = library && take_symbol(library, "stun_agent_init", n.agent_init) &&
                   take_symbol(library, "stun_agent_validate", n.agent_validate) &&
                   take_symbol(library, "stun_usage_bind_create", n.bind_create) &&
                   take_symbol(library, "stun_usage_bind_process", n.bind_process) &&
                   take_symbol(library, "stun_message_find_addr", n.find_addr);
        if (!n.loaded)
            std::fprintf(stderr, "kiwi-derby: cannot open %s for STUN (%s): no STUN server can be asked\n",
                         KIWI_NICE_LIBRARY, library ? "it lacks the STUN calls" : dlerror());
        return n;
    }();
    return loaded;
}

}  // namespace

bool stun_library_available() { return nice_stun().loaded; }

struct cStunProbe::Agent {
    StunAgent agent;
};

cStunProbe::cStunProbe(Send send) : agent_(new Agent), send_(std::move(send)) {
    if (!nice_stun().loaded) return;
    nice_stun().agent_init(&agent_->agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389, StunAgentUsageFlags(0));
}

cStunProbe::~cStunProbe() = default;

void cStunProbe::start(const cNetEndpoint &server, uint32_t nowMs) {
    server_ = server;
    // Without the STUN library no question can be asked: nobody answers.
    state_ = nice_stun().loaded ? Asking : NoAnswer;
    if (state_ == NoAnswer) return;
    askingOther_ = false;
    checked_ = false;
    ask(server_, nowMs);
}

void cStunProbe::ask(const cNetEndpoint &to, uint32_t nowMs) {
    StunMessage request;
    uint8_t buffer[STUN_MAX_MESSAGE_SIZE];
    const size_t size = nice_stun().bind_create(&agent_->agent, &request, buffer, sizeof buffer);
    if (size > 0) send_(to, buffer, size);
    lastAsk_ = nowMs;
}

void cStunProbe::poll(uint32_t nowMs) {
    if (state_ != Asking || nowMs - lastAsk_ < kAgainMs) return;
    if (++tries_ >= kTries) {
        // The first server silent: no answer. The other silent: what the first said stands.
        state_ = askingOther_ ? Known : NoAnswer;
        return;
    }
    ask(askingOther_ ? other_ : server_, nowMs);
}

bool cStunProbe::take(const cNetEndpoint &from, const uint8_t *data, size_t size, uint32_t nowMs) {
    // A STUN message: two zero bits first, then the magic cookie.
    if (size < 20 || (data[0] & 0xc0) != 0 || data[4] != 0x21 || data[5] != 0x12 || data[6] != 0xa4 ||
        data[7] != 0x42)
        return false;
    // Only the server asked may answer: an answer from elsewhere would use up
    // the request it names.
    if (state_ != Asking || from != (askingOther_ ? other_ : server_)) return true;
    StunMessage answer;
    if (nice_stun().agent_validate(&agent_->agent, &answer, data, size, nullptr, nullptr) != STUN_VALIDATION_SUCCESS)
        return true;
    sockaddr_storage mapped, alternate;
    socklen_t mappedSize = sizeof mapped, alternateSize = sizeof alternate;
    if (nice_stun().bind_process(&answer, reinterpret_cast<sockaddr *>(&mapped), &mappedSize,
                                reinterpret_cast<sockaddr *>(&alternate), &alternateSize) !=
        STUN_USAGE_BIND_RETURN_SUCCESS)
        return true;
    cNetEndpoint seen;
    if (!endpoint_of(mapped, seen)) return true;
    if (!askingOther_) {
        outside_ = seen;
        sockaddr_storage other;
        socklen_t otherSize = sizeof other;
        if (nice_stun().find_addr(&answer, StunAttribute(kOtherAddress), &other, &otherSize) ==
                STUN_MESSAGE_RETURN_SUCCESS &&
            endpoint_of(other, other_) && other_ != server_ && other_.ip != 0) {
            askingOther_ = true;
            tries_ = 0;
            ask(other_, nowMs);
        } else {
            state_ = Known;
        }
        return true;
    }
    checked_ = true;
    state_ = seen == outside_ ? Known : PerDestination;
    return true;
}
