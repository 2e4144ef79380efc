#include "app/net_options.h"

#include <cstring>

#include "net/enet_link.h"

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

}  // namespace

bool parse_net_options(int argc, char **argv, cNetOptions &o, std::string &error) {
    o = cNetOptions();
    o.port = kNetDefaultPort;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if ((arg == "--host" || arg == "--join") && o.mode != cNetOptions::Local) {
            error = "--host and --join go one at a time";
            return false;
        }
        if (arg == "--host") {
            o.mode = cNetOptions::Host;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                if (!parse_port(argv[++i], o.port)) {
                    error = std::string("--host: \"") + argv[i] + "\" is not a port number (1 to 65535)";
                    return false;
                }
            }
        } else if (arg == "--join") {
            if (i + 1 >= argc) {
                error = "--join needs the host to join: --join HOST[:PORT]";
                return false;
            }
            o.mode = cNetOptions::Join;
            const std::string where = argv[++i];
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
        }
        // Anything else is left alone, as the game has always done.
    }
    return true;
}
