#pragma once
#include <atomic>
#include <cstdint>

// Ticks that have fallen due and not yet been run. The timer thread adds one
// sixty times a second; the main loop takes one per tick it runs.
extern std::atomic<int32_t> speed_counter;

void increment_speed_counter();

// Sleeps until a tick is due (at once when one is), then reads the X events
// that are waiting, so the tick sees the keys as they are now rather than as
// the library's input thread last read them, up to 10 ms before. From its
// first call on, X events are read here, on the loop's thread, and on the
// library's input thread only when the loop has not read them for 50 ms.
void wait_for_tick();
