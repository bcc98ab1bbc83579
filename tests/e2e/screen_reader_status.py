#!/usr/bin/python3
"""The Box status screen, opened from the web shell's menu with the keyboard and read over AT-SPI, as a
screen reader user does.

The program starts on the development appliance. Opened before the page has signed in, the screen must say
so. Then the user signs in to the page with the keyboard, opens the menu (F10) and chooses "Box status"
(Enter) again. Every text the screen shows must then be on the
accessibility bus under the program: the title, the gauges' labels and percentages, the panels' headings,
a service's name, the connection row, the uptime; every control must be named and reachable with Tab;
Escape must take the user back to the web shell.

Usage: screen_reader_status.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import re
import sys
import tempfile
import time

import pyatspi

from atspi_driver import (Keyboard, choose_in_menu, dump, find, focus_page, program, sign_in_by_keyboard, start_program,
                          stop_all, wait_for)

MODEL = "Orvane Edge Home"  # the devbox's model: the title of the web shell and of the status screen
SIGN_IN = "Sign in on the main page first, then come back."


def texts(root):
    """Every name and description under root, as a screen reader can read them."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            found.append(node.name or "")
            found.append(node.description or "")
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    walk(root, 0)
    return found


def focused(root):
    """The element that has the keyboard focus among those on screen."""
    found = pyatspi.findAllDescendants(root, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                       and a.getState().contains(pyatspi.STATE_SHOWING))
    # The page's document beneath the screen may still say it has the focus: the last one is on top.
    return found[-1] if found else None


def open_status(keys):
    """F10 opens the menu on "Music", the first entry that can be chosen; Down past "Photos", "Videos" and
    "Assistant" moves to "Box status" and Enter opens it."""
    choose_in_menu(keys, "Music", 4, "Box status")


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-status-")
    children = []
    try:
        port, log = start_program(build, work, children)
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 60)
        keys = Keyboard()
        time.sleep(2)  # the shell fades in over the splash first
        focus_page(keys)

        # Before the page has signed in, the screen says so: the appliance answers its sign-in page.
        open_status(keys)
        wait_for("the sign-in message", lambda: find(pyatspi.ROLE_LABEL, SIGN_IN), 30)
        keys.key("Escape")
        wait_for("the sign-in message to go", lambda: find(pyatspi.ROLE_LABEL, SIGN_IN) is None, 15)
        print("not signed in: the screen said so, Escape went back")

        sign_in_by_keyboard(keys, log)
        print("signed in to the page")

        time.sleep(1)
        open_status(keys)
        wait_for("the status screen", lambda: find(pyatspi.ROLE_LABEL, "DIAGNOSTICS"), 30)
        print("the status screen is open")

        expected = [MODEL, "Back", "CPU", "GPU", "Memory", "Swap", "Disk", "CPU usage", "SERVICES", "AI Voice",
                    "DIAGNOSTICS", "Connection", "127.0.0.1:%d (secure gateway)" % port, "Live events",
                    "not connected", "Send test notification"]
        wait_for("the statistics", lambda: any(re.fullmatch(r"-?\d+%", t) for t in texts(program())), 30)
        read = wait_for("every text", lambda: all(e in texts(program()) for e in expected) and texts(program()), 30)
        assert any(t.startswith("up ") for t in read), "no uptime"
        assert any(t.startswith("ACTIVE GENERATIONS") for t in read), "no generations heading"
        print("read:", [t for t in read if t][:60])
        grabs = os.path.join(build, "grabs")
        os.makedirs(grabs, exist_ok=True)
        keys.grab_png(os.path.join(grabs, "screen-reader-status.png"))

        # Tab goes from control to control, each one named; the test notification's button is one of them.
        names = []
        for _ in range(6):
            keys.key("Tab")
            time.sleep(0.3)
            current = focused(program())
            assert current is not None, "nothing has the focus"
            chain = []
            node = current
            while node is not None and len(chain) < 6:
                chain.append((node.getRoleName(), node.name))
                node = node.parent
            assert current.name, "a control without a name: %r" % chain
            names.append(current.name)
        assert "Send test notification" in names, names
        assert "Back" in names, names
        print("Tab reaches:", names)

        # Escape: back to the web shell, the status screen off the bus.
        keys.key("Escape")
        wait_for("the status screen to go", lambda: find(pyatspi.ROLE_LABEL, "DIAGNOSTICS") is None, 15)
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 15)
        print("Escape went back to the web shell")
        return 0
    except AssertionError as error:
        print("FAILED:", error)
        dump()
        return 1
    finally:
        stop_all(children)


if __name__ == "__main__":
    sys.exit(main())
