/*
 * Describes a session to the replay recorder as it starts and closes the recording at its end. A
 * failure at either point is only told on stderr, and no result goes back to the caller.
 */
#include "app/keep_race.h"

#include <cstdio>
#include <ctime>
#include <string>

#ifndef KIWI_VERSION
#define KIWI_VERSION "unknown"
#endif

cSeats match_seats(const cMatch &match) {
    cSeats s = {{kSeatKeys, kSeatKeys}, 0};
    // A negative computerHorse leaves both seats to the keys and the level at 0; computerHorse 1
    // at level 2 gives the computer seat 1 and level 3.
    if (match.computerHorse >= 0) {
        s.seats[match.computerHorse] = kSeatComputer;
        s.level = uint8_t(match.level + 1);
    }
    return s;
}

void start_keeping(cReplayRecorder &recorder, const cNetOptions &net, unsigned seed, uint64_t assetHash,
                   int firstTo) {
    cReplayHeader header;
    header.firstTo = uint8_t(net.mode == cNetOptions::Local || net.mode == cNetOptions::Host ? firstTo : 0);
    header.gameVersion = KIWI_VERSION;
    header.assetHash = assetHash;
    header.seed = seed;
    header.date = int64_t(std::time(nullptr));
    const char *kind = "local";
    if (net.mode == cNetOptions::Host) {
        header.side = kSideHost;
        // The peer's seat is the other machine's horse: 1 in the host's file, 0 in the joiner's.
        header.seats[1] = kSeatPeer;
        kind = "host";
    } else if (net.mode != cNetOptions::Local) {
        header.side = kSideJoiner;
        header.seats[0] = kSeatPeer;
        kind = "join";
    }
    // A network match's files carry every tick's hash, so that the two can
    // show the first tick at which the two games parted.
    std::string error;
    if (!recorder.start(replay_folder(), kind, header, net.mode != cNetOptions::Local, error))
        std::fprintf(stderr, "kiwi-derby: this session's race is not kept: %s\n", error.c_str());
}

void stop_keeping(cReplayRecorder &recorder) {
    const std::string error = recorder.finish();
    if (!error.empty()) std::fprintf(stderr, "kiwi-derby: the race is not kept whole: %s\n", error.c_str());
}
