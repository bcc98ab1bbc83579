#!/usr/bin/python3
"""One program per configuration folder: a second start brings the first one's window forward and ends
with 0; a start with another configuration folder runs beside it; a socket left by a killed program does
not stop the next start.

Usage: program_single_instance.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_exit_codes import TITLE, close_like_a_window_manager  # noqa: E402

RAISED = "single instance: another start brought the window forward"
HANDED_OVER = "orvanemobile: already running; its window was brought forward"


def shown_windows(d):
    """The program windows that are shown, whoever made them."""
    found, pending = [], [d.screen().root]
    while pending:
        window = pending.pop()
        try:
            name = window.get_full_text_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            if (name or window.get_wm_name()) == TITLE and window.get_attributes().map_state == X.IsViewable:
                found.append(window)
            pending.extend(window.query_tree().children)
        except Exception:
            continue  # windows come and go while we look
    return found


def wait_until(what, check, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Program:
    """The program started with its own configuration folder; its standard output read as it comes."""

    def __init__(self, build, config):
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        self.process = subprocess.Popen([os.path.join(build, "runner", "orvanemobile")], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def said(self, text):
        return text in self.lines


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-single-")
    first_home, other_home = os.path.join(work, "first"), os.path.join(work, "other")
    d = display.Display()
    programs = []
    try:
        first = Program(build, first_home)
        programs.append(first)
        wait_until("the first window", lambda: len(shown_windows(d)) == 1)

        # The same configuration again: handed over, ended with 0, and the first one heard it.
        second = Program(build, first_home)
        programs.append(second)
        code = second.process.wait(30)
        assert code == 0, "the second start ended with %d" % code
        wait_until("the second start's words", lambda: second.said(HANDED_OVER), 5)
        wait_until("the first program told to come forward", lambda: first.said(RAISED))
        assert len(shown_windows(d)) == 1, "a second window came"
        print("a second start brought the first window forward and ended")

        # Another configuration folder: a program of its own, beside the first.
        other = Program(build, other_home)
        programs.append(other)
        wait_until("the other configuration's window", lambda: len(shown_windows(d)) == 2)
        assert other.process.poll() is None
        print("another configuration runs beside it")

        # The first one killed: its socket stays behind, and the next start runs all the same.
        first.process.send_signal(signal.SIGKILL)
        first.process.wait(30)
        wait_until("the killed program's window to go", lambda: len(shown_windows(d)) == 1)
        again = Program(build, first_home)
        programs.append(again)
        wait_until("a new first window", lambda: len(shown_windows(d)) == 2)
        assert again.process.poll() is None
        # And it listens in the killed one's place: the start after it hands over to it.
        last = Program(build, first_home)
        programs.append(last)
        code = last.process.wait(30)
        assert code == 0 and last.process.poll() == 0, "the start after it ended with %d" % code
        wait_until("the new first program told to come forward", lambda: again.said(RAISED))
        print("a socket left by a killed program did not stop the next start, which took its place")

        for window in shown_windows(d):
            close_like_a_window_manager(d, window)
        for program in (other, again):
            code = program.process.wait(30)
            assert code == 0, "closed, a program ended with %d" % code
        return 0
    except AssertionError as error:
        print("FAILED:", error)
        return 1
    finally:
        for program in programs:
            if program.process.poll() is None:
                program.process.kill()
                program.process.wait()


if __name__ == "__main__":
    sys.exit(main())
