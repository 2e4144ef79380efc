/*
 * Turns the library's joystick state into up, down and enter for the first two pads, and drops a
 * pad whose device file has vanished. read works from the paths that remember_paths noted;
 * rescan_now_and_then reinstalls the driver and notes them afresh, which also clears the gone
 * flags.
 */
#include "platform/pads.h"

#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>

namespace {

// Strictly beyond the dead zone: with 64, a position of -64 is still centred and -65 leans up.
bool leans_up(const JOYSTICK_AXIS_INFO &axis) { return axis.pos < -kPadDeadZone; }
bool leans_down(const JOYSTICK_AXIS_INFO &axis) { return axis.pos > kPadDeadZone; }

bool device_present(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

cPadControls pad_controls(const JOYSTICK_INFO &pad) {
    cPadControls c;
    const JOYSTICK_AXIS_INFO *vertical[2] = {NULL, NULL};
    if (pad.num_sticks > 0 && pad.stick[0].num_axis > 1) vertical[0] = &pad.stick[0].axis[1];
    if (pad.num_sticks > 1) {
        const JOYSTICK_STICK_INFO &last = pad.stick[pad.num_sticks - 1];
        if (last.num_axis > 0) vertical[1] = &last.axis[last.num_axis - 1];
    }
    for (const JOYSTICK_AXIS_INFO *axis : vertical) {
        if (!axis) continue;
        if (leans_up(*axis)) c.up = true;
        if (leans_down(*axis)) c.down = true;
    }
    // The count is checked first: a pad with 8 buttons has 0 and 7 looked at, but not 9.
    for (int b : {0, 7, 9})
        if (b < pad.num_buttons && pad.button[b].b) c.enter = true;
    return c;
}

void cPads::remember_paths() {
    known = true;
    // Where the library's Linux driver opened each pad: the configuration's
    // device, or the first of the two usual places.
    for (int i = 0; i < kTracked; i++) {
        // An empty path marks a slot with no pad, and read skips the device check for it.
        paths[i][0] = '\0';
        gone[i] = false;
        if (i >= num_joysticks) continue;
        char name[32];
        std::snprintf(name, sizeof name, "joystick_device_%d", i);
        const char *device = get_config_string("joystick", name, NULL);
        if (!device && i == 0) device = get_config_string("joystick", "joystick_device", NULL);
        if (device) {
            std::snprintf(paths[i], sizeof paths[i], "%s", device);
        } else {
            std::snprintf(paths[i], sizeof paths[i], "/dev/input/js%d", i);
            if (!device_present(paths[i])) std::snprintf(paths[i], sizeof paths[i], "/dev/js%d", i);
        }
    }
}

void cPads::read(cPadControls (&pads)[2]) {
    for (cPadControls &p : pads) p = cPadControls();
    if (!known) remember_paths();
    if (num_joysticks <= 0) return;
    poll_joystick();
    for (int i = 0; i < kTracked && i < num_joysticks; i++) {
        // Once set, the flag stays until the next remember_paths, even if the file comes back.
        if (!gone[i] && paths[i][0] && !device_present(paths[i])) gone[i] = true;
        if (!gone[i]) pads[i] = pad_controls(joy[i]);
    }
}

void cPads::rescan_now_and_then() {
    if (++ticksSinceScan < 60) return;
    ticksSinceScan = 0;
    remove_joystick();
    install_joystick(JOY_TYPE_AUTODETECT);
    // Comes after the install, since it goes by the new num_joysticks.
    remember_paths();
}
