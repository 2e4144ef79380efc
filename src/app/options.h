#pragma once
// The command line. Every option is one row of a table (options.cpp), which
// also gives the usage text, so a new option is one new row and its field.
#include <cstdio>

#include "app/net_options.h"

struct cOptions {
    bool window = false;     // play in a window instead of full screen
    int computerHorse = -1;  // the horse the computer steers after ENTER: 0 blue, 1 red, -1 none
    int computerLevel = -1;  // its level for this launch (kLevelEasy ..); -1: the one last chosen
    cNetOptions net;         // a race over the network, or none
    const char *replay = nullptr;  // a kept race to play back instead of a game
    const char *watch = nullptr;   // a network match to watch, HOST[:PORT]
    bool syncTest = false;   // every tick also run again after a rollback, the hashes compared
};

// What main does once the command line is read.
constexpr int kPlay = -1;

// Reads argv into options. Gives kPlay when the game is to start, otherwise
// the status to leave with: 0 after --help or --version (printed on out), 2
// after a bad command line (the problem and the usage on err).
int parse_options(int argc, char **argv, cOptions &options, std::FILE *out, std::FILE *err);

// The usage text, one line an option.
void print_usage(std::FILE *to);
