#pragma once
#include "app/main_loop.h"
#include "app/net_options.h"

// A race over the network: waits for (or reaches) the other player, then runs
// the ticks through the rollback session, drawing with the same frame code as
// the local game. ESC on either side ends both. Gives the exit status.
int net_loop(cGame &game, const cNetOptions &options);
