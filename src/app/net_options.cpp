#include "app/net_options.h"

namespace {

bool parse_port(const std::string &text, uint16_t &port) {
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

bool one_at_a_time(const cNetOptions &o, std::string &error) {
    if (o.mode == cNetOptions::Local) return true;
    error = "--host and --join go one at a time";
    return false;
}

}  // namespace

bool set_host(cNetOptions &o, const char *port, std::string &error) {
    if (!one_at_a_time(o, error)) return false;
    o.mode = cNetOptions::Host;
    if (port && !parse_port(port, o.port)) {
        error = std::string("--host: \"") + port + "\" is not a port number (1 to 65535)";
        return false;
    }
    return true;
}

bool set_join(cNetOptions &o, const char *whereText, std::string &error) {
    if (!one_at_a_time(o, error)) return false;
    o.mode = cNetOptions::Join;
    const std::string where = whereText;
    const size_t colon = where.rfind(':');
    o.address = where.substr(0, colon);
    if (colon != std::string::npos && !parse_port(where.substr(colon + 1), o.port)) {
        error = "--join: \"" + where.substr(colon + 1) + "\" is not a port number (1 to 65535)";
        return false;
    }
    if (o.address.empty()) {
        error = "--join: no host name in \"" + where + "\"";
        return false;
    }
    return true;
}
