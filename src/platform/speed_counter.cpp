#include "platform/speed_counter.h"

#include <allegro.h>

std::atomic<int32_t> speed_counter(0);

void increment_speed_counter() {
    speed_counter.fetch_add(1);
}
END_OF_FUNCTION(increment_speed_counter)
