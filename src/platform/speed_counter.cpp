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
// held that lock. While the loop reads them right before each tick, the
// background thread leaves them to it: the key a tick sees is as fresh as can
// be, and the mixer wakes on time. When the loop has not read them for a while
// (it is waiting elsewhere, or has ended), the background thread reads them
// again as before.
std::thread::id loop_thread;
std::atomic<int64_t> loop_read_at{0};  // steady clock, ms
constexpr int64_t kLoopAwayMs = 50;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void read_x_events() {
    const int64_t now = now_ms();
    if (std::this_thread::get_id() == loop_thread)
        loop_read_at = now;
    else if (now - loop_read_at < kLoopAwayMs)
        return;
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
        _xwin_input_handler = read_x_events;
    }
    _xwin_handle_input();
}
