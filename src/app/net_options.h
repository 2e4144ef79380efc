#pragma once
// The two ways to race over the network: --host [PORT] waits for the other
// player, --join HOST[:PORT] goes to them. Without either the game is local.
// The command line's table (options.cpp) reads them through these.
#include <cstdint>
#include <string>

#include "net/enet_link.h"

struct cNetOptions {
    enum Mode { Local, Host, Join } mode = Local;
    std::string address;  // the host to join
    uint16_t port = kNetDefaultPort;
};

// --host with its port, or NULL for the usual one. False with the problem in error.
bool set_host(cNetOptions &options, const char *port, std::string &error);
// --join HOST[:PORT]. False with the problem in error.
bool set_join(cNetOptions &options, const char *where, std::string &error);
