#include "platform/sound_thread.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Above every normally scheduled thread, below the sound servers' own
// (PulseAudio's 5, PipeWire's up to 20 under RealtimeKit): the game's sound
// reaches the card through them.
constexpr int kPriority = 3;

// A mixer wake takes well under a millisecond and then sleeps, which starts
// the kernel's count again. At the soft limit the kernel sends SIGXCPU and the
// mixer goes back to normal scheduling; the hard limit (SIGKILL) is the most
// RealtimeKit allows by default, and is never reached while that works.
constexpr rlim_t kSoftRealTimeUs = 50000, kHardRealTimeUs = 200000;

// The mixer's thread id once it has been made real-time, 0 before and after.
std::atomic<pid_t> realTimeMixer{0};

// SIGXCPU: the mixer ran past its real-time limit without a pause. Only
// async-signal-safe calls here.
void on_real_time_limit(int signal) {
    struct sigaction normal = {};
    normal.sa_handler = SIG_DFL;
    sigemptyset(&normal.sa_mask);
    sigaction(SIGXCPU, &normal, NULL);
    const pid_t tid = realTimeMixer.exchange(0);
    if (tid == 0) {
        // Not the mixer's limit (a CPU-time limit of the player's): what the
        // signal would have done without the game, once this handler returns.
        raise(signal);
        return;
    }
    struct sched_param none = {};
    // The flag stays: a thread RealtimeKit raised may not drop it.
    sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
    static const char message[] =
        "kiwi-derby: the sound mixer used up its real-time limit without a pause, it goes on at normal priority\n";
    ssize_t written = write(2, message, sizeof message - 1);
    (void)written;
}

void limit_real_time() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kHardRealTimeUs) limit.rlim_max = kHardRealTimeUs;
    limit.rlim_cur = kSoftRealTimeUs < limit.rlim_max ? kSoftRealTimeUs : limit.rlim_max;
    setrlimit(RLIMIT_RTTIME, &limit);
}

bool raise_this_thread(int priority) {
    struct sched_param param = {};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// RealtimeKit: the desktop's way for a user's programs to get a real-time
// thread, within limits it names.
const char kKit[] = "org.freedesktop.RealtimeKit1";
const char kKitPath[] = "/org/freedesktop/RealtimeKit1";
// Long enough for the bus to start the service; nothing waits on this thread.
constexpr int kKitReplyMs = 5000;

DBusMessage *kit_call(DBusConnection *bus, DBusMessage *call) {
    if (!call) return NULL;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, kKitReplyMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(call);
    return reply;
}

// One of the kit's limits (a number), or false when it does not say.
bool kit_limit(DBusConnection *bus, const char *name, int64_t &value) {
    DBusMessage *call = dbus_message_new_method_call(kKit, kKitPath, "org.freedesktop.DBus.Properties", "Get");
    const char *interface = kKit;
    if (call) dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage *reply = kit_call(bus, call);
    if (!reply) return false;
    bool found = false;
    DBusMessageIter args, variant;
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
            int32_t v;
            dbus_message_iter_get_basic(&variant, &v);
            value = v;
            found = true;
        } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT64) {
            dbus_int64_t v;
            dbus_message_iter_get_basic(&variant, &v);
            value = v;
            found = true;
        }
    }
    dbus_message_unref(reply);
    return found;
}

void ask_kit(pid_t tid) {
    DBusError error;
    dbus_error_init(&error);
    // The system bus is only connected to, never started.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (!bus) return;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    int priority = kPriority;
    int64_t value;
    if (kit_limit(bus, "MaxRealtimePriority", value) && value < priority) priority = static_cast<int>(value);
    if (kit_limit(bus, "RTTimeUSecMax", value) && value > 0) {
        // The kit grants only to a process whose hard limit is within its own.
        struct rlimit limit;
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max > static_cast<rlim_t>(value)) {
            limit.rlim_max = static_cast<rlim_t>(value);
            if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max / 2;
            setrlimit(RLIMIT_RTTIME, &limit);
        }
    }
    if (priority >= 1) {
        DBusMessage *call = dbus_message_new_method_call(kKit, kKitPath, kKit, "MakeThreadRealtime");
        dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
        dbus_uint32_t asked = static_cast<dbus_uint32_t>(priority);
        if (call)
            dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &asked, DBUS_TYPE_INVALID);
        // Marked before the call: the limit's signal can come as soon as the
        // kit has raised it. Whatever the answer, the thread's own policy
        // says whether it did.
        realTimeMixer = tid;
        DBusMessage *reply = kit_call(bus, call);
        if (reply) dbus_message_unref(reply);
        if ((sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER) realTimeMixer = 0;
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

void *ask_kit_thread(void *tid) {
    pthread_setname_np(pthread_self(), "kiwi-realtime");  // not the mixer's name, which it starts with
    ask_kit(static_cast<pid_t>(reinterpret_cast<intptr_t>(tid)));
    return NULL;
}

// Real-time for the calling thread: its own right first, then the kit.
void raise_this_mixer() {
    const pid_t tid = gettid();
    realTimeMixer = tid;
    if (raise_this_thread(kPriority)) return;
    // Without the right to any priority, RLIMIT_RTPRIO may still grant a lower one.
    struct rlimit allowed;
    if (getrlimit(RLIMIT_RTPRIO, &allowed) == 0 && allowed.rlim_cur >= 1 && allowed.rlim_cur < kPriority &&
        raise_this_thread(static_cast<int>(allowed.rlim_cur)))
        return;
    realTimeMixer = 0;
    // The kit's answer takes a round trip on the bus: asked from a thread of
    // its own, so that this one goes on mixing.
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, ask_kit_thread, reinterpret_cast<void *>(static_cast<intptr_t>(tid)));
    pthread_attr_destroy(&attr);
}

