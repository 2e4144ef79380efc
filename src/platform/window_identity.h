#pragma once
// Who the game's window is, for task bars and docks.
#include <allegro.h>

// With the library's X lock held, before the window is shown: the menu
// entry's class, the title, and the process and machine behind it.
void name_window();

// The game's icon on the window, drawn from the blue horse.
void set_window_icon(BITMAP *horse);
