#pragma once
// Gamepads as a second way in to the input record: the first pad the library
// finds steers the blue horse, the second the red one, beside the keys.
#include <allegro.h>

#include "game/game_state.h"
#include "game/input.h"

// How far of its 127 a stick must lean before it counts as up or down.
constexpr int kPadDeadZone = 64;

// What one pad says, added to the horse's keys in the record: the left stick's
// vertical axis or the d-pad's (the pad's last axis, where the common pads
// have it) for up and down; the first button, or the start button of the
// common layouts (7, 9), for ENTER.
void add_pad(const JOYSTICK_INFO &pad, int horse, cInput &input);

// Where a pad may be looked for anew: the title (the intro too) and the
// winner screen. Never during a race, where it would drop a pad being steered.
bool pads_may_rescan(const cGameState &state);

// The pads the library has open and where their devices are.
class cPads {
public:
    // Reads the pads and adds the first two to the record. A pad whose device
    // has gone since the last scan counts as let go until the next one, so its
    // horse's keys work on their own.
    void read(cInput &input);
    // Closes and opens every pad again, to find one plugged in since, when a
    // second has passed since the last look; the library opens devices only
    // when it is installed.
    void rescan_now_and_then();

private:
    static constexpr int kTracked = 2;
    char paths[kTracked][256] = {};
    bool gone[kTracked] = {};
    int ticksSinceScan = 0;
    bool known = false;  // the paths of the pads opened at start-up are remembered

    void remember_paths();
};
