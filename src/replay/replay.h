#pragma once
// Recorded key scripts played through the race headless, and the per-tick
// record of the race's fields they are checked against. Shared by tools/replay
// (which writes the records) and the replay test (which compares them).
#include <allegro.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "game/cHorseKiwiCol.h"

// The race keys held on one tick.
struct ReplayKeys {
    bool w, s, up, down, enter;
};

// A seed for the game's random sequence, then the keys of every tick in order.
//
// Text form: '#' starts a comment line; the first other line is "seed N"; every
// line after it is "COUNT MARKS": COUNT ticks with the keys MARKS held. MARKS
// is five characters for W, S, Up, Down and Enter in that order, each the letter
// W S U D E when the key is down or '-' when it is up. Example:
//     seed 1
//     120 -----
//     40  W--D-
struct ReplayScript {
    unsigned seed;
    std::vector<ReplayKeys> ticks;
};

// Both return false and fill `error` with "NAME:LINE: what is wrong" on bad input.
bool parse_replay_script(std::istream &in, const std::string &name, ReplayScript &script,
                         std::string &error);
bool load_replay_script(const std::string &path, ReplayScript &script, std::string &error);

// game_srand(seed), race.create(), then one race.run per tick with the script's keys
// written into the library's key[] array. on_tick sees tick 0 (straight after
// create) and then each tick 1..N after its run. key[] is left all up at the end.
void play_replay_script(const ReplayScript &script, cHorseKiwiCol &race, SAMPLE *kiwiSound,
                        SAMPLE *winSound,
                        const std::function<void(int tick, const cHorseKiwiCol &race)> &on_tick);

// Every field of the race, in declaration order: kiwis[0..7] (x, y, angle, hit),
// players[0..1] (x, y, ySpeed, xSpeed, maxYSpeed), blueWins, redWins, restart.
constexpr int replay_field_count = 8 * 4 + 2 * 5 + 3;
const char *replay_field_name(int field);
void replay_fields(const cHorseKiwiCol &race, int32_t values[replay_field_count]);

// The record's header: comment lines naming the format and the field order.
std::string replay_record_header();

// One tick's record: "TICK HASH BYTES", HASH the 16-hex-digit hash of every
// field (which pins down the first tick that differs), BYTES two hex digits per
// field in field order (which names the field that differs).
std::string replay_record_line(int tick, const cHorseKiwiCol &race);

// Empty when `expected` (a record line) matches the race as it is at `tick`;
// otherwise a message such as "tick 317: players[1].ySpeed differs (now 5)".
std::string replay_compare_line(const std::string &expected, int tick,
                                const cHorseKiwiCol &race);
