#include "app/close_request.h"

#include <allegro.h>

#include <atomic>
#include <csignal>

#include "platform/startup.h"

namespace {
std::atomic<bool> requested(false);
void on_close_button() { requested = true; }
void on_stop_signal(int) { requested = true; }
}  // namespace

void watch_close_requests() {
    set_close_button_callback(on_close_button);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGHUP, on_stop_signal);
}

// A stop signal may also have come after start-up's last look.
bool close_requested() { return requested || stop_requested_during_startup(); }
