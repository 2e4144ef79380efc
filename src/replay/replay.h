#pragma once
// Recorded key scripts played through the game headless, one input record a
// tick into the game's state as the game itself plays, and the per-tick record
// of the whole state they are checked against. Shared by tools/replay (which
// writes the records) and the replay test (which compares them).
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "game/input.h"

// A seed for the game's random sequence, then the input record of every tick.
//
// Text form: '#' starts a comment line; the first other line is "seed N"; every
// line after it is "COUNT MARKS": COUNT ticks with the keys MARKS held. MARKS
// is five characters for W, S, Up, Down and Enter in that order, each the letter
// W S U D E when the key is down or '-' when it is up. The game starts with its
// 200 ticks of intro, so a script's race starts with ENTER after them. Example:
//     seed 1
//     200 -----
//     1   ----E
//     40  W--D-
struct ReplayScript {
    unsigned seed;
    std::vector<cInput> ticks;
};

// Both return false and fill `error` with "NAME:LINE: what is wrong" on bad input.
bool parse_replay_script(std::istream &in, const std::string &name, ReplayScript &script,
                         std::string &error);
bool load_replay_script(const std::string &path, ReplayScript &script, std::string &error);

// state.create(seed), then one state.step per tick with the script's record.
// on_tick sees tick 0 (straight after create) and then each tick 1..N after its step.
void play_replay_script(const ReplayScript &script, cGameState &state,
                        const std::function<void(int tick, const cGameState &state)> &on_tick);

// What a record line names, one value each: the race's fields in declaration
// order (kiwis[0..7] x, y, angle, hit; players[0..1] x, y, ySpeed, xSpeed,
// maxYSpeed; blueWins, redWins, restart), the title's, then a digest of each
// hundred stars and one of the random table.
constexpr int replay_race_field_count = 8 * 4 + 2 * 5 + 3;
constexpr int replay_field_count = replay_race_field_count + 4 + 10 + 1;
const char *replay_field_name(int field);
void replay_fields(const cGameState &state, int64_t values[replay_field_count]);

// The record's header: comment lines naming the format and the field order.
std::string replay_record_header();

// One tick's record: "TICK HASH BYTES", HASH the 16-hex-digit hash of the whole
// state (which pins down the first tick that differs), BYTES two hex digits per
// named value in order (which names the field that differs).
std::string replay_record_line(int tick, const cGameState &state);

// Empty when `expected` (a record line) matches the state as it is at `tick`;
// otherwise a message such as "tick 317: players[1].ySpeed differs (now 5)".
std::string replay_compare_line(const std::string &expected, int tick, const cGameState &state);
