#!/usr/bin/python3
"""A media-controls client for the tests, as a desktop panel would be one (python3-dbus).

  mpris_client.py props NAME     prints one JSON object: both interfaces' properties (GetAll), each value
                                 tagged with its D-Bus type, and the object's introspection text
  mpris_client.py monitor        prints {"ready": true}, then one JSON object a line per PropertiesChanged
                                 or Seeked signal of /org/mpris/MediaPlayer2, until its input closes
"""
import json
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


def tagged(value):
    """[type, value] with the D-Bus type as sent, so a test sees an object path or an int64 as such."""
    if isinstance(value, dbus.ObjectPath):
        return ["o", str(value)]
    if isinstance(value, dbus.Boolean):
        return ["b", bool(value)]
    if isinstance(value, dbus.Int64):
        return ["x", int(value)]
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.UInt64, dbus.Int16, dbus.UInt16, dbus.Byte)):
        return ["int:" + type(value).__name__, int(value)]
    if isinstance(value, dbus.Double):
        return ["d", float(value)]
    if isinstance(value, dbus.String):
        return ["s", str(value)]
    if isinstance(value, dbus.Dictionary):
        return ["a{" + (value.signature or "sv") + "}", {str(k): tagged(v) for k, v in value.items()}]
    if isinstance(value, dbus.Array):
        return ["a" + (value.signature or "?"), [tagged(v)[1] for v in value]]
    return [type(value).__name__, str(value)]


def props(name):
    bus = dbus.SessionBus()
    player = bus.get_object(name, PATH)
    properties = dbus.Interface(player, "org.freedesktop.DBus.Properties")
    out = {
        "root": {str(k): tagged(v) for k, v in properties.GetAll(ROOT).items()},
        "player": {str(k): tagged(v) for k, v in properties.GetAll(PLAYER).items()},
        "introspection": str(dbus.Interface(player, "org.freedesktop.DBus.Introspectable").Introspect()),
    }
    print(json.dumps(out), flush=True)


def monitor():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def changed(interface, values, invalidated):
        print(json.dumps({"method": "PropertiesChanged", "interface": str(interface),
                          "changed": {str(k): tagged(v) for k, v in values.items()},
                          "invalidated": [str(v) for v in invalidated]}), flush=True)

    def seeked(position):
        print(json.dumps({"method": "Seeked", "position": tagged(position)}), flush=True)

    bus.add_signal_receiver(changed, "PropertiesChanged", "org.freedesktop.DBus.Properties", path=PATH)
    bus.add_signal_receiver(seeked, "Seeked", PLAYER, path=PATH)
    loop = GLib.MainLoop()
    # Ends with the test: its end closes this script's input.
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *_: loop.quit())
    # The match rules are in place once the bus has answered a call made after them.
    bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
        dbus_interface="org.freedesktop.DBus")
    print(json.dumps({"ready": True}), flush=True)
    loop.run()


if __name__ == "__main__":
    if sys.argv[1] == "props":
        props(sys.argv[2])
    else:
        monitor()
