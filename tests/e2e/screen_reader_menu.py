#!/usr/bin/python3
"""The web shell's menu, used with the keyboard and read over AT-SPI, as a screen reader user does.

The program starts on the development appliance (saved as the last one). With the focus in the page,
the menu key (F10, a real key through the X server) must expand the top bar and open the menu, and the
open menu must be on the accessibility bus under the program, with every entry named, the disabled
ones marked so, and the current one focused. Escape closes it and collapses the bar; arrows and Enter
choose "Reload" (the page is fetched again) and "Switch server" (the selection screen replaces the
shell).

Usage: screen_reader_menu.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import sys
import tempfile
import time

import pyatspi

from atspi_driver import (MENU_ROLES, Keyboard, dump, find, focused_entry, log_records, program, start_program,
                          stop_all, wait_for)

MODEL = "Orvane Edge Home"  # the devbox's model: the web shell's name
ENTRIES = [("GALLERY", False), ("Music", True), ("Photos", True), ("Videos", True), ("AGENDA", False),
           ("Assistant", True), ("SETTINGS", False), ("Box status", True), ("App Lock", True),
           ("Forget microphone permission", False), ("Reload", True), ("Switch server", True),
           ("Forget this server", True)]


def entries(menu):
    """The menu's entries as a screen reader reads them: name and whether it can be chosen."""
    found = []
    for i in range(menu.childCount):
        entry = menu.getChildAtIndex(i)
        if entry.getRole() == pyatspi.ROLE_SEPARATOR:
            continue
        assert entry.getRole() == pyatspi.ROLE_MENU_ITEM, (entry.name, entry.getRoleName())
        state = entry.getState()
        found.append((entry.name, state.contains(pyatspi.STATE_ENABLED) and state.contains(pyatspi.STATE_SENSITIVE)))
    return found


def open_menu(keys):
    keys.key("F10")
    return wait_for("the menu on the bus", lambda: find(MENU_ROLES, "Menu"), 15)


def page_document():
    """The web view's document as it is now on the bus (None while there is none)."""
    return pyatspi.findDescendant(program(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_DOCUMENT_WEB)


def page_extents():
    """Where the document is on the screen, once it has a size there (None before)."""
    x, y, w, h = page_document().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (x, y, w, h) if w > 0 and h > 0 else None


def page_loads(log):
    """How often the devbox served the page at /."""
    return sum(record.get("method") == "GET" and record.get("path") == "/" for record in log_records(log))


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-menu-")
    children = []
    try:
        _, log = start_program(build, work, children)

        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 60)
        bar = wait_for("the top bar", lambda: find(pyatspi.ROLE_TOOL_BAR, "Top bar"))
        wait_for("the page in the web view", page_document, 60)
        # Closed, the menu is nowhere on the bus.
        assert find(MENU_ROLES, "Menu") is None

        # The focus in the page: a click into it, below the bar.
        keys = Keyboard()
        # The engine names the document before it gives it a place on the screen, and may replace it
        # as the page settles: asked for afresh each time.
        x, y, w, h = wait_for("the page's place on the screen", page_extents, 30)
        keys.click(x + w / 2, y + h - 40)
        time.sleep(0.5)
        print("clicked into the page")

        # The menu key from the page: the bar expands and the menu is on the bus.
        menu = open_menu(keys)
        # Reached from the program, like its other windows: the program is its parent.
        assert menu.parent is not None and menu.parent.getRole() == pyatspi.ROLE_APPLICATION, menu.parent
        assert bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[3] > 14, "the bar did not expand"
        found = wait_for("the menu's entries", lambda: entries(menu) == ENTRIES and entries(menu), 10)
        print("menu on the bus:", found)
        wait_for("the first entry that can be chosen focused", lambda: focused_entry(menu) == "Music", 10)
        grabs = os.path.join(build, "grabs")
        os.makedirs(grabs, exist_ok=True)
        keys.grab_png(os.path.join(grabs, "screen-reader-menu.png"))

        # Escape: the menu leaves the bus and the bar collapses.
        keys.key("Escape")
        wait_for("the menu to close", lambda: find(MENU_ROLES, "Menu") is None, 10)
        wait_for("the bar to collapse",
                 lambda: bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[3] == 14, 10)
        print("Escape closed the menu and collapsed the bar")

        # Down past "Photos", "Videos", "Assistant", "Box status" and "App Lock" (the disabled header and
        # entry between them skipped) to "Reload", Enter: the page is fetched again.
        loads = page_loads(log)
        menu = open_menu(keys)
        for _ in range(6):
            keys.key("Down")
        wait_for("Reload focused", lambda: focused_entry(menu) == "Reload", 10)
        keys.key("Return")
        wait_for("the menu to close", lambda: find(MENU_ROLES, "Menu") is None, 10)
        wait_for("the page to load again", lambda: page_loads(log) > loads, 30)
        print("Reload fetched the page again")

        # Down seven times to "Switch server", Enter: the selection screen replaces the web shell.
        menu = open_menu(keys)
        for _ in range(7):
            keys.key("Down")
        wait_for("Switch server focused", lambda: focused_entry(menu) == "Switch server", 10)
        keys.key("Return")
        wait_for("the selection screen", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Connect"), 30)
        wait_for("the web shell to go", lambda: find(pyatspi.ROLE_FILLER, MODEL) is None, 30)
        print("Switch server opened the selection screen")
        return 0
    except AssertionError as error:
        print("FAILED:", error)
        dump()
        return 1
    finally:
        stop_all(children)


if __name__ == "__main__":
    sys.exit(main())
