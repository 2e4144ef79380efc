#pragma once
// The ways to race over the network: --host [PORT] waits for the other
// player, --join CODE|HOST[:PORT] goes to them; --stun, --port and --peer for
// the way through home routers; --public-address only asks the STUN server.
// Without any the game is local. The command line's table (options.cpp)
// reads them through these.
#include <cstdint>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/enet_link.h"
#include "net/join_code.h"

struct cNetOptions {
    enum Mode { Local, Host, Join, PublicAddress } mode = Local;
    std::string address;  // the host to join, as given (or the code)
    uint16_t port = kNetDefaultPort;  // hosting: ours; joining: the host's
    bool portGiven = false;           // --host PORT gave it
    bool joinCode = false;  // address was a join code, read into code
    cJoinCode code;
    uint16_t localPort = 0;  // --port: the joiner's own UDP port (0: any free one)
    std::string stun;        // --stun HOST[:PORT], empty for none
    std::string peer;        // --peer CODE|IP:PORT: the joiner to send to first
    bool mapPort = true;     // hosting: ask the home router to open the port
    bool stay = false;       // --stay given: what a host does anyway (after a farewell or a lost link it waits again)
    bool once = false;       // --once: hosting, end after the first match
    int delay = -1;          // --delay N: this input delay, fixed; -1: it follows the round trip
    // The relay when no way through the routers is left: --relay turn:HOST[:PORT]
    // and --relay-user, or the settings'; the password only from the
    // environment (KIWI_RELAY_PASSWORD) or the settings file, never from a
    // command line, which any user of the machine may read.
    std::string relay, relayUser, relayPassword;

    // Looked up before the game starts (resolve_net_options).
    std::vector<cNetEndpoint> targets;  // joining: every address that may reach the host
    std::vector<cNetEndpoint> punch;    // hosting: the joiner's, to send to first
    cNetEndpoint stunServer;            // ip 0: none
    cNetEndpoint relayServer;           // ip 0: none
    std::string relayName;              // the relay's host as named, for the screen
    uint32_t linkLimitMs = 0;           // --link-timeout: the silence an online race outlasts; 0: the setting's
};

// The words for text shaped like a join code (net/join_code.h) that is not
// one: it is never looked up as a host's name.
extern const char *const kCodeMistake;
// An IPv6 address written out, with or without its port.
bool net_is_ipv6_text(const std::string &where);

// --host with its port, or NULL for the usual one. False with the problem in error.
bool set_host(cNetOptions &options, const char *port, std::string &error);
// --join CODE|HOST[:PORT]. False with the problem in error.
bool set_join(cNetOptions &options, const char *where, std::string &error);
bool set_local_port(cNetOptions &options, const char *port, std::string &error);
bool set_stun(cNetOptions &options, const char *where, std::string &error);
bool set_peer(cNetOptions &options, const char *where, std::string &error);
// --relay turn:HOST[:PORT] and --relay-user USER.
bool set_relay(cNetOptions &options, const char *where, std::string &error);
bool set_relay_user(cNetOptions &options, const char *user, std::string &error);
bool set_public_address(cNetOptions &options, std::string &error);
bool set_no_port_mapping(cNetOptions &options, std::string &error);
bool set_stay(cNetOptions &options, std::string &error);
bool set_once(cNetOptions &options, std::string &error);
bool set_delay(cNetOptions &options, const char *ticks, std::string &error);
// --link-timeout SECONDS, 2 to 300.
bool set_link_timeout(cNetOptions &options, const char *seconds, std::string &error);
// What the options say together; false with the problem.
bool check_net_options(const cNetOptions &options, std::string &error);

// Looks up the names the options give; the status to leave with when one
// cannot be used (see net_targets), else 0.
int resolve_net_options(cNetOptions &options, std::string &error);

// The settings' network defaults where the command line gave none: the port
// to host on and the STUN server. The status as resolve_net_options gives it.
int apply_net_settings(cNetOptions &options, int port, const std::string &stun, std::string &error);

// The relay from the settings where the command line named none, its user
// likewise, the password from the environment's KIWI_RELAY_PASSWORD or else
// the settings file; the relay's host looked up. The status as
// resolve_net_options gives it: a relay without a user or a password is 2.
int apply_relay_settings(cNetOptions &options, const std::string &relay, const std::string &user,
                         const std::string &password, std::string &error);

// Every address that may reach the game a code or HOST[:PORT] names, the
// likeliest first; the host's name looked up. Status 0, or 2 for an IPv6
// host (the network library carries IPv4 only), 1 for a name not found,
// with the message in error.
int net_targets(const std::string &where, uint16_t defaultPort, std::vector<cNetEndpoint> &targets,
                std::string &error);
