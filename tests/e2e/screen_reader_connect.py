#!/usr/bin/python3
"""Drives the whole program the way a screen reader user would, over AT-SPI.

The development appliance announces itself over mDNS; the program, started with empty preferences,
routes from the splash to the selection screen, which must list the appliance as a pressable button
named by its name and host. Pressing it connects, verifies and opens the appliance's web application
in the web shell, and the appliance is saved as the last one.

Usage: screen_reader_connect.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_driver import find, program, stop_all, wait_for

NAME = "Screen Reader Edge"
BUTTON = NAME + ", 127.0.0.1"


def find_text(text):
    app = program()
    if app is None:
        return None
    return pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LABEL and a.name == text)


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    children = []
    try:
        children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        devbox = subprocess.Popen([os.path.join(build, "devbox", "orvane-devbox"), "--port", "1337",
                                   "--mdns-name", NAME], stdout=subprocess.PIPE, text=True)
        children.append(devbox)
        lines = []
        while not any("listening" in l for l in lines):
            line = devbox.stdout.readline()
            assert line, "the devbox did not start: " + "".join(lines)
            lines.append(line)
        time.sleep(0.5)  # the accessibility bus comes up alongside

        client = subprocess.Popen([os.path.join(build, "runner", "orvanemobile")], env=env)
        children.append(client)

        card = wait_for("the appliance's card", lambda: find(pyatspi.ROLE_PUSH_BUTTON, BUTTON))
        actions = card.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        assert "Press" in names or "press" in [n.lower() for n in names], names
        print("found", BUTTON, "with actions", names)
        actions.doAction([n.lower() for n in names].index("press"))

        # The web shell, named by the appliance's model, with the appliance's page in its web view.
        wait_for("the appliance's web shell", lambda: find(pyatspi.ROLE_FILLER, "Orvane Edge Home"))
        # (An accessible without children is falsy: compare with None.)
        wait_for("the page in the web view", lambda: pyatspi.findDescendant(
            program(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_DOCUMENT_WEB) is not None)
        print("opened", NAME, "in the web shell")

        client.terminate()
        client.wait(10)
        settings = open(os.path.join(work, "config", "Orvane", "Orvane Zavudo.conf")).read()
        assert "127.0.0.1" in settings and "1337" in settings and "last_server" in settings, settings
        print("saved as the last appliance")
        return 0
    except AssertionError as error:
        print("FAILED:", error)
        return 1
    finally:
        stop_all(children)


if __name__ == "__main__":
    sys.exit(main())
