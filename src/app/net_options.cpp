/*
 * Turns the text of the network options into a checked cNetOptions. Each setter checks one option
 * by itself and stores it, or returns false with a message in error; check_net_options then judges
 * the options together, since they may come in any order. Names are looked up only later, in
 * resolve_net_options and the two apply functions, which hand theirs to net_targets and return an
 * exit status, 0 for success. A value from the command line is kept over the one from the
 * settings.
 */
#include "app/net_options.h"

#include "platform/settings.h"

#include <cstdlib>

#include "net/stun.h"
#include "net/turn.h"

namespace {

// A mode still at Local means that none of the three was given yet, so the setters must call this
// before they write o.mode. The same option given twice is refused too.
bool one_at_a_time(const cNetOptions &o, std::string &error) {
    if (o.mode == cNetOptions::Local) return true;
    error = "--host, --join and --public-address go one at a time";
    return false;
}

// A code, or HOST[:PORT] with a host that is not an IPv6 literal.
bool check_where(const char *option, const std::string &where, std::string &error) {
    // Only the verdict counts: the code, host and port read here are dropped. The setters keep the
    // text, and net_targets reads it again with the default port that fits its use.
    cJoinCode code;
    if (join_code_read(where, code)) return true;
    if (join_code_shaped(where)) {
        error = std::string(option) + ": \"" + where + "\": " + kCodeMistake;
        return false;
    }
    std::string host;
    uint16_t port = 0;
    bool ipv6 = false;
    if (!net_split_host_port(where, host, port, ipv6, error)) {
        error = std::string(option) + ": " + error;
        return false;
    }
    if (ipv6) {
        error = std::string(option) + ": " + net_ipv6_message(host);
        return false;
    }
    return true;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be local to its source file.
const char *const kCodeMistake = "that code has a mistake in it";

// Text that cannot be split gives false, just as an IPv4 host does, and the split's message is
// dropped.
bool net_is_ipv6_text(const std::string &where) {
    std::string host, error;
    uint16_t port = 0;
    bool ipv6 = false;
    return !join_code_shaped(where) && net_split_host_port(where, host, port, ipv6, error) && ipv6;
}

bool set_host(cNetOptions &o, const char *port, std::string &error) {
    if (!one_at_a_time(o, error)) return false;
    o.mode = cNetOptions::Host;
    if (port && !net_parse_port(port, o.port)) {
        error = std::string("--host: \"") + port + "\" is not a port number (1 to 65535)";
        return false;
    }
    // Lets apply_net_settings tell a port typed here from the default one, which the settings may
    // replace even if the numbers are equal.
    o.portGiven = port != nullptr;
    return true;
}

// A code is kept whole in address, so net_targets can read it again. Otherwise address gets the
// host alone and port its port: "kiwi.example:5000" becomes "kiwi.example" and 5000, and
// resolve_net_options passes that 5000 on as the default port.
bool set_join(cNetOptions &o, const char *whereText, std::string &error) {
    if (!one_at_a_time(o, error)) return false;
    o.mode = cNetOptions::Join;
    const std::string where = whereText;
    if (join_code_read(where, o.code)) {
        o.joinCode = true;
        o.address = where;
        return true;
    }
    // Looked up as a name it would fail, after seconds.
    if (join_code_shaped(where)) {
        error = "--join: \"" + where + "\": " + kCodeMistake;
        return false;
    }
    bool ipv6 = false;
    if (!net_split_host_port(where, o.address, o.port, ipv6, error)) {
        error = "--join: " + error;
        return false;
    }
    if (ipv6) {
        error = "--join: " + net_ipv6_message(o.address);
        return false;
    }
    return true;
}

// The accepted range leaves out 0, because a localPort of 0 means that the option was not given;
// check_net_options relies on that.
bool set_local_port(cNetOptions &o, const char *port, std::string &error) {
    if (!net_parse_port(port, o.localPort)) {
        error = std::string("--port: \"") + port + "\" is not a port number (1 to 65535)";
        return false;
    }
    return true;
}

bool set_stun(cNetOptions &o, const char *where, std::string &error) {
    if (!check_where("--stun", where, error)) return false;
    o.stun = where;
    return true;
}

bool set_peer(cNetOptions &o, const char *where, std::string &error) {
    if (!check_where("--peer", where, error)) return false;
    o.peer = where;
    return true;
}

bool set_relay(cNetOptions &o, const char *where, std::string &error) {
    const std::string w = where;
    // compare takes no more than the text holds, so a text shorter than the prefix just differs. A
    // size of 5 is the bare prefix with no host behind it.
    if (w.compare(0, 5, "turn:") != 0 || w.size() == 5) {
        error = "--relay: \"" + w + "\" is not turn:HOST[:PORT]";
        return false;
    }
    if (!check_where("--relay", w.substr(5), error)) return false;
    // Stored with its "turn:", which apply_relay_settings cuts off again.
    o.relay = w;
    return true;
}

bool set_relay_user(cNetOptions &o, const char *user, std::string &error) {
    const std::string u = user;
    bool ok = !u.empty() && u.size() <= 128;
    // Control characters and the space sort at or below ' ', and 127 is the delete character.
    for (char c : u) ok = ok && c > ' ' && c != 127;
    if (!ok) {
        error = "--relay-user: a user is 1 to 128 letters, digits or signs, no spaces";
        return false;
    }
    o.relayUser = u;
    return true;
}

bool set_public_address(cNetOptions &o, std::string &error) {
    if (!one_at_a_time(o, error)) return false;
    o.mode = cNetOptions::PublicAddress;
    return true;
}

// Cannot fail here: --stay may stand before --host on the command line, so check_net_options
// decides whether it fits.
bool set_stay(cNetOptions &o, std::string &) {
    o.stay = true;
    return true;
}

bool set_once(cNetOptions &o, std::string &) {
    o.once = true;
    return true;
}

bool set_no_port_mapping(cNetOptions &o, std::string &) {
    o.mapPort = false;
    return true;
}

bool set_delay(cNetOptions &o, const char *ticks, std::string &error) {
    const std::string t = ticks;
    // The order matters, as std::stoi throws on text without a number: it is reached only with one
    // or two digits. "07" gives 7, "007" is too long, and "-1" fails on its sign, so nobody can
    // type the value that stands for a delay following the round trip.
    if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(t) > kNetMaxDelay) {
        error = "--delay: \"" + t + "\" is not a number of ticks from 0 to " + std::to_string(kNetMaxDelay);
        return false;
    }
    o.delay = std::stoi(t);
    return true;
}

bool set_link_timeout(cNetOptions &o, const char *text, std::string &error) {
    unsigned long seconds = 0;
    size_t digits = 0;
    // A character that is no digit, or a fifth digit, puts seconds back to 0, which is below the
    // minimum and so refused like empty text. Four digits reach 9999 at most, so the sum cannot
    // overflow. "30" runs through 3 to 30 and is stored as 30000 ms.
    for (const char *c = text; *c; c++, digits++) {
        if (*c < '0' || *c > '9' || digits >= 4) {
            seconds = 0;
            break;
        }
        seconds = seconds * 10 + unsigned(*c - '0');
    }
    if (seconds < unsigned(kLinkTimeoutMin) || seconds > unsigned(kLinkTimeoutMax)) {
        error = std::string("--link-timeout: \"") + text + "\" is not a number of seconds from " +
                std::to_string(kLinkTimeoutMin) + " to " + std::to_string(kLinkTimeoutMax);
        return false;
    }
    o.linkLimitMs = uint32_t(seconds * 1000);
    return true;
}

// The first clash found is the one told. Empty strings, a local port of 0 and a delay of -1 count
// as not given.
bool check_net_options(const cNetOptions &o, std::string &error) {
    if (!o.peer.empty() && o.mode != cNetOptions::Host) {
        error = "--peer goes with --host: the joiner the host sends to first";
        return false;
    }
    if (o.mode == cNetOptions::PublicAddress && o.localPort == 0) {
        error = "--public-address needs --port P: the local UDP port to ask about";
        return false;
    }
    if ((o.stay || o.once) && o.mode != cNetOptions::Host) {
        error = o.stay ? "--stay goes with --host" : "--once goes with --host";
        return false;
    }
    if (o.stay && o.once) {
        error = "--stay and --once say the opposite: a host stays unless --once is given";
        return false;
    }
    if (o.mode == cNetOptions::Host && o.localPort != 0) {
        error = "--port is for --join and --public-address; --host takes its port itself";
        return false;
    }
    // The delay is compared with 0 because --delay 0 is a real choice.
    if (o.mode == cNetOptions::Local && (o.localPort != 0 || !o.stun.empty() || o.delay >= 0)) {
        error = "--port, --stun and --delay go with --host, --join or --public-address";
        return false;
    }
    if ((o.mode == cNetOptions::Local || o.mode == cNetOptions::PublicAddress) &&
        (!o.relay.empty() || !o.relayUser.empty())) {
        error = "--relay and --relay-user go with --host or --join";
        return false;
    }
    return true;
}

int apply_net_settings(cNetOptions &o, int port, const std::string &stun, std::string &error) {
    // The range is tested before the cast, which would turn 70000 into 4464. A port outside it is
    // passed over without a message, and the default stays.
    if (o.mode == cNetOptions::Host && !o.portGiven && port >= 1 && port <= 65535) o.port = uint16_t(port);
    // A server named on the command line is looked up by resolve_net_options instead.
    if (!o.stun.empty() || stun.empty() || o.mode == cNetOptions::PublicAddress) return 0;
    o.stun = stun;
    std::vector<cNetEndpoint> server;
    const int status = net_targets(stun, kStunDefaultPort, server, error);
    if (status != 0) {
        error = "the settings' STUN server: " + error;
        return status;
    }
    o.stunServer = server[0];
    return 0;
}

int apply_relay_settings(cNetOptions &o, const std::string &relay, const std::string &user,
                         const std::string &password, std::string &error) {
    if (o.mode != cNetOptions::Host && o.mode != cNetOptions::Join) return 0;
    // Relay and user fall back separately, so a relay from the command line can go with the user
    // from the settings.
    if (o.relay.empty()) o.relay = relay;
    if (o.relay.empty()) return 0;
    if (o.relayUser.empty()) o.relayUser = user;
    const char *env = std::getenv("KIWI_RELAY_PASSWORD");
    // An environment variable that is set but empty counts as not set.
    o.relayPassword = env && env[0] ? env : password;
    // User and password are checked before the lookup, so a missing one is told without waiting
    // for the network.
    if (o.relayUser.empty()) {
        error = "the relay " + o.relay + " needs its user: --relay-user USER, or relay_user in the settings";
        return 2;
    }
    if (o.relayPassword.empty()) {
        error = "the relay " + o.relay +
                " needs its password: KIWI_RELAY_PASSWORD in the environment, or relay_password in the settings "
                "file (readable by this user alone)";
        return 2;
    }
    std::string host;
    uint16_t port = kTurnDefaultPort;
    bool ipv6 = false;
    // This split serves only to get the host's name for the screen; net_targets works out the port
    // and the IPv6 case again for itself.
    if (!net_split_host_port(o.relay.substr(5), host, port, ipv6, error)) {
        error = "the relay: " + error;
        return 2;
    }
    std::vector<cNetEndpoint> server;
    const int status = net_targets(o.relay.substr(5), kTurnDefaultPort, server, error);
    if (status != 0) {
        error = "the relay: " + error;
        return status;
    }
    o.relayServer = server[0];
    o.relayName = host;
    return 0;
}

// Targets is emptied first and filled only on success. A code that holds neither address gives
// status 0 with an empty list, which resolve_net_options turns into status 2 for a join.
int net_targets(const std::string &where, uint16_t defaultPort, std::vector<cNetEndpoint> &targets,
                std::string &error) {
    targets.clear();
    cJoinCode code;
    if (join_code_read(where, code)) {
        if (code.outside.ip != 0) targets.push_back(code.outside);
        const cNetEndpoint home{code.lanIp, code.localPort};
        // The home address comes second, and is left out when it equals the outside one, so the
        // same endpoint is not tried twice.
        if (code.lanIp != 0 && home != code.outside) targets.push_back(home);
        return 0;
    }
    if (join_code_shaped(where)) {
        error = kCodeMistake;
        return 2;
    }
    std::string host;
    uint16_t port = defaultPort;
    bool ipv6 = false;
    if (!net_split_host_port(where, host, port, ipv6, error)) return 2;
    uint32_t ip = 0;
    // An address written as IPv6 skips the lookup and ends in the same message as a name that has
    // only IPv6 addresses.
    const cNetFound found = ipv6 ? cNetFound::OnlyIPv6 : net_find_host(host, ip);
    if (found == cNetFound::OnlyIPv6) {
        error = net_ipv6_message(host);
        return 2;
    }
    if (found == cNetFound::No) {
        error = "cannot find the host \"" + host + "\"";
        return 1;
    }
    targets.push_back({ip, port});
    return 0;
}

// Stops at the first name that fails, with the option put before the message for --peer and
// --stun.
int resolve_net_options(cNetOptions &o, std::string &error) {
    int status = 0;
    if (o.mode == cNetOptions::Join) {
        status = net_targets(o.address, o.port, o.targets, error);
        if (status == 0 && o.targets.empty()) {
            error = "the join code \"" + o.address + "\" holds no address";
            status = 2;
        }
        if (status) return status;
    }
    // The default here is the usual game port, not o.port, which is the host's own when hosting.
    if (!o.peer.empty() && (status = net_targets(o.peer, kNetDefaultPort, o.punch, error)) != 0) {
        error = "--peer: " + error;
        return status;
    }
    if (!o.stun.empty()) {
        std::vector<cNetEndpoint> stun;
        if ((status = net_targets(o.stun, kStunDefaultPort, stun, error)) != 0) {
            error = "--stun: " + error;
            return status;
        }
        o.stunServer = stun[0];
    }
    return 0;
}
