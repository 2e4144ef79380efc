#pragma once
// The two ways to race over the network: --host [PORT] waits for the other
// player, --join HOST[:PORT] goes to them. Without either the game is local.
#include <cstdint>
#include <string>

struct cNetOptions {
    enum Mode { Local, Host, Join } mode = Local;
    std::string address;  // the host to join
    uint16_t port = 0;
};

// False with the problem in error (a usage line the caller prints). Other
// arguments are ignored.
bool parse_net_options(int argc, char **argv, cNetOptions &options, std::string &error);
