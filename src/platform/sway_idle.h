#pragma once
// sway's own idle inhibitor on the game's window. Under Xwayland the game has
// no Wayland surface to hold the idle off with, and sway answers none of the
// session bus's services (Debian 12's wlroots portal has no Inhibit); what
// sway and its idle clients (swayidle) go by is "inhibit_idle" on the view,
// which the game sets on its own window, found by its process id, over sway's
// IPC socket ($SWAYSOCK). Elsewhere this does nothing.

// Sets the hold when hold becomes true and takes it off when it becomes false.
void sway_inhibit_idle(bool hold);
