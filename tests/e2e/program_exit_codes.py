#!/usr/bin/python3
"""The program's exit codes: 0 after the user closes the window, 1 when no window can be made.

Usage: program_exit_codes.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

TITLE = "Orvane Zavudo"


def find_window(d, title):
    pending = [d.screen().root]
    while pending:
        window = pending.pop()
        try:
            name = window.get_full_text_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            if name is None:
                name = window.get_wm_name()
            # Qt also names its hidden group leader; the window is the one that is shown.
            if name == title and window.get_attributes().map_state == X.IsViewable:
                return window
            pending.extend(window.query_tree().children)
        except Exception:
            continue  # windows come and go while we look
    return None


def close_like_a_window_manager(d, window):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    d.flush()


def main():
    program = os.path.join(sys.argv[1], "runner", "orvanemobile")
    env = dict(os.environ, XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="orvane-exit-"))
    failures = []

    # No display: the window cannot be made.
    no_display = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    no_display["QT_QPA_PLATFORM"] = "xcb"
    code = subprocess.run([program], env=no_display, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=30).returncode
    if code != 1:
        failures.append("without a display the exit code is %d, not 1" % code)

    # The user closes the window.
    client = subprocess.Popen([program, "a", "b"], env=env)
    d = display.Display()
    window = None
    deadline = time.monotonic() + 20
    while window is None and time.monotonic() < deadline:
        window = find_window(d, TITLE)
        time.sleep(0.1)
    if window is None:
        client.kill()
        failures.append("no window titled %r appeared" % TITLE)
    else:
        geometry = window.get_geometry()
        print("window", geometry.width, "x", geometry.height)
        close_like_a_window_manager(d, window)
        try:
            # Generous: the fuzzer may be compiling on the other core.
            code = client.wait(30)
            if code != 0:
                failures.append("after closing the window the exit code is %d, not 0" % code)
        except subprocess.TimeoutExpired:
            # Say where it hangs before ending it.
            subprocess.run(["gdb", "-p", str(client.pid), "-batch", "-ex", "thread apply all bt"],
                           stdout=sys.stdout, stderr=subprocess.STDOUT, timeout=60)
            client.kill()
            failures.append("the program did not end after its window was closed")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
