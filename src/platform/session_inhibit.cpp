#include "platform/session_inhibit.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>

namespace {

DBusConnection *bus = nullptr;
bool busTried = false;
bool wanted = false;  // what was last asked for: each change is tried once
bool held = false;    // the desktop gave a cookie
uint32_t cookie = 0;

// A desktop that does not answer within this long is taken to have no such
// service; the call comes once, when a race starts or ends.
constexpr int kReplyMs = 250;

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

DBusMessage *screen_saver_call(const char *method) {
    return dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                        "org.freedesktop.ScreenSaver", method);
}

}  // namespace

void session_inhibit_idle(bool hold) {
    if (hold == wanted) return;
    wanted = hold;
    DBusConnection *c = session_bus();
    if (!c) return;
    if (hold) {
        DBusMessage *m = screen_saver_call("Inhibit");
        if (!m) return;
        const char *app = "Kiwi Derby", *reason = "A race is running";
        dbus_message_append_args(m, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(c, m, kReplyMs, &error);
        dbus_message_unref(m);
        if (reply) {
            if (dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) held = true;
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
    } else if (held) {
        DBusMessage *m = screen_saver_call("UnInhibit");
        if (!m) return;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        // No answer is waited for: the desktop drops the hold when the game's
        // connection closes in any case.
        dbus_message_set_no_reply(m, TRUE);
        dbus_connection_send(c, m, nullptr);
        dbus_connection_flush(c);
        dbus_message_unref(m);
        held = false;
    }
}
