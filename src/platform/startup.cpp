#include "platform/startup.h"

#include <X11/Xlib.h>
#include <xalleg.h>
#include <alsa/asoundlib.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/asset_checks.h"
#include "platform/assets.h"
#include "platform/desktop.h"
#include "platform/library_config.h"
#include "platform/window_identity.h"
#include "platform/present_x11.h"
#include "platform/sound_server.h"
#include "platform/sound_thread.h"
#include "platform/speed_counter.h"
#include "platform/x11_access.h"

void report_fault(const char *format, ...) {
    // A message behind a full-screen picture is never seen: back to text mode first.
    if (gfx_driver) {
        present_x11::let_go();
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    }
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

// Ctrl+C, SIGTERM or SIGHUP while the game starts: the first is noted, and
// the game leaves with status 0 once start-up is over, as it does from the
// loop; at a second one, or when start-up has not ended a second after the
// first (an X server that does not answer), it leaves at once. Nothing made
// by then needs undoing: the X server and the sound card let go of a process
// that has gone.
//
// A thread of its own takes the signals with sigtimedwait while every other
// thread holds them back: the library puts in handlers of its own while it
// starts, which would shut it down half started, and a call stuck in Xlib
// never looks at a flag.
volatile sig_atomic_t stop_signal = 0;
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<bool> startup_over(false);
pthread_t stop_watch;
bool watching = false;

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

[[noreturn]] void leave_while_starting() {
    static const char message[] = "kiwi-derby: stopped while starting\n";
    ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
    _exit(0);
}

void *watch_stop_signals(void *) {
    const sigset_t set = stop_signal_set();
    const timespec step = {0, 20 * 1000 * 1000};
    auto deadline = std::chrono::steady_clock::time_point::max();
    while (!startup_over) {
        const int s = sigtimedwait(&set, nullptr, &step);
        if (s > 0) {
            if (stop_signal) leave_while_starting();
            stop_signal = s;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        if (std::chrono::steady_clock::now() >= deadline && !startup_over) leave_while_starting();
    }
    return nullptr;
}

void on_stop_after_startup(int signal) { stop_signal = signal; }

// The library's reason for the last failure. It leaves none when a thread or
// memory could not be had (measured under a memory limit).
const char *library_reason() { return allegro_error[0] ? allegro_error : "the library gives no reason"; }

}  // namespace

bool stop_requested_during_startup() { return stop_signal != 0; }

void begin_startup() {
    // A terminal closed under the game, or a pipe no longer read: a line
    // written there is not worth dying for.
    std::signal(SIGPIPE, SIG_IGN);
    // With a standard descriptor closed, the next file opened would take its
    // number and have the game's messages written into it.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) close(null);
        }
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watching = pthread_create(&stop_watch, nullptr, watch_stop_signals, nullptr) == 0;
    if (!watching) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void end_startup() {
    struct sigaction action = {};
    action.sa_handler = on_stop_after_startup;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaction(s, &action, NULL);
    if (!watching) return;
    startup_over = true;
    pthread_join(stop_watch, nullptr);
    watching = false;
    // What came since the watch's last look is delivered now, to the handler.
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool start_library() {
    XSetIOErrorHandler(on_display_lost);
    // Xlib reads the authority file to its end before it connects, whatever it is.
    const std::string authority = check_x_authority(std::getenv("XAUTHORITY"), std::getenv("HOME"));
    if (!authority.empty()) {
        report_fault("cannot connect to the X display: %s", authority.c_str());
        return false;
    }
    prepare_library_config(__crt0_argv ? __crt0_argv[0] : nullptr);
    const int started = allegro_init();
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
    choose_sound_buffer();
    install_sound_with_mixer_thread(DIGI_AUTODETECT, MIDI_NONE);
    end_sound_buffer_choice();
    if (!digi_driver || digi_driver->id == DIGI_NONE)
        std::fputs("kiwi-derby: no sound device, playing without sound\n", stderr);
    watch_sound();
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

// The icon goes on before the window is shown, so that a task bar never
// shows the window without it: drawn from the blue horse's file, which the
// assets read again later (a file that cannot be used is told there, once).
void set_icon_before_showing() {
    std::vector<uint8_t> bytes;
    if (!read_asset("sHorse.bmp", bytes).empty()) return;
    std::string reason;
    BITMAP *horse = make_game_picture("sHorse.bmp", bytes, reason);
    if (!horse) return;
    set_window_icon(horse);
    destroy_bitmap(horse);
}

bool start_display(int &screenWidth, int &screenHeight, bool windowed) {
    const cMonitor monitor = prepare_window();
    set_color_depth(32);
    set_alpha_blender();
    int width, height;
    fallback_window_size(monitor.width, monitor.height, width, height);
    // The library's screen as large as the whole X screen can become with
    // the monitors plugged in, so that the window can take any size the
    // window manager gives it, on any monitor, also after a monitor's
    // resolution goes up; the window manager then shows it full screen: no
    // keyboard grab, so the desktop keeps alt-tab.
    int wholeWidth, wholeHeight;
    {
        cXLock lock;
        largest_screen(wholeWidth, wholeHeight);
    }
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, wholeWidth, wholeHeight, 0, 0) == 0) {
        set_icon_before_showing();
        show_window(monitor, !windowed, width, height);
        desktop_picture_size(screenWidth, screenHeight);
        return true;
    }
    char wholeReason[ALLEGRO_ERROR_SIZE];
    std::snprintf(wholeReason, sizeof wholeReason, "%s", allegro_error);
    // Too large for the memory at hand: a window of its own size only.
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, 0, 0) == 0) {
        std::fprintf(stderr, "kiwi-derby: a %dx%d screen is not available (%s), playing in a %dx%d window\n",
                     wholeWidth, wholeHeight, wholeReason, width, height);
        set_icon_before_showing();
        show_window(monitor, false, width, height);
        desktop_picture_size(screenWidth, screenHeight);
        return true;
    }
    report_fault("cannot set a %dx%d 32-bit display: %s; window %dx%d: %s", wholeWidth, wholeHeight, wholeReason,
                 width, height, allegro_error);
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

BITMAP *make_buffer(int width, int height) {
    BITMAP *buffer = create_bitmap(width, height);
    if (!buffer) {
        report_fault("not enough memory for the %dx%d back buffer", width, height);
        return NULL;
    }
    // A new bitmap holds whatever the memory held; the first frame's flood fill
    // from the corner needs it black, as every later frame finds it.
    clear_bitmap(buffer);
    return buffer;
}
