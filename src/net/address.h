#pragma once
// Where the other game is: IPv4 addresses and ports as the network library
// carries them (it has no IPv6), read from what a player types.
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 address (a.b.c.d as a<<24 | b<<16 | c<<8 | d) and a UDP port.
struct cNetEndpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const cNetEndpoint &o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const cNetEndpoint &o) const { return !(*this == o); }
};

std::string net_ip_text(uint32_t ip);
std::string net_endpoint_text(const cNetEndpoint &e);  // "a.b.c.d:port"

// A port from its digits, 1 to 65535.
bool net_parse_port(const std::string &text, uint16_t &port);

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT" split into host and port (port
// left as it was when none is given). ipv6 says the host is an IPv6 literal.
// False with the problem in error.
bool net_split_host_port(const std::string &text, std::string &host, uint16_t &port, bool &ipv6,
                         std::string &error);

// The numeric dotted form only: true with the address.
bool net_parse_ipv4(const std::string &text, uint32_t &ip);

enum class cNetFound { Yes, No, OnlyIPv6 };
// A name or a dotted address to its first IPv4 address.
cNetFound net_find_host(const std::string &name, uint32_t &ip);

// The message for a host the network library cannot carry.
std::string net_ipv6_message(const std::string &host);

// Addresses that the internet does not route to: private, shared (a
// carrier's NAT), loopback, link-local, documentation, reserved.
bool net_is_public(uint32_t ip);

// This machine's IPv4 addresses on its up interfaces, loopback left out.
std::vector<uint32_t> net_lan_addresses();
