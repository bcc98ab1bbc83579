#!/usr/bin/python3
"""A session manager for the tests: owns org.freedesktop.login1 on the bus it is started on.

Answers GetSessionByPID (or fails it with --no-pid-lookup, leaving GetSession("auto")) with one
session object, and emits that session's Lock and Unlock signals when told on standard input:
"lock", "unlock", or "rogue-lock" (a Lock signal from another connection that does not own the
name, as any process on the bus could send). Prints {"ready": true} once it owns the name, then
one JSON line per call it answers.
"""
import argparse
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_37"


def record(entry):
    print(json.dumps(entry), flush=True)


class NoSuchSession(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.login1.NoSessionForPID"


class Manager(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, "/org/freedesktop/login1")
        self.options = options

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        record({"method": "GetSessionByPID", "pid": int(pid)})
        if self.options.no_pid_lookup:
            raise NoSuchSession("no session for that process")
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, name):
        record({"method": "GetSession", "name": str(name)})
        return dbus.ObjectPath(SESSION_PATH)


class Session(dbus.service.Object):
    @dbus.service.signal(SESSION, signature="")
    def Lock(self):
        pass

    @dbus.service.signal(SESSION, signature="")
    def Unlock(self):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-pid-lookup", action="store_true")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # Another connection on the same bus, which owns nothing: its signals must not count.
    rogue_bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    Manager(bus, options)
    session = Session(bus, SESSION_PATH)
    rogue = Session(rogue_bus, SESSION_PATH)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = line.strip()
        if command == "lock":
            session.Lock()
        elif command == "unlock":
            session.Unlock()
        elif command == "rogue-lock":
            rogue.Lock()
        record({"sent": command})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    record({"ready": True, "name": str(name.get_name())})
    loop.run()


if __name__ == "__main__":
    main()
