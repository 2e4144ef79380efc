#pragma once
// --watch CODE|HOST[:PORT]: a network match watched live, a second or so behind the
// players, from the kept race the host streams: the game's own frame and
// sounds; one that falls behind plays four ticks a frame until it has caught up.
#include <cstdint>
#include <string>

#include <vector>

#include "app/main_loop.h"
#include "net/watch.h"

// A join code (the host's home address first, then the one the internet
// sees, each at the game's port number) or HOST[:PORT] into the places to try.
// False with the problem.
bool parse_watch_address(const std::string &where, std::vector<cWatchLink::cPlace> &places, std::string &problem);

// Watches until the match ends (then its final score) or ESC. Gives the exit status.
int watch_loop(cGame &game, const std::vector<cWatchLink::cPlace> &places);
