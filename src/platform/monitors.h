#pragma once
// The desktop's monitors, and which one the game starts on.
#include <string>
#include <vector>

struct cMonitor {
    std::string name;
    int x, y, width, height;
    bool primary;
};

// The monitor holding the point (the pointer, or a window's centre); the
// primary one when the point is on none of them (or unknown); else the first.
// -1 for an empty list.
int choose_monitor(const std::vector<cMonitor> &monitors, bool pointerKnown, int pointerX, int pointerY);

// With the library's X lock held: the monitors as RandR 1.5 has them, else as
// Xinerama has them; a server with neither is one monitor the size of the screen.
std::vector<cMonitor> find_monitors();

// With the lock held: true when the X server is a Wayland compositor's
// Xwayland. Its pointer is known only while over an X window, and the
// compositor, not the game, puts a full-screen window on an output.
bool under_xwayland(const std::vector<cMonitor> &monitors);

// With the lock held: the largest the X screen can become with the monitors
// plugged in now, each at its largest mode (RandR), side by side; at least
// the screen's size now, and at most 8192x4320 beyond it.
void largest_screen(int &width, int &height);
