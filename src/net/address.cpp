/*
 * Turns IPv4 addresses and ports into text and back, looks up hosts, and lists this machine's own
 * addresses. An address is held as one number in host byte order, its first part in the top byte,
 * so each one taken from the system goes through ntohl. IPv6 is recognised only so that it can be
 * reported.
 */
#include "net/address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

std::string net_ip_text(uint32_t ip) {
    char s[16];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", unsigned(ip >> 24), unsigned(ip >> 16 & 255), unsigned(ip >> 8 & 255),
                  unsigned(ip & 255));
    return s;
}

std::string net_endpoint_text(const cNetEndpoint &e) { return net_ip_text(e.ip) + ":" + std::to_string(e.port); }

bool net_parse_port(const std::string &text, uint16_t &port) {
    // Five digits at most keep v within 99999, so the sum cannot overflow; port is written only on
    // success.
    if (text.empty() || text.size() > 5) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = uint16_t(v);
    return true;
}

// When the text names no port, port keeps the caller's value, so a default can be set beforehand.
// On failure host and ipv6 may already have changed.
bool net_split_host_port(const std::string &text, std::string &host, uint16_t &port, bool &ipv6,
                         std::string &error) {
    ipv6 = false;
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "\"" + text + "\" has no closing ]";
            return false;
        }
        // For "[a:b]:80", close is 4: the host is the 3 characters from 1, the port starts at 6.
        host = text.substr(1, close - 1);
        ipv6 = true;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                error = "\"" + text + "\": after ] only :PORT may follow";
                return false;
            }
            portText = text.substr(close + 2);
            hasPort = true;
        }
    } else {
        // With no colon both are npos, so the text is all host; "host:" counts as having a port
        // and is refused as empty.
        const size_t first = text.find(':'), last = text.rfind(':');
        if (first != last) {
            // Two colons or more: an IPv6 address written bare.
            host = text;
            ipv6 = true;
        } else {
            host = text.substr(0, first);
            if (first != std::string::npos) {
                portText = text.substr(first + 1);
                hasPort = true;
            }
        }
    }
    if (host.empty()) {
        error = "no host name in \"" + text + "\"";
        return false;
    }
    if (hasPort && !net_parse_port(portText, port)) {
        error = "\"" + portText + "\" is not a port number (1 to 65535)";
        return false;
    }
    return true;
}

bool net_parse_ipv4(const std::string &text, uint32_t &ip) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    ip = ntohl(a.s_addr);
    return true;
}

cNetFound net_find_host(const std::string &name, uint32_t &ip) {
    // A numeric address needs no lookup; a name may block in getaddrinfo until the resolver
    // answers.
    if (net_parse_ipv4(name, ip)) return cNetFound::Yes;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the same address from coming back once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return cNetFound::No;
    cNetFound result = cNetFound::No;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            ip = ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
            result = cNetFound::Yes;
            break;
        }
        // The search goes on, since an IPv4 address may still follow and wins.
        if (a->ai_family == AF_INET6) result = cNetFound::OnlyIPv6;
    }
    freeaddrinfo(found);
    return result;
}

std::string net_ipv6_message(const std::string &host) {
    return "\"" + host +
           "\" is an IPv6 address (or has only IPv6 addresses): the network game goes over IPv4 only; give the "
           "other machine's IPv4 address or its join code";
}

bool net_is_public(uint32_t ip) {
    struct Range {
        uint32_t base;
        int bits;
    };
    static const Range kNotRouted[] = {
        {0x00000000, 8},  {0x0a000000, 8},  {0x64400000, 10}, {0x7f000000, 8},  {0xa9fe0000, 16},
        {0xac100000, 12}, {0xc0000000, 24}, {0xc0000200, 24}, {0xc0a80000, 16}, {0xc6120000, 15},
        {0xc6336400, 24}, {0xcb007100, 24}, {0xe0000000, 3},
    };
    // Only the first bits of the two must agree. With base 0xac100000 and 12 bits, 0xac1fffff
    // leaves 0 after the shift by 20 and is inside; 0xac200000 leaves 3 and is outside. An entry
    // of 0 bits would shift by 32, which is undefined.
    for (const Range &r : kNotRouted)
        if ((ip ^ r.base) >> (32 - r.bits) == 0) return false;
    return true;
}

std::vector<uint32_t> net_lan_addresses() {
    std::vector<uint32_t> out;
    ifaddrs *list = nullptr;
    // A failed query looks the same to the caller as a machine with no address.
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test comes first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        out.push_back(ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return out;
}
