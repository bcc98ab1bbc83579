#!/usr/bin/python3
"""The Assistant screen, opened from the web shell's menu with the keyboard and read over AT-SPI, as a
screen reader user does.

The program starts on the development appliance. Opened before the page has signed in, the screen must say
so. Then the user signs in to the page with the keyboard, opens the menu (F10) and chooses "Assistant"
(Enter) again. The tabs must be on the bus, and the Today tab's texts readable: its headings, the seeded
cards' headlines and detail lines. With Tab and the arrow keys the user goes to the Tasks tab, whose
completed group and check boxes are read; every control reached with Tab is named; the add button opens
the sheet, a dialog with named inputs; Escape closes it, and Escape again goes back to the web shell.

Usage: screen_reader_assistant.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import sys
import tempfile
import time

import pyatspi

from atspi_driver import (Keyboard, choose_in_menu, dump, find, focus_page, program, sign_in_by_keyboard, start_program,
                          stop_all, wait_for)
from screen_reader_status import MODEL, SIGN_IN

TABS = ["Today", "Events", "Tasks", "Reminders"]


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def shown(role, name, root=None):
    """The first element of that role and name that is on screen, or None: the pages of the other tabs
    are on the bus too, hidden."""
    root = root if root is not None else program()
    if root is None:
        return None
    wanted = role if isinstance(role, (tuple, list)) else (role,)
    return pyatspi.findDescendant(root, lambda a: a is not None and a.getRole() in wanted and a.name == name
                                  and showing(a))


def shown_texts(root):
    """Every name and description of what is on screen under root."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if not showing(node):
                return
            found.append(node.name or "")
            found.append(node.description or "")
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    walk(root, 0)
    return found


def tab_list():
    return pyatspi.findDescendant(program(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST
                                  and showing(a))


def current_tab():
    """The tab a screen reader announces as the current one: Qt names the tab list after it and marks its
    tab focused (this Qt has no selection on tab lists), whether or not the keyboard is in the tab bar."""
    tabs = tab_list()
    return tabs.name if tabs is not None else None


def focused(root):
    """The element that has the keyboard focus among those on screen. The current tab says it is focused
    even while the keyboard is elsewhere: it counts only while the tab bar itself has the focus."""
    tabs = tab_list()
    in_bar = tabs is not None and tabs.getState().contains(pyatspi.STATE_FOCUSED)
    found = pyatspi.findAllDescendants(root, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED)
                                       and a.getState().contains(pyatspi.STATE_SHOWING)
                                       and (in_bar or a.getRole() != pyatspi.ROLE_PAGE_TAB))
    # The page's document beneath the screen may still say it has the focus: the last one is on top.
    return found[-1] if found else None


def states(node):
    return [pyatspi.stateToString(s) for s in node.getState().getStates()]


def describe(node):
    """The focused element and its ancestors, for a failure's message."""
    chain = []
    while node is not None and len(chain) < 6:
        chain.append((node.getRoleName(), node.name))
        node = node.parent
    return chain


def open_assistant(keys):
    """F10 opens the menu on "Music", the first entry that can be chosen; Down past "Photos" and "Videos"
    moves to "Assistant" and Enter opens it."""
    choose_in_menu(keys, "Music", 3, "Assistant")


