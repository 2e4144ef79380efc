#include "platform/speed_counter.h"

#include <allegro.h>
#include <xalleg.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

std::atomic<int32_t> speed_counter(0);

namespace {
std::mutex tick_mutex;
std::condition_variable tick_due;

// The library reads X events on its background thread every 10 ms, under its
// X lock and beside the sound mixer, so a mixer wake waited whenever the loop
// held that lock. Once the loop reads them right before each tick, the
// background thread leaves them to it: the key a tick sees is as fresh as can
// be, and the mixer wakes on time.
std::thread::id loop_thread;
void read_x_events_on_the_loop() {
    if (std::this_thread::get_id() != loop_thread) return;
    // The library reads at most 5 events a call; pointer motion alone can
    // bring more than that in a tick.
    for (int i = 0; i < 16; i++) {
        _xwin_private_handle_input();
        if (XEventsQueued(_xwin.display, QueuedAlready) <= 0) break;
    }
}
}  // namespace

void increment_speed_counter() {
    {
        std::lock_guard<std::mutex> lock(tick_mutex);
        speed_counter.fetch_add(1);
    }
    tick_due.notify_one();
}
END_OF_FUNCTION(increment_speed_counter)

void wait_for_tick() {
    {
        std::unique_lock<std::mutex> lock(tick_mutex);
        // A tick is due at most a sixtieth of a second from now; the bound only
        // keeps a lost wake-up from stalling the loop.
        tick_due.wait_for(lock, std::chrono::milliseconds(50), [] { return speed_counter > 0; });
    }
    if (!_xwin.display) return;
    if (!_xwin_input_handler) {
        loop_thread = std::this_thread::get_id();
        _xwin_input_handler = read_x_events_on_the_loop;
    }
    _xwin_handle_input();
}
