#pragma once
// Follows whether the game's window has the keyboard's focus (platform/desktop.cpp).
void watch_focus();