def tab_to(keys, what, test, steps=30):
    """Presses Tab until the focused element passes test; the names of those passed on the way."""
    names = []
    for _ in range(steps):
        keys.key("Tab")
        time.sleep(0.3)
        current = focused(program())
        assert current is not None, "nothing has the focus after %r" % names
        assert current.name, "a control without a name: %r" % describe(current)
        names.append(current.name)
        if test(current):
            return current, names
    raise AssertionError("Tab did not reach %s: %r" % (what, names))


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-assistant-")
    children = []
    try:
        _, log = start_program(build, work, children)
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 60)
        keys = Keyboard()
        time.sleep(2)  # the shell fades in over the splash first
        focus_page(keys)

        # Before the page has signed in, the screen says so: the appliance answers its sign-in page.
        open_assistant(keys)
        wait_for("the sign-in message", lambda: shown(pyatspi.ROLE_LABEL, SIGN_IN), 30)
        keys.key("Escape")
        wait_for("the sign-in message to go", lambda: find(pyatspi.ROLE_LABEL, SIGN_IN) is None, 15)
        print("not signed in: the screen said so, Escape went back")

        sign_in_by_keyboard(keys, log)
        print("signed in to the page")

        time.sleep(1)
        open_assistant(keys)
        tabs = [wait_for("the tab " + name, lambda name=name: shown(pyatspi.ROLE_PAGE_TAB, name), 30)
                for name in TABS]
        assert current_tab() == "Today", "the current tab is read as %r" % current_tab()
        assert tabs[0].getState().contains(pyatspi.STATE_FOCUSED), \
            "the Today tab is not marked as the current one: %r" % states(tabs[0])
        print("the Assistant screen is open with its tabs:", [t.name for t in tabs])

        # The Today tab: its headings, the seeded cards' headlines and a detail line.
        today = ["Assistant", "Back", "Refresh", "EVENTS", "TASKS DUE", "REMINDERS", "Team stand-up", "Buy groceries",
                 "Pay the electricity bill", "Take vitamins", "Stand-up notes", "Today 9:05 AM · Room 2",
                 "Today 9:05 AM · weekly"]
        try:
            read = wait_for("the Today tab's texts", lambda: all(e in shown_texts(program()) for e in today)
                            and shown_texts(program()), 30)
        except AssertionError:
            read = shown_texts(program())
            raise AssertionError("not read on the Today tab: %r; read: %r"
                                 % ([e for e in today if e not in read], [t for t in read if t]))
        for heading in ("EVENTS", "TASKS DUE", "REMINDERS"):
            assert shown(pyatspi.ROLE_LABEL, heading), heading + " is not a label on screen"
        print("read on Today:", [t for t in read if t][:60])

        # Tab to the tab bar, then Right to Events and Tasks.
        def in_tab_bar(node):
            return node.getRole() in (pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST)
        bar, walked = tab_to(keys, "the tab bar", in_tab_bar)
        print("Tab to the tab bar:", walked, "->", describe(bar)[:2])
        for name in ("Events", "Tasks"):
            keys.key("Right")
            wait_for(name + " current", lambda name=name: current_tab() == name, 10)
        wait_for("the Tasks tab's completed group", lambda: shown(pyatspi.ROLE_LABEL, "COMPLETED"), 10)
        read = shown_texts(program())
        assert "Renew passport" in read, "Renew passport is not read: %r" % [t for t in read if t]
        assert any("urgent" in t for t in read), "the urgent task's detail is not read: %r" % [t for t in read if t]
        assert "Today 9:05 AM · Room 2" not in read, "the Today tab still read on the Tasks tab"
        check = wait_for("the check box of Renew passport", lambda: pyatspi.findDescendant(
            program(), lambda a: a is not None and a.name == "Done: Renew passport" and showing(a)), 10)
        role = check.getRole()
        print("Done: Renew passport is a %r, checked: %s" % (check.getRoleName(),
                                                             check.getState().contains(pyatspi.STATE_CHECKED)))
        assert role in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON), \
            "Done: Renew passport is read as a %s, not a check box" % check.getRoleName()
        assert not check.getState().contains(pyatspi.STATE_CHECKED), "an open task read as done"
        done = wait_for("the check box of Water the plants", lambda: shown(role, "Done: Water the plants"), 10)
        assert done.getState().contains(pyatspi.STATE_CHECKED), "a completed task read as not done"
        print("the Tasks tab is read")
        grabs = os.path.join(build, "grabs")
        os.makedirs(grabs, exist_ok=True)
        keys.grab_png(os.path.join(grabs, "screen-reader-assistant.png"))

        # Tab goes from control to control, each one named, round the whole screen.
        names = []
        first = None
        for _ in range(40):
            keys.key("Tab")
            time.sleep(0.3)
            current = focused(program())
            assert current is not None, "nothing has the focus after %r" % names
            assert current.name, "a control without a name: %r" % describe(current)
            key = (current.getRoleName(), current.name)
            if key == first and all(n in names for n in ("Back", "Refresh", "New task")):
                break
            first = first or key
            names.append(current.name)
        print("Tab reaches:", names)
        for name in ("Back", "Refresh", "New task", "Done: Renew passport"):
            assert name in names, "Tab does not reach %s: %r" % (name, names)

        # The add button opens the sheet: a dialog named by its heading, with named inputs.
        tab_to(keys, "the add button", lambda node: node.name == "New task", 40)
        keys.key("space")
        sheet = wait_for("the New task sheet", lambda: shown(pyatspi.ROLE_DIALOG, "New task"), 15)
        for role, name in ((pyatspi.ROLE_TEXT, "Title"), (pyatspi.ROLE_TEXT, "Notes (optional)"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Add")):
            wait_for(name + " in the sheet", lambda role=role, name=name: shown(
                (role, pyatspi.ROLE_ENTRY) if role == pyatspi.ROLE_TEXT else role, name, sheet), 10)
        title = wait_for("the focus in the sheet", lambda: focused(program()), 10)
        assert title.name == "Title", "the sheet opens with the focus on %r" % describe(title)
        print("the sheet is open; focus on", describe(title)[:2])
        keys.grab_png(os.path.join(grabs, "screen-reader-assistant-sheet.png"))
        keys.key("Escape")
        wait_for("the sheet to close", lambda: shown(pyatspi.ROLE_DIALOG, "New task") is None, 15)
        after = wait_for("the focus back on the screen", lambda: focused(program()), 10)
        assert after.name == "New task", "the sheet gone, the focus is on %r" % describe(after)
        print("Escape closed the sheet; focus back on", describe(after)[:2])

        # Escape again: back to the web shell, the screen off the bus, the keyboard in the page.
        keys.key("Escape")

        def screen_gone():
            if children[-1].poll() is not None:
                return "ended"
            return program() is not None and find(pyatspi.ROLE_PAGE_TAB, "Tasks") is None
        gone = wait_for("the Assistant screen to go", screen_gone, 15)
        assert gone != "ended", "the program ended (%d) going back to the web shell after the sheet" \
            % children[-1].returncode
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 15)
        print("Escape went back to the web shell")
        return 0
    except AssertionError as error:
        print("FAILED:", error)
        if children and children[-1].poll() is not None:
            print("the program has ended with", children[-1].returncode)
        dump()
        return 1
    finally:
        stop_all(children)


if __name__ == "__main__":
    sys.exit(main())
