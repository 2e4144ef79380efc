#pragma once
// The desktop's clipboard as text, for pasting a join code: the CLIPBOARD
// selection (what Ctrl+C copied), else PRIMARY (what was last selected).
#include <string>

// Asks the owner of the selection for its text and waits up to waitMs for it;
// false when nobody holds one, the owner gives no text, or no X display.
bool read_clipboard(std::string &text, int waitMs = 500);
