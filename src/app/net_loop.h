#pragma once
#include "app/main_loop.h"
#include "app/net_options.h"

#include <string>

// A race over the network: waits for (or reaches) the other player, then runs
// the ticks through the rollback session, drawing with the same frame code as
// the local game. ESC on either side ends both. Gives the exit status.
// The status when the link to the other player was lost (nothing came
// through for the link limit): 0 is a farewell or this player's quit, 1 a
// refusal, a busy host, a fault or the games out of step, 2 a bad command line.
constexpr int kNetLostStatus = 3;
// Started from the title (quit given): BACKSPACE on the waiting screen goes
// back, troubles are told on the screen, and quit says whether ESC ended it.
int net_loop(cGame &game, const cNetOptions &options, bool *quit = nullptr);

// Where a joining game keeps its match's return secret (net/return_file.h):
// $XDG_RUNTIME_DIR/kiwi-derby, gone at logout, else "returns" in the game's
// data folder; "" without a home.
std::string return_folder();
