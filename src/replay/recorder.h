#pragma once
// Every session keeps its race: a replay file in the player's data folder,
// written as the race goes, a chunk a second, each chunk handed to the disk
// on a thread of its own so the ticks never wait for it. A crash or a power
// cut loses at most the last second. The newest sessions are kept, the older
// ones removed; only files of the game's own naming are ever touched, and
// only in that folder.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/game_state.h"
#include "game/input.h"
#include "replay/replay_file.h"

constexpr int kReplaysKept = 50;
constexpr uint32_t kReplayChunkTicks = 60;

// $XDG_DATA_HOME/kiwi-derby/replays, or ~/.local/share/kiwi-derby/replays when
// that is unset or not an absolute path; empty when no home is known either.
std::string replay_folder();
// mkdir -p, each new folder the player's own.
bool make_folders(const std::string &path, std::string &error);

// Removes the oldest of the game's own replay files in the folder (open as
// dirFd) beyond `keep`, those kept after a desync apart.
void prune_replays(int dirFd, int keep);

class cReplayRecorder {
public:
    cReplayRecorder() = default;
    cReplayRecorder(const cReplayRecorder &) = delete;
    cReplayRecorder &operator=(const cReplayRecorder &) = delete;
    ~cReplayRecorder() { finish(); }

    // Makes the folder when it is not there, a new file in it named after the
    // date and `kind` ("local", "host", "join"), and writes the header. False
    // with why; the game then plays on without keeping the race.
    bool start(const std::string &folder, const char *kind, const cReplayHeader &header, bool perTickHashes,
               std::string &error);
    bool recording() const { return fd_ >= 0; }
    // Every byte written so far, the header first: what watchers of the match
    // are sent (up to the most a reader takes).
    const std::vector<uint8_t> &stream() const { return stream_; }
    const std::string &path() const { return path_; }

    // Each tick: the record the rules took, and the state after it.
    void tick(const cInput &record, const cGameState &after);
    // Ticks a chunk holds (kReplayChunkTicks unless set): a match that is
    // watched goes out in small chunks, so its watchers follow it closely.
    void chunk_every(uint32_t ticks) { chunkTicks_ = ticks < 1 ? 1 : ticks > kReplayChunkTicks ? kReplayChunkTicks : ticks; }
    // The ticks so far as a chunk of their own now (a match ends for its
    // watchers with its last tick, before the file is finished).
    void flush();
    // Who steers which horse from the next tick on, when it changes.
    void seats(const uint8_t seats[2], uint8_t level);
    // The match's length from the next tick on (the wins that take it, 0
    // endless), when it changes.
    void match_length(uint8_t firstTo);

    // Keeps this session's file out of the removal of old ones (the two
    // games went out of step) and gives its path.
    std::string keep();
    // Writes what is left and closes the file. A session that never left the
    // title keeps no file. Gives what went wrong writing, empty when nothing did.
    std::string finish();

private:
    void send(std::vector<uint8_t> &bytes);
    void write_out();

    int dirFd_ = -1, fd_ = -1;
    std::string path_, name_;
    cReplayChunker chunker_{false};
    uint8_t seats_[2] = {kSeatKeys, kSeatKeys};
    uint8_t level_ = 0;
    uint8_t firstTo_ = 0;
    uint32_t chunkTicks_ = kReplayChunkTicks;
    bool raced_ = false;
    std::vector<uint8_t> stream_;

    // The writer thread and what it has still to write.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint8_t> queue_;
    bool stopping_ = false, pruneWanted_ = false;
    std::string writeError_;
    // The writer's own: what the disk has refused so far, retried first at
    // every turn, and how much went out.
    std::vector<uint8_t> backlog_;
    size_t written_ = 0, headerBytes_ = 0;
};
