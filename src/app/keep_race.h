#pragma once
// Every session keeps its race in the player's replay folder.
#include <cstdint>

#include "app/net_options.h"
#include "game/match.h"
#include "replay/recorder.h"

struct cSeats {
    uint8_t seats[2];
    uint8_t level;  // the computer's level and 1 (EASY is 1), 0 when it does not ride
};

// Who steers which horse at one machine: the computer's horse, the keys the
// other, and how well the computer rides.
cSeats match_seats(const cMatch &match);

// Starts keeping this session's race (at one machine, hosting or joining), or
// says on stderr why it is not kept; the game plays on either way. firstTo:
// the match's length as the session starts (a joiner's: the host's, once
// it greets, from the tick after).
void start_keeping(cReplayRecorder &recorder, const cNetOptions &net, unsigned seed, uint64_t assetHash,
                   int firstTo = 0);

// Writes the end of the race out, and says on stderr when that failed.
void stop_keeping(cReplayRecorder &recorder);
