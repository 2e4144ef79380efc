#pragma once
// The window's close button, a terminal's Ctrl+C and the session ending leave
// the game as ESC does: the library's own signal handler would abort instead
// of restoring the desktop.
void watch_close_requests();
bool close_requested();
