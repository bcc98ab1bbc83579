#!/usr/bin/python3
"""A polkit authority for the tests: owns org.freedesktop.PolicyKit1 on the bus at --address.

Answers CheckAuthorization the way --answer says; given several times, the calls take the answers in
turn and the last one repeats:
  authorized      (true, false, {})
  not-authorized  (false, false, {})
  challenge       (false, true, {})
  dismissed       (false, false, {"polkit.dismissed": "true"})
  error           a D-Bus error, org.freedesktop.PolicyKit1.Error.Failed
  never           no answer at all (until CancelCheckAuthorization, which it records)
  malformed       a reply of another signature, (bb)

Prints one JSON object a line on standard output: {"ready": true} once it owns the name, then one
record per call. A CheckAuthorization record has the message's signature, the subject's kind and
details with their D-Bus types, the action id, details, flags and cancellation id, and the caller's
pid and start time as the bus and /proc know them, independently of what the caller claims.
"""
import argparse
import json
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.PolicyKit1"
PATH = "/org/freedesktop/PolicyKit1/Authority"
AUTHORITY = "org.freedesktop.PolicyKit1.Authority"
CHECK_SIGNATURE = "(sa{sv})sa{ss}us"
ANSWERS = ["authorized", "not-authorized", "challenge", "dismissed", "error", "never", "malformed"]

# dbus-python hands values over as its own types; the records name the wire type.
TYPE_CODES = [(dbus.Boolean, "b"), (dbus.Byte, "y"), (dbus.Int16, "n"), (dbus.UInt16, "q"), (dbus.Int32, "i"),
              (dbus.UInt32, "u"), (dbus.Int64, "x"), (dbus.UInt64, "t"), (dbus.Double, "d"),
              (dbus.ObjectPath, "o"), (dbus.Signature, "g"), (dbus.String, "s")]


class Failed(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.PolicyKit1.Error.Failed"


class InvalidArgs(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


def record(entry):
    print(json.dumps(entry), flush=True)


def type_code(value):
    for kind, code in TYPE_CODES:
        if isinstance(value, kind):
            return code
    return "?"


def start_time(pid):
    """Field 22 of /proc/PID/stat; the command name before it may hold spaces and parentheses."""
    with open("/proc/%d/stat" % pid) as stat:
        line = stat.read()
    return int(line[line.rindex(")") + 1:].split()[22 - 3])


class Authority(dbus.service.Object):
    def __init__(self, bus, answers):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answers = answers
        self.calls = 0
        self.unanswered = {}  # cancellation id -> the error callback of a call held without an answer

    def next_answer(self):
        answer = self.answers[min(self.calls, len(self.answers) - 1)]
        self.calls += 1
        return answer

    def caller_pid(self, sender):
        return int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", "s", (sender,)))

    # dbus-python does not hold the incoming message to in_signature: the message's own signature is
    # checked below.
    @dbus.service.method(AUTHORITY, in_signature=CHECK_SIGNATURE, out_signature="(bba{ss})",
                         sender_keyword="sender", message_keyword="msg", connection_keyword="conn",
                         async_callbacks=("reply", "error"))
    def CheckAuthorization(self, subject, action_id, details, flags, cancellation_id, sender, msg, conn, reply, error):
        signature = msg.get_signature()
        kind, subject_details = subject
        pid = self.caller_pid(sender)
        record({
            "method": "CheckAuthorization",
            "signature": signature,
            "subject_kind": str(kind),
            "subject": {str(k): int(v) if isinstance(v, int) else str(v) for k, v in subject_details.items()},
            "subject_types": {str(k): type_code(v) for k, v in subject_details.items()},
            "action": str(action_id),
            "details": {str(k): str(v) for k, v in details.items()},
            "flags": int(flags),
            "cancellation_id": str(cancellation_id),
            "caller_pid": pid,
            "caller_start_time": start_time(pid),
        })
        if signature != CHECK_SIGNATURE:
            error(InvalidArgs("CheckAuthorization takes %s, not %s" % (CHECK_SIGNATURE, signature)))
            return
        answer = self.next_answer()
        if answer == "authorized":
            reply((True, False, dbus.Dictionary({}, signature="ss")))
        elif answer == "not-authorized":
            reply((False, False, dbus.Dictionary({}, signature="ss")))
        elif answer == "challenge":
            reply((False, True, dbus.Dictionary({}, signature="ss")))
        elif answer == "dismissed":
            reply((False, False, dbus.Dictionary({"polkit.dismissed": "true"}, signature="ss")))
        elif answer == "error":
            error(Failed("Action %s is not registered" % action_id))
        elif answer == "never":
            self.unanswered[str(cancellation_id)] = error
        elif answer == "malformed":
            wrong = dbus.lowlevel.MethodReturnMessage(msg)
            wrong.append(dbus.Struct((True, False), signature="bb"), signature="(bb)")
            conn.send_message(wrong)

    @dbus.service.method(AUTHORITY, in_signature="s", out_signature="")
    def CancelCheckAuthorization(self, cancellation_id):
        record({"method": "CancelCheckAuthorization", "cancellation_id": str(cancellation_id)})
        error = self.unanswered.pop(str(cancellation_id), None)
        if error:
            error(dbus.exceptions.DBusException("The authorization check was cancelled",
                                                name="org.freedesktop.PolicyKit1.Error.Cancelled"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", required=True, help="the bus to serve on")
    parser.add_argument("--answer", action="append", choices=ANSWERS, help="how to answer the next call")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    authority = Authority(bus, options.answer or ["authorized"])
    reply = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("polkit_authority: %s is taken" % NAME, file=sys.stderr, flush=True)
        return 1
    record({"ready": True})
    loop = GLib.MainLoop()
    # Ends when terminated, or when the test that started it is gone (its end of standard input closes).
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP, lambda *_: loop.quit() or False)
    loop.run()
    del authority
    return 0


if __name__ == "__main__":
    sys.exit(main())