// The library's background manager, and the game's stand-in for it, which
// keeps the functions registered while the sound is installed and hands on
// everything else.
struct bg_manager *library = NULL;
struct bg_manager standIn;
bool taking = false;  // while install_sound runs
bool mixerStarted = false;

// A quarter of the game's period: the mixer finds room for the next period
// at most 3 ms after there is some, with 9 ms of sound still to play.
constexpr long kWakeNs = 3000000;

constexpr int kMaxTaken = 4;
// Plain pthread objects: nothing to destroy at exit, while the thread waits.
pthread_mutex_t mixLock = PTHREAD_MUTEX_INITIALIZER;  // held while the taken functions run
pthread_cond_t mixChanged = PTHREAD_COND_INITIALIZER;
bg_func taken[kMaxTaken];
int takenCount = 0;
int heldOff = 0;  // the library's "interrupts disabled", which hold the mixer off too
bool held = false;  // hold_mixer
thread_local bool onMixer = false;

int take_register(bg_func f) {
    if (taking) {
        pthread_mutex_lock(&mixLock);
        const bool room = takenCount < kMaxTaken;
        if (room) taken[takenCount++] = f;
        pthread_mutex_unlock(&mixLock);
        pthread_cond_broadcast(&mixChanged);
        if (room) return 0;
    }
    return library->register_func(f);
}

bool forget(bg_func f) {
    for (int i = 0; i < takenCount; i++)
        if (taken[i] == f) {
            for (int j = i + 1; j < takenCount; j++) taken[j - 1] = taken[j];
            takenCount--;
            return true;
        }
    return false;
}

// Holds the mix lock, unless this is the mixer thread, inside a taken
// function (as the library allows for its own thread): it holds it already.
struct MixLockHere {
    MixLockHere() {
        if (!onMixer) pthread_mutex_lock(&mixLock);
    }
    ~MixLockHere() {
        if (!onMixer) pthread_mutex_unlock(&mixLock);
    }
};

// The driver's exit comes here before it closes the device: the lock makes
// it wait for a call in progress.
int take_unregister(bg_func f) {
    bool found;
    {
        MixLockHere lock;
        found = forget(f);
    }
    return found ? 0 : library->unregister_func(f);
}

void take_disable() {
    library->disable_interrupts();
    MixLockHere lock;
    heldOff++;
}

void take_enable() {
    {
        MixLockHere lock;
        heldOff--;
    }
    pthread_cond_broadcast(&mixChanged);
    library->enable_interrupts();
}

void advance(struct timespec &t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        t.tv_sec++;
    }
}

bool before(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void *mix(void *) {
    // Shown by ps and top, and looked for by the tests.
    pthread_setname_np(pthread_self(), "kiwi-mixer");
    raise_this_mixer();
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        advance(next, kWakeNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        pthread_mutex_lock(&mixLock);
        while (heldOff > 0 || held || takenCount == 0) pthread_cond_wait(&mixChanged, &mixLock);
        onMixer = true;
        for (int i = 0; i < takenCount; i++) taken[i](1);  // as the library calls them
        onMixer = false;
        pthread_mutex_unlock(&mixLock);
        // Late (held off, or the machine stood still): on from now, not
        // every missed wake at once.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(next, now)) next = now;
    }
    return NULL;
}

bool start_mixer() {
    // Every signal but the limit's is left to the other threads, as the
    // library does for its own: blocked here before the thread starts, so it
    // starts with them blocked.
    sigset_t mixerSignals, old;
    sigfillset(&mixerSignals);
    sigdelset(&mixerSignals, SIGXCPU);
    pthread_sigmask(SIG_SETMASK, &mixerSignals, &old);
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attr, mix, NULL) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    return started;
}

}  // namespace

void hold_mixer(bool hold) {
    {
        MixLockHere lock;
        held = hold;
    }
    pthread_cond_broadcast(&mixChanged);
}

int install_sound_with_mixer_thread(int digi, int midi) {
    // Installed again (the sound server came back): the stand-in and the
    // mixer's thread stay as they are, and the thread mixes for the new driver.
    if (_unix_bg_man != &standIn) {
        if (!_unix_bg_man || !_unix_bg_man->multi_threaded) return install_sound(digi, midi, NULL);
        library = _unix_bg_man;
        standIn = *library;  // the library's own for the rest
        standIn.register_func = take_register;
        standIn.unregister_func = take_unregister;
        standIn.enable_interrupts = take_enable;
        standIn.disable_interrupts = take_disable;
        // The stand-in stays in place for as long as the game runs: the driver
        // takes its function back through it when the sound is removed.
        _unix_bg_man = &standIn;
    }
    taking = true;
    const int installed = install_sound(digi, midi, NULL);
    taking = false;
    if (mixerStarted) return installed;
    if (takenCount == 0) {  // no driver that mixes on the background thread
        _unix_bg_man = library;
        return installed;
    }
    limit_real_time();
    struct sigaction action = {};
    action.sa_handler = on_real_time_limit;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXCPU, &action, NULL);
    mixerStarted = start_mixer();
    if (!mixerStarted) {
        // No thread to be had: back to the library's own.
        pthread_mutex_lock(&mixLock);
        for (int i = 0; i < takenCount; i++) library->register_func(taken[i]);
        takenCount = 0;
        pthread_mutex_unlock(&mixLock);
        _unix_bg_man = library;
    }
    return installed;
}
