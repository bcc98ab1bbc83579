"""What the scripts that drive the whole program over AT-SPI share: finding the program and its
elements on the accessibility bus as a screen reader does, and pressing keys and the pointer through
the X server as a user does (XTest).

Run inside scripts/test-env, with /usr/bin/python3.
"""
import json
import os
import re
import struct
import subprocess
import time
import zlib

import pyatspi
from Xlib import X, XK, display
from Xlib.ext import xtest


def wait_for(what, find, seconds=30.0):
    """What find() returns once it is neither None nor False (an accessible without children is falsy)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under us while screens come and go
            found = None
        if found is not None and found is not False:
            return found
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name in ("orvanemobile", "Orvane Zavudo"):
            return app
    return None


def find(role, name, root=None):
    """The first element of that role and name under root (the program by default), or None."""
    root = root if root is not None else program()
    if root is None:
        return None
    return pyatspi.findDescendant(root, lambda a: a is not None and a.getRole() in roles(role) and a.name == name)


def roles(role):
    return role if isinstance(role, (tuple, list)) else (role,)


class Keyboard:
    """Keys and clicks through the X server, the way a person's keyboard and pointer reach the program."""

    def __init__(self):
        self.display = display.Display()

    def key(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        assert code, "no key for " + name
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def click(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def grab_png(self, path):
        """Saves what the display shows as a PNG."""
        root = self.display.screen().root
        geometry = root.get_geometry()
        width, height = geometry.width, geometry.height
        image = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
        rows = bytearray()
        for y in range(height):
            row = data[y * width * 4:(y + 1) * width * 4]
            rgb = bytearray(width * 3)  # from BGRX
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows.append(0)
            rows += rgb

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
            out.write(chunk(b"IEND", b""))


def start_program(build, work, children, devbox_arguments=()):
    """Starts the accessibility bus, a devbox (its log in work/requests.log) and the program with the devbox
    saved as its last appliance, so that it opens its web shell. Every process goes into children, in
    order. Returns the devbox's port and its log's path."""
    log = os.path.join(work, "requests.log")
    children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    devbox = subprocess.Popen([os.path.join(build, "devbox", "orvane-devbox"), "--port", "0", "--no-mdns",
                               "--log", log, *devbox_arguments], stdout=subprocess.PIPE, text=True)
    children.append(devbox)
    port = None
    while port is None:
        line = devbox.stdout.readline()
        assert line, "the devbox did not start"
        match = re.search(r"listening on http://[^:]+:(\d+)", line)
        port = match and int(match.group(1))
    time.sleep(0.5)  # the accessibility bus comes up alongside

    # Saved as the last appliance, so the program opens it at start.
    config = os.path.join(work, "config", "Orvane")
    os.makedirs(config)
    record = json.dumps({"name": "Menu Edge", "host": "127.0.0.1", "port": port, "scheme": "http",
                         "attributes": {}, "manual": True}, separators=(",", ":"))
    with open(os.path.join(config, "Orvane Zavudo.conf"), "w") as prefs:
        prefs.write("[General]\nlast_server=\"%s\"\n" % record.replace("\\", "\\\\").replace('"', '\\"'))
    # The page's own elements are on the bus only with the engine's accessibility on (off by default on
    # Linux).
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY="1")
    children.append(subprocess.Popen([os.path.join(build, "runner", "orvanemobile")], env=env))
    return port, log


def stop_all(children):
    """Ends every process in children, last first."""
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()


def dump():
    """The program's tree as the bus shows it, to see what was there instead."""
    def walk(node, depth):
        if node is None or depth > 30:
            return
        try:
            print("  " * depth + "%s %r" % (node.getRoleName(), node.name))
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    try:
        walk(program(), 0)
    except Exception:
        pass


def log_records(log):
    """The devbox's request log, one record per request (a line cut short by a write in progress is skipped)."""
    with open(log) as lines:
        for line in lines:
            try:
                yield json.loads(line)
            except ValueError:
                continue


def signed_in(log):
    """Whether the devbox's request log shows the page's sign-in form accepted."""
    return any(record.get("method") == "POST" and record.get("path") == "/login" and record.get("status") == 303
               for record in log_records(log))


def type_text(keys, text):
    for character in text:
        keys.key(character)


def focus_page(keys):
    """The keyboard in the window: a click into the web shell's page, below its form. (The document may be
    on the bus a moment before it has its place on screen.)"""
    retried = []

    def page_place():
        # The first load can fail on a machine busy with other tests (the web shell then offers "Try
        # again"): that is the web shell's own test's business, here it is pressed once and waited for.
        retry = find(pyatspi.ROLE_PUSH_BUTTON, "Try again")
        if retry is not None and not retried and retry.getState().contains(pyatspi.STATE_SHOWING):
            print("the page did not load the first time; pressing Try again")
            retried.append(True)
            retry.queryAction().doAction(0)
            return None
        return pyatspi.findDescendant(
            program(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_DOCUMENT_WEB) \
            .queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y, w, h = wait_for("the page in the web view", page_place, 90)
    keys.click(x + w / 2, y + h - 40)
    time.sleep(0.5)


def sign_in_by_keyboard(keys, log):
    """Signs the page in as demo: its name field, then the password, then Enter."""
    field = wait_for("the page's name field", lambda: find((pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT), "Name"), 60)
    x, y, w, h = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

    def click_into_field():
        # Clicked again while a companion screen's leaving fade still covers the page.
        if not field.getState().contains(pyatspi.STATE_FOCUSED):
            keys.click(x + w / 2, y + h / 2)
            time.sleep(0.5)
        return field.getState().contains(pyatspi.STATE_FOCUSED)
    wait_for("the name field focused", click_into_field, 15)
    type_text(keys, "demo")
    keys.key("Tab")
    type_text(keys, "demo")
    keys.key("Return")
    wait_for("the page to sign in", lambda: signed_in(log), 30)


MENU_ROLES = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)


def focused_entry(menu):
    """The name of the menu's entry that has the focus, or None."""
    for i in range(menu.childCount):
        entry = menu.getChildAtIndex(i)
        if entry.getState().contains(pyatspi.STATE_FOCUSED):
            return entry.name
    return None


def choose_in_menu(keys, first, downs, name):
    """F10 opens the web shell's menu on its first entry that can be chosen (first); Down pressed downs
    times moves to name, and Enter chooses it."""
    keys.key("F10")
    menu = wait_for("the menu on the bus", lambda: find(MENU_ROLES, "Menu"), 15)
    wait_for(first + " focused", lambda: focused_entry(menu) == first, 10)
    for _ in range(downs):
        keys.key("Down")
    wait_for(name + " focused", lambda: focused_entry(menu) == name, 10)
    keys.key("Return")
