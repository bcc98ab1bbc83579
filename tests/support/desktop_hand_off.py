#!/usr/bin/python3
"""Stand-ins for the desktop's portal (org.freedesktop.portal.OpenURI) and file manager
(org.freedesktop.FileManager1) on a test's own bus.

Prints one JSON object a line on standard output: {"ready": true} once it owns its names, then one
record per call. OpenFile records the message's signature, the parent window, the options and what
the descriptor it got names (its path through /proc/self/fd, and the SHA-256 of what it reads);
ShowItems records the signature, the URIs and the startup id. Marker (org.orvane.test.HandOff) records
itself: a test that sees it knows every earlier call has been recorded.
"""
import argparse
import hashlib
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
OPEN_URI = "org.freedesktop.portal.OpenURI"
OPEN_FILE_SIGNATURE = "sha{sv}"
FILE_MANAGER = "org.freedesktop.FileManager1"
FILE_MANAGER_PATH = "/org/freedesktop/FileManager1"
SHOW_ITEMS_SIGNATURE = "ass"
MARKER_NAME = "org.orvane.test.HandOff"
MARKER_PATH = "/org/orvane/test/HandOff"
# Read at most this much of a handed file: the tests' files are small.
READ_LIMIT_BYTES = 1 << 20


class PortalFailed(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.Failed"


class InvalidArgs(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


def record(entry):
    print(json.dumps(entry), flush=True)


def plain(value):
    """A D-Bus value as JSON: booleans stay booleans."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (int, float)):
        return value
    return str(value)


def describe_fd(unix_fd):
    fd = unix_fd.take()
    try:
        target = os.readlink("/proc/self/fd/%d" % fd)
        digest = hashlib.sha256()
        left = READ_LIMIT_BYTES
        while left > 0:
            chunk = os.read(fd, min(65536, left))
            if not chunk:
                break
            digest.update(chunk)
            left -= len(chunk)
        return target, digest.hexdigest()
    finally:
        os.close(fd)


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.options = options
        self.requests = 0

    # dbus-python does not check the incoming signature against in_signature: it is checked here.
    @dbus.service.method(OPEN_URI, in_signature=OPEN_FILE_SIGNATURE, out_signature="o", message_keyword="msg")
    def OpenFile(self, parent_window, fd, options, msg):
        signature = msg.get_signature()
        target, sha256 = describe_fd(fd) if signature == OPEN_FILE_SIGNATURE else (None, None)
        record({"method": "OpenFile", "signature": signature, "parent": str(parent_window), "target": target,
                "sha256": sha256, "options": plain(options)})
        if signature != OPEN_FILE_SIGNATURE:
            raise InvalidArgs("OpenFile takes %s, not %s" % (OPEN_FILE_SIGNATURE, signature))
        if self.options.portal_error is not None:
            raise PortalFailed(self.options.portal_error)
        self.requests += 1
        return dbus.ObjectPath("%s/request/test/r%d" % (PORTAL_PATH, self.requests))


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, FILE_MANAGER_PATH)

    @dbus.service.method(FILE_MANAGER, in_signature=SHOW_ITEMS_SIGNATURE, out_signature="", message_keyword="msg")
    def ShowItems(self, uris, startup_id, msg):
        signature = msg.get_signature()
        record({"method": "ShowItems", "signature": signature, "uris": plain(uris), "startup_id": str(startup_id)})
        if signature != SHOW_ITEMS_SIGNATURE:
            raise InvalidArgs("ShowItems takes %s, not %s" % (SHOW_ITEMS_SIGNATURE, signature))


class Marker(dbus.service.Object):
    @dbus.service.method(MARKER_NAME, in_signature="", out_signature="")
    def Marker(self):
        record({"method": "Marker"})


def own(bus, name):
    reply = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        print("desktop_hand_off: %s is taken" % name, file=sys.stderr, flush=True)
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", required=True, help="the bus to serve on")
    parser.add_argument("--portal", action="store_true", help="own the desktop portal")
    parser.add_argument("--file-manager", action="store_true", help="own the file manager")
    parser.add_argument("--portal-error", metavar="TEXT", help="answer OpenFile with a portal error saying TEXT")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    objects = [Marker(bus, MARKER_PATH)]
    names = [MARKER_NAME]
    if options.portal:
        objects.append(Portal(bus, options))
        names.append(PORTAL_NAME)
    if options.file_manager:
        objects.append(FileManager(bus))
        names.append(FILE_MANAGER)
    if not all(own(bus, name) for name in names):
        return 1
    record({"ready": True})
    loop = GLib.MainLoop()
    # Ends when terminated, or when the test that started it is gone (its end of standard input closes).
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP, lambda *_: loop.quit() or False)
    loop.run()
    del objects
    return 0


if __name__ == "__main__":
    sys.exit(main())
