#include "platform/speed_counter.h"

#include <allegro.h>
#include <xalleg.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

std::atomic<int32_t> speed_counter(0);

namespace {
std::mutex tick_mutex;
std::condition_variable tick_due;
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
    if (_xwin.display) _xwin_handle_input();
}
