// The unit tests run the real Allegro library headless: no timer (it crashes
// under SYSTEM_NONE), memory bitmaps only, pixels in the headless layout, and a
// sound card that writes down what it is told to play.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "sound_spy.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "unit_tests: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    install_sound_spy();
    return RUN_ALL_TESTS();
}
