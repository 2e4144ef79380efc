#pragma once
#include <atomic>
#include <cstdint>

// Ticks that have fallen due and not yet been run. The timer thread adds one
// sixty times a second; the main loop takes one per tick it runs.
extern std::atomic<int32_t> speed_counter;

void increment_speed_counter();
