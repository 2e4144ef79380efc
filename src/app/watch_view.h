#pragma once
// --watch HOST[:PORT]: a network match watched live, a second or so behind the
// players, from the kept race the host streams: the game's own frame and
// sounds; one that falls behind plays four ticks a frame until it has caught up.
#include <cstdint>
#include <string>

#include "app/main_loop.h"

// HOST[:PORT] into its two parts. False with the problem.
bool parse_watch_address(const std::string &where, std::string &host, uint16_t &port, std::string &problem);

// Watches until the match ends (then its final score) or ESC. Gives the exit status.
int watch_loop(cGame &game, const std::string &host, uint16_t port);
