#include "platform/session_inhibit.h"
#include "platform/sway_idle.h"

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A service that does not answer within this long is taken to be none; its
// answer is waited for by nobody in the meantime.
constexpr int kReplyMs = 1000;

enum class Kind { ScreenSaver, Portal, GnomeSession };

struct cHold {
    cHold(Kind k, const char *s, const char *p, const char *i) : kind(k), service(s), path(p), interface(i) {}
    Kind kind;
    const char *service, *path, *interface;
    DBusPendingCall *pending = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool held = false;
    uint32_t cookie = 0;  // the screen saver's and the session manager's
    std::string handle;   // the portal's: the request object to close
};

cHold holds[] = {
    {Kind::ScreenSaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver"},
    {Kind::Portal, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
     "org.freedesktop.portal.Inhibit"},
    {Kind::GnomeSession, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"},
};

DBusConnection *bus = nullptr;
bool busTried = false;
bool wanted = false;  // what was last asked for: each change is tried once
unsigned long windowId = 0;

// The session manager knows programs by their menu entry's name.
const char *const kApp = "Kiwi Derby", *const kAppId = "org.example.kiwi_derby", *const kReason = "A race is running";
// The portal's and the session manager's flag for "the session is idle".
constexpr uint32_t kIdleFlag = 8;

DBusConnection *session_bus() {
    if (busTried) return bus;
    busTried = true;
    // Only a session's own bus: with none named, the library would start a
    // bus daemon of its own for the game.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    // The game leaves through exit() with the bus still open.
    if (bus) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

DBusMessage *inhibit_call(const cHold &h) {
    DBusMessage *m = dbus_message_new_method_call(h.service, h.path, h.interface, "Inhibit");
    if (!m) return nullptr;
    bool ok = false;
    switch (h.kind) {
        case Kind::ScreenSaver:
            ok = dbus_message_append_args(m, DBUS_TYPE_STRING, &kApp, DBUS_TYPE_STRING, &kReason, DBUS_TYPE_INVALID);
            break;
        case Kind::GnomeSession: {
            const uint32_t xid = uint32_t(windowId), flags = kIdleFlag;
            ok = dbus_message_append_args(m, DBUS_TYPE_STRING, &kAppId, DBUS_TYPE_UINT32, &xid, DBUS_TYPE_STRING,
                                          &kReason, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
            break;
        }
        case Kind::Portal: {
            // The window as the portal names X11 windows; the reason among the options.
            char window[32] = "";
            if (windowId) std::snprintf(window, sizeof window, "x11:%lx", windowId);
            const char *windowText = window, *key = "reason";
            const uint32_t flags = kIdleFlag;
            DBusMessageIter args, options, entry, value;
            dbus_message_iter_init_append(m, &args);
            ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &windowText) &&
                 dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags) &&
                 dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options) &&
                 dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
                 dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
                 dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value) &&
                 dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &kReason) &&
                 dbus_message_iter_close_container(&entry, &value) &&
                 dbus_message_iter_close_container(&options, &entry) &&
                 dbus_message_iter_close_container(&args, &options);
            break;
        }
    }
    if (!ok) {
        dbus_message_unref(m);
        return nullptr;
    }
    return m;
}

// Lets a hold go. No answer is waited for: a service also drops the holds of
// a program whose connection closes.
void release(DBusConnection *c, cHold &h) {
    DBusMessage *m = nullptr;
    if (h.kind == Kind::Portal) {
        if (dbus_validate_path(h.handle.c_str(), nullptr))
            m = dbus_message_new_method_call(h.service, h.handle.c_str(), "org.freedesktop.portal.Request", "Close");
    } else {
        m = dbus_message_new_method_call(h.service, h.path, h.interface,
                                         h.kind == Kind::ScreenSaver ? "UnInhibit" : "Uninhibit");
        if (m) dbus_message_append_args(m, DBUS_TYPE_UINT32, &h.cookie, DBUS_TYPE_INVALID);
    }
    h.held = false;
    if (!m) return;
    dbus_message_set_no_reply(m, TRUE);
    dbus_connection_send(c, m, nullptr);
    dbus_connection_flush(c);
    dbus_message_unref(m);
}

void ask(DBusConnection *c, cHold &h) {
    if (h.pending || h.held) return;
    DBusMessage *m = inhibit_call(h);
    if (!m) return;
    if (dbus_connection_send_with_reply(c, m, &h.pending, kReplyMs) && h.pending)
        h.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
    dbus_message_unref(m);
    dbus_connection_flush(c);
}

// The answer to an inhibit call: true with the cookie or handle it gives.
bool read_answer(DBusMessage *reply, cHold &h) {
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
    DBusError error;
    dbus_error_init(&error);
    bool ok;
    if (h.kind == Kind::Portal) {
        const char *handle = nullptr;
        ok = dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        if (ok) h.handle = handle;
    } else {
        ok = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &h.cookie, DBUS_TYPE_INVALID);
    }
    dbus_error_free(&error);
    return ok;
}

// Reads what has come, without waiting; settles each call that is answered
// or past its time.
void read_answers(DBusConnection *c) {
    bool waiting = false;
    for (const cHold &h : holds) waiting = waiting || h.pending;
    if (!waiting) return;
    dbus_connection_read_write(c, 0);
    while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    const auto now = std::chrono::steady_clock::now();
    for (cHold &h : holds) {
        if (!h.pending) continue;
        if (dbus_pending_call_get_completed(h.pending)) {
            if (DBusMessage *reply = dbus_pending_call_steal_reply(h.pending)) {
                h.held = read_answer(reply, h);
                dbus_message_unref(reply);
            }
        } else if (now >= h.deadline) {
            dbus_pending_call_cancel(h.pending);
        } else {
            continue;
        }
        dbus_pending_call_unref(h.pending);
        h.pending = nullptr;
        // An answer that comes after the race: let go at once.
        if (h.held && !wanted) release(c, h);
    }
}

}  // namespace

void session_inhibit_window(unsigned long xid) { windowId = xid; }

void session_inhibit_idle(bool hold) {
    DBusConnection *c = busTried ? bus : nullptr;
    if (c) read_answers(c);
    if (hold == wanted) return;
    wanted = hold;
    sway_inhibit_idle(hold);
    c = session_bus();
    if (!c) return;
    for (cHold &h : holds) {
        if (hold)
            ask(c, h);
        else if (h.held)
            release(c, h);
    }
}
