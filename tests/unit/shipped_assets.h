#pragma once
// The frame's pictures made from the shipped files, loaded once for the tests
// that draw scenes as the game does (the files open by name, from assets/).
#include <gtest/gtest.h>
#include <unistd.h>

#include "frame/frame_assets.h"

inline const cFrameAssets &shipped_frame_assets() {
    static cFrameAssets a;
    static bool loaded = [] {
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(KIWI_SOURCE_DIR "/assets") != 0) return false;
        const bool ok = load_frame_assets(a);
        return chdir(here) == 0 && ok;
    }();
    EXPECT_TRUE(loaded);
    return a;
}
