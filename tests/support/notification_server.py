#!/usr/bin/python3
"""A desktop notification daemon for the tests: owns org.freedesktop.Notifications on the session bus.

Prints one JSON object a line on standard output: {"ready": true} once it owns the name, then one
record per call ({"method": "GetCapabilities"} or {"method": "Notify", "signature": ..., "args": [...]}).
Notify answers ids of its own, from 1000. Options make it list body-markup, refuse calls with a D-Bus
error or never answer them.
"""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
NOTIFY_SIGNATURE = "susssasa{sv}i"


class Refused(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.Notifications.Error.Refused"


class InvalidArgs(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


def record(entry):
    print(json.dumps(entry), flush=True)


class Server(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PATH)
        self.options = options
        self.capability_failures = options.fail_capabilities
        self.next_id = 1000
        self.unanswered = []  # calls held without an answer, kept so they are never answered

    @dbus.service.method(NAME, in_signature="", out_signature="as", async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        record({"method": "GetCapabilities"})
        if "GetCapabilities" in self.options.never_answer:
            self.unanswered.append((reply, error))
            return
        if self.capability_failures > 0:
            self.capability_failures -= 1
            error(Refused("capabilities are not available yet"))
            return
        capabilities = ["body", "persistence"] + (["body-markup"] if self.options.markup else [])
        reply(dbus.Array(capabilities, signature="s"))

    # dbus-python does not check the incoming signature against in_signature: the message's own
    # signature is checked below.
    @dbus.service.method(NAME, in_signature=NOTIFY_SIGNATURE, out_signature="u", message_keyword="msg",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, msg, reply,
               error):
        signature = msg.get_signature()
        record({"method": "Notify", "signature": signature,
                "args": [app_name, replaces_id, app_icon, summary, body, list(actions),
                         {str(k): v for k, v in hints.items()}, expire_timeout]})
        if signature != NOTIFY_SIGNATURE:
            error(InvalidArgs("Notify takes %s, not %s" % (NOTIFY_SIGNATURE, signature)))
            return
        if "Notify" in self.options.never_answer:
            self.unanswered.append((reply, error))
            return
        if self.options.fail_notify:
            error(Refused("notifications are switched off"))
            return
        notification_id = self.next_id
        self.next_id += 1
        reply(dbus.UInt32(notification_id))

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("orvane-test-notifications", "Orvane", "1.0", "1.2")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--markup", action="store_true", help="list body-markup among the capabilities")
    parser.add_argument("--fail-notify", action="store_true", help="answer Notify with a D-Bus error")
    parser.add_argument("--fail-capabilities", type=int, default=0, metavar="N",
                        help="answer the first N GetCapabilities calls with a D-Bus error")
    parser.add_argument("--never-answer", action="append", default=[], choices=["GetCapabilities", "Notify"],
                        help="never answer this method")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, options)
    reply = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        print("notification_server: %s is taken" % NAME, file=sys.stderr, flush=True)
        return 1
    record({"ready": True})
    loop = GLib.MainLoop()
    # Ends when terminated, or when the test that started it is gone (its end of standard input closes).
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP, lambda *_: loop.quit() or False)
    loop.run()
    del server
    return 0


if __name__ == "__main__":
    sys.exit(main())
