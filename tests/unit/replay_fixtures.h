#pragma once
// What the kept races' tests share: a scratch folder of the test's own, and
// the recorded two-race script played as the game plays it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "replay/replay.h"

// Gone with everything in it when the test is done.
struct cScratchFolder {
    std::filesystem::path dir;
    cScratchFolder() {
        char name[] = "/tmp/kiwi-replay-test-XXXXXX";
        dir = mkdtemp(name);
    }
    ~cScratchFolder() { std::filesystem::remove_all(dir); }
};

// Blue wins, red wins the next race: a hundred seconds of keys.
inline ReplayScript two_races_script() {
    ReplayScript script;
    std::string error;
    EXPECT_TRUE(load_replay_script(std::string(KIWI_SOURCE_DIR) + "/tests/replay/two_races.keys", script, error))
        << error;
    return script;
}
