#include "platform/desktop.h"

#include <allegro.h>

#include <atomic>

#include "platform/screen_saver.h"

namespace {

// Focus comes and goes on whichever thread reads the X events: the loop's, or
// the library's input thread while the loop has not read them for a while.
std::atomic<bool> focused(true);
void on_focus_in() { focused = true; }
void on_focus_out() { focused = false; }

}  // namespace

void watch_focus() {
    set_display_switch_callback(SWITCH_IN, on_focus_in);
    set_display_switch_callback(SWITCH_OUT, on_focus_out);
}

void desktop_hold_screen_saver(bool racing) { hold_screen_saver(racing); }

bool desktop_holds_ticks(bool racing) { return racing && !focused; }
