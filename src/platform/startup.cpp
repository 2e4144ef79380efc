#include "platform/startup.h"


#include <X11/Xlib.h>
#include <alsa/asoundlib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/playfield.h"
#include "platform/desktop.h"
#include "platform/sound_thread.h"
#include "platform/speed_counter.h"

void report_fault(const char *format, ...) {
    // A message behind a full-screen picture is never seen: back to text mode first.
    if (gfx_driver) set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    std::fputs("kiwi-derby: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

namespace {

// When the X server goes away (the session ends, the server dies), Xlib's own
// handler calls exit(), whose clean-up then waits forever on a lock the
// library's input thread holds. Nothing can be restored on a display that is
// gone, so the game says so and leaves at once.
int on_display_lost(Display *) {
    static const char message[] = "kiwi-derby: lost the connection to the X display, quitting\n";
    ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
    _exit(1);
}

void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}

// Ctrl+C, SIGTERM or SIGHUP before the loop runs: noted here, and the game
// leaves with status 0 once start-up is over, as it does from the loop. The
// library's own handler would shut it down in the middle of starting.
volatile sig_atomic_t stop_signal = 0;
void on_stop_during_startup(int signal) { stop_signal = signal; }
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_during_startup;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaction(s, &action, NULL);
}

// Blocks or unblocks the stop signals on this thread (and on the threads it
// starts while they are blocked).
void block_stop_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    pthread_sigmask(how, &set, NULL);
}

// The library's reason for the last failure. It leaves none when a thread or
// memory could not be had (measured under a memory limit).
const char *library_reason() { return allegro_error[0] ? allegro_error : "the library gives no reason"; }

// The library's ALSA driver asks by default for 5 periods of 1024 frames, 116 ms
// between a kiwi's touch and its sound. Its mixer adds one period each time
// it is called and finds room for one: every 3 ms on the game's mixer thread
// (platform/sound_thread.h), or every 10 ms or a little more on the library's
// background thread where the game has no thread of its own, so a period must
// last longer than that: 2 periods of 544 frames (12.3 ms each at 44.1 kHz,
// 24.7 ms in all; 544 frames are a whole number of 128-byte blocks, which
// sound cards' period sizes come in). A player's own allegro.cfg settings win.
void ask_for_small_sound_buffer() {
    if (get_config_int("sound", "alsa_fragsize", 0) != 0 || get_config_int("sound", "alsa_numfrags", 0) != 0) return;
    static const char settings[] = "[sound]\nalsa_fragsize = 544\nalsa_numfrags = 2\n";
    override_config_data(settings, sizeof settings - 1);
}

}  // namespace

bool stop_requested_during_startup() { return stop_signal != 0; }

bool start_library() {
    XSetIOErrorHandler(on_display_lost);
    // The library sets its own handlers while it starts; held back until ours
    // are in place again, a signal then only marks the stop.
    catch_stop_signals();
    block_stop_signals(SIG_BLOCK);
    const int started = allegro_init();
    catch_stop_signals();
    block_stop_signals(SIG_UNBLOCK);
    if (started != 0) {
        // With no X display the library gives no reason of its own.
        const char *display = std::getenv("DISPLAY");
        report_fault("cannot start the Allegro library: %s",
                     allegro_error[0] ? allegro_error
                     : display        ? "the X display could not be opened"
                                      : "no display (DISPLAY is not set)");
        return false;
    }
    if (install_keyboard() != 0) {
        report_fault("cannot use the keyboard: %s", library_reason());
        return false;
    }
    install_mouse();  // the game uses no mouse; none is fine
    if (install_timer() != 0) {
        report_fault("cannot start the timer: %s", library_reason());
        return false;
    }
    install_joystick(JOY_TYPE_AUTODETECT);  // nor a joystick
    // Without a sound device the library falls back to its silent driver; if even
    // that fails, play_sample does nothing and the game runs silently all the same.
    // ALSA's own lines about a missing card would only clutter the terminal;
    // the game says it once, its own way.
    snd_lib_error_set_handler(quiet_alsa);
    ask_for_small_sound_buffer();
    install_sound_with_mixer_thread(DIGI_AUTODETECT, MIDI_NONE);
    if (!digi_driver || digi_driver->id == DIGI_NONE)
        std::fputs("kiwi-derby: no sound device, playing without sound\n", stderr);
    return true;
}

void fallback_window_size(int desktopWidth, int desktopHeight, int &width, int &height) {
    // Room for the window's frame and title bar, and for a desktop panel.
    const int roomX = 32, roomY = 96;
    int steps = (desktopWidth - roomX) / 16;
    if ((desktopHeight - roomY) / 9 < steps) steps = (desktopHeight - roomY) / 9;
    if (steps < 20) steps = 20;  // 320 x 180 at the very least
    width = 16 * steps;
    height = 9 * steps;
}

bool start_display(int &screenWidth, int &screenHeight, bool windowed) {
    const cMonitor monitor = prepare_window();
    set_color_depth(32);
    set_alpha_blender();
    // A managed window the monitor's size, which the window manager then shows
    // full screen: no keyboard grab, so the desktop keeps alt-tab.
    if (!windowed && set_gfx_mode(GFX_AUTODETECT_WINDOWED, monitor.width, monitor.height, 0, 0) == 0) {
        show_full_screen(monitor);
        screenWidth = monitor.width;
        screenHeight = monitor.height;
        return true;
    }
    char fullReason[ALLEGRO_ERROR_SIZE];
    std::snprintf(fullReason, sizeof fullReason, "%s", allegro_error);
    int width, height;
    fallback_window_size(monitor.width, monitor.height, width, height);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, 0, 0) == 0) {
        if (!windowed)
            std::fprintf(stderr, "kiwi-derby: full screen %dx%d not available (%s), playing in a %dx%d window\n",
                         monitor.width, monitor.height, fullReason, width, height);
        screenWidth = width;
        screenHeight = height;
        return true;
    }
    if (windowed)
        report_fault("cannot open a %dx%d 32-bit window: %s", width, height, allegro_error);
    else
        report_fault("cannot set a %dx%d 32-bit display: full screen: %s; window %dx%d: %s", monitor.width,
                     monitor.height, fullReason, width, height, allegro_error);
    return false;
}

bool start_ticks() {
    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    if (install_int_ex(increment_speed_counter, BPS_TO_TIMER(60)) != 0) {
        report_fault("cannot start the 60 Hz tick: %s", library_reason());
        return false;
    }
    return true;
}

BITMAP *make_buffer() {
    BITMAP *buffer = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    if (!buffer) {
        report_fault("not enough memory for the %dx%d back buffer", kPlayfieldWidth, kPlayfieldHeight);
        return NULL;
    }
    // A new bitmap holds whatever the memory held; the first frame's flood fill
    // from the corner needs it black, as every later frame finds it.
    clear_bitmap(buffer);
    return buffer;
}
