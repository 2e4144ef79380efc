#pragma once
// Gamepads as the library has them: the first two pads' controls, read each
// tick (the app adds them to the input record beside the keys).
#include <allegro.h>

// How far of its 127 a stick must lean before it counts as up or down.
constexpr int kPadDeadZone = 64;

// One pad's controls on a tick: its horse's up and down, and ENTER.
struct cPadControls {
    bool up = false, down = false, enter = false;
};

// What one pad says: the left stick's vertical axis or the d-pad's (the pad's
// last axis, where the common pads have it) for up and down; the first
// button, or the start button of the common layouts (7, 9), for ENTER.
cPadControls pad_controls(const JOYSTICK_INFO &pad);

// The pads the library has open and where their devices are.
class cPads {
public:
    // The first two pads' controls, by pad (the first steers the blue horse).
    // A pad whose device has gone since the last scan counts as let go until
    // the next one, so its horse's keys work on their own.
    void read(cPadControls (&pads)[2]);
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
