#!/usr/bin/python3
"""The Photos and Videos screens, opened from the web shell's menu with the keyboard and read over AT-SPI,
as a screen reader user does.

The program starts on the development appliance. Opened before the page has signed in, Photos must say so.
Then the user signs in to the page with the keyboard, opens the menu (F10) and chooses "Photos" (Enter).
The title, the count, the Refresh button and the grid must be on the bus, the grid's tiles named by the
images' names (markup read as it is written) with the favourite mark and the prompt as their description.
Every control on screen must be named and reached with Tab. Enter on a tile opens the viewer, whose
controls, the image's name and its prompt are read; Right shows the next image, and the bus says so;
Escape closes the viewer, Escape again leaves Photos. Then "Videos": its title, its count and its tiles
named by the videos' names; Escape goes back to the web shell.

Usage: screen_reader_gallery.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import sys
import tempfile
import time

import pyatspi

from atspi_driver import (Keyboard, choose_in_menu, dump, find, focus_page, program, sign_in_by_keyboard, start_program,
                          stop_all, wait_for)
from screen_reader_assistant import describe, shown, showing
from screen_reader_status import MODEL, SIGN_IN

PHOTOS_TOTAL = 300  # the devbox's gallery by default
# The devbox's first images: name, and what the description holds (the favourite mark, the prompt).
PHOTOS = [("cat.png", ["Favourite", "A ginger cat asleep on a sunny windowsill"]),
          ("<b>Bold</b> & <i>italic</i> <script>alert(1)</script>",
           ["<img src=x onerror=alert(1)> & \"quotes\" <br> too"]),
          ("harbour:dawn.png", ["A harbour at dawn"]),
          ("Album cover", ["An album cover, no title"]),
          ("Image", [])]  # no name: the screen's own word
VIDEOS = ["Trip to the coast", "Night drive (AVI named .mp4)", "Video", "Poster missing",
          "Setup (a program, not a video)", "Script (not a video)", "File missing", "<b>Sunset</b> & \"friends\"",
          "Video", "Forest walk", "City lights", "Snowfall"]
VIEWER_BUTTONS = ["Close", "Favorite", "Share", "Delete", "Previous image", "Next image"]
ITEM_ROLES = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)
GRID_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)


def grid(name):
    return shown(GRID_ROLES, name)


def tiles(view):
    """The grid's tiles as a screen reader reads them: name and description, in order."""
    found = []
    for i in range(view.childCount):
        item = view.getChildAtIndex(i)
        if item is not None and item.getRole() in ITEM_ROLES:
            found.append((item.name, item.description))
    return found


def interactive(root):
    """Every control on screen under root that takes the keyboard: the ones a user must reach with Tab. A
    grid's tiles are reached inside it, with the arrow keys."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if not showing(node):
                return
            state = node.getState()
            if node.getRole() not in ITEM_ROLES and state.contains(pyatspi.STATE_FOCUSABLE) \
                    and state.contains(pyatspi.STATE_SENSITIVE):
                found.append(node)
            if node.getRole() in GRID_ROLES:
                return
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    walk(root, 0)
    return found


def screen_of(node):
    """The screen node sits on: its ancestor among the navigator's screens, beside the web shell."""
    navigator = find(pyatspi.ROLE_FILLER, MODEL).parent
    while node is not None and node.parent != navigator:
        node = node.parent
    assert node is not None, "not on a screen of the navigator"
    return node


def focused(root):
    """The element that has the keyboard focus among those on screen. A grid's current tile says it is
    focused even while the keyboard is elsewhere: it counts only while its grid has the focus."""
    def has_focus(node):
        if node is None or not node.getState().contains(pyatspi.STATE_FOCUSED) \
                or not node.getState().contains(pyatspi.STATE_SHOWING):
            return False
        return node.getRole() not in ITEM_ROLES or node.parent.getState().contains(pyatspi.STATE_FOCUSED)
    found = pyatspi.findAllDescendants(root, has_focus)
    # The page's document beneath the screen may still say it has the focus: the last one is on top.
    return found[-1] if found else None


def key_of(node):
    return (node.getRoleName(), node.name)


def within(node, root):
    while node is not None:
        if node == root:
            return True
        node = node.parent
    return False


def tab_round(keys, screen, count):
    """Presses Tab count times; every element it reaches must be named and on the screen. The elements
    reached, as (role, name)."""
    reached = []
    for _ in range(count):
        keys.key("Tab")
        time.sleep(0.3)
        current = wait_for("the focus on screen", lambda: focused(program()), 5)
        assert current.name, "a control without a name: %r" % describe(current)
        assert within(current, screen), "Tab left the screen for %r" % describe(current)
        reached.append(current)
    return reached


def check_every_control_reached(keys, screen, what):
    """Tab goes round every control on the screen, each one named."""
    controls = interactive(screen)
    unnamed = [describe(c) for c in controls if not c.name]
    assert not unnamed, "controls without a name on %s: %r" % (what, unnamed)
    reached = tab_round(keys, screen, len(controls) + 2)
    names = [key_of(node) for node in reached]
    for control in controls:
        # A grid counts as reached when one of its tiles takes the focus.
        hit = any(node == control or (control.getRole() in GRID_ROLES and node.parent == control) for node in reached)
        assert hit, "Tab does not reach %r on %s: %r" % (key_of(control), what, names)
    print("Tab on %s reaches:" % what, names)
    return reached


def label_texts(root):
    """The names of the labels on screen under root."""
    return [node.name for node in pyatspi.findAllDescendants(
        root, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LABEL and showing(a))]


def read_header(title, count):
    """The companion screen's header: the title and the count as labels, the Back and Refresh buttons."""
    wait_for("the title " + title, lambda: shown(pyatspi.ROLE_LABEL, title), 15)
    wait_for("the count " + count, lambda: shown(pyatspi.ROLE_LABEL, count), 30)
    for name in ("Back", "Refresh"):
        wait_for("the button " + name, lambda name=name: shown(pyatspi.ROLE_PUSH_BUTTON, name), 15)
    wait_for("Refresh enabled", lambda: shown(pyatspi.ROLE_PUSH_BUTTON, "Refresh").getState().contains(
        pyatspi.STATE_SENSITIVE), 15)


def leave(keys, what, still_there):
    """Escape; the screen (still_there() finds it) goes and the web shell is back."""
    keys.key("Escape")
    wait_for(what + " to go", lambda: still_there() is None, 15)
    wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 15)


def photos(keys, grabs):
    choose_in_menu(keys, "Music", 1, "Photos")
    view = wait_for("the grid Photos", lambda: grid("Photos"), 30)
    read_header("Photos", "(%d)" % PHOTOS_TOTAL)
    screen = screen_of(view)
    read = wait_for("the first tiles", lambda: len(tiles(view)) >= len(PHOTOS) and tiles(view), 30)
    for (name, about), (read_name, read_about) in zip(PHOTOS, read):
        assert read_name == name, "a tile read as %r, not %r" % (read_name, name)
        for part in about:
            assert part in read_about, "the tile %r is described as %r, without %r" % (name, read_about, part)
    assert "Favourite" not in read[2][1], "a tile that is no favourite read as one: %r" % (read[2],)
    unnamed = [i for i, (name, _) in enumerate(read) if not name]
    assert not unnamed, "tiles without a name at %r" % unnamed
    print("Photos: %d tiles on the bus, the first read as %r" % (len(read), read[:3]))
    keys.grab_png(os.path.join(grabs, "screen-reader-photos.png"))

    # The keyboard starts on Back; Tab goes round Back, Refresh and the grid, whose first tile takes the focus.
    start = wait_for("the focus", lambda: focused(program()), 10)
    assert key_of(start) == ("push button", "Back"), "Photos opens with the focus on %r" % describe(start)
    reached = check_every_control_reached(keys, screen, "Photos")
    names = [node.name for node in reached]
    for name in ("Back", "Refresh"):
        assert name in names, "Tab does not reach %s: %r" % (name, names)

    # To the grid's current tile, the first; Enter opens the viewer on it.
    for _ in range(4):
        current = focused(program())
        if current is not None and current.name == PHOTOS[0][0] and current.getRole() in ITEM_ROLES:
            break
        keys.key("Tab")
        time.sleep(0.3)
    assert current is not None and current.name == PHOTOS[0][0], "Tab did not reach the first tile: %r" \
        % describe(current)
    keys.key("Return")
    close = wait_for("the viewer's Close button", lambda: shown(pyatspi.ROLE_PUSH_BUTTON, "Close"), 15)
    viewer = screen_of(close)
    wait_for("the grid to leave the screen", lambda: grid("Photos") is None, 10)
    for name in VIEWER_BUTTONS:
        wait_for("the viewer's button " + name, lambda name=name: shown(pyatspi.ROLE_PUSH_BUTTON, name, viewer), 10)
    name, about = PHOTOS[0]
    wait_for("the image's name", lambda: name in label_texts(viewer), 10)
    wait_for("the image's prompt", lambda: about[1] in label_texts(viewer), 10)
    picture = wait_for("the image named", lambda: shown(pyatspi.ROLE_FILLER, name, viewer), 10)
    assert picture.description.startswith("Image 1 of ") and about[1] in picture.description, \
        "the image is described as %r" % picture.description
    favourite = shown(pyatspi.ROLE_PUSH_BUTTON, "Favorite", viewer)
    assert favourite.description == "Marked as favourite", "the heart is read as %r" % favourite.description
    print("the viewer reads:", [t for t in label_texts(viewer) if t], "Favorite:", favourite.description)
    # Where a magnifier follows the focus: the image has the viewer's room, not a strip above its prompt.
    room = viewer.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    place = picture.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    assert place[3] > room[3] / 2, "the image is %r in a viewer of %r" % (place, room)
    keys.grab_png(os.path.join(grabs, "screen-reader-photos-viewer.png"))

    # Right shows the next image, with the keyboard on any of the viewer's controls.
    try:
        wait_for("the focus on Close", lambda: key_of(focused(program()) or close) == ("push button", "Close"), 10)
    except AssertionError:
        raise AssertionError("the viewer opens with the focus on %r" % describe(focused(program())))
    keys.key("Right")
    name, about = PHOTOS[1]
    wait_for("the next image's name", lambda: name in label_texts(viewer), 10)
    assert PHOTOS[0][0] not in label_texts(viewer), "the first image's name is still read"
    wait_for("the next image's prompt", lambda: about[0] in label_texts(viewer), 10)
    wait_for("the next image's heart", lambda: favourite.description == "Not a favourite", 10)
    print("Right: the viewer reads", [t for t in label_texts(viewer) if t])

    reached = check_every_control_reached(keys, viewer, "the viewer")
    keys.key("Left")
    wait_for("the first image again", lambda: PHOTOS[0][0] in label_texts(viewer), 10)
    print("Left on %r: the viewer reads" % (key_of(reached[-1]),), [t for t in label_texts(viewer) if t])

    # Escape closes the viewer: the grid is back; Escape again leaves Photos.
    keys.key("Escape")
    wait_for("the viewer to close", lambda: shown(pyatspi.ROLE_PUSH_BUTTON, "Close") is None, 15)
    wait_for("the grid again", lambda: grid("Photos"), 15)
    back = wait_for("the focus on Photos", lambda: focused(screen), 10)
    assert key_of(back) == ("list item", PHOTOS[0][0]), \
        "the viewer closed on %r, the focus is on %r" % (PHOTOS[0][0], describe(back))
    print("Escape closed the viewer; the focus is on", key_of(back))
    leave(keys, "Photos", lambda: grid("Photos"))
    print("Escape went back to the web shell")


def videos(keys, grabs):
    choose_in_menu(keys, "Music", 2, "Videos")
    view = wait_for("the grid Videos", lambda: grid("Videos"), 30)
    read_header("Videos", "(%d)" % len(VIDEOS))
    screen = screen_of(view)
    read = wait_for("the tiles", lambda: len(tiles(view)) == len(VIDEOS) and tiles(view), 30)
    assert [name for name, _ in read] == VIDEOS, "the videos read as %r" % [name for name, _ in read]
    assert read[0][1] == "Video, favourite" and read[1][1] == "Video", "described as %r" % read[:2]
    print("Videos: the tiles read as", read)
    keys.grab_png(os.path.join(grabs, "screen-reader-videos.png"))
    check_every_control_reached(keys, screen, "Videos")
    leave(keys, "Videos", lambda: grid("Videos"))
    print("Escape went back to the web shell")


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-gallery-")
    grabs = os.path.join(build, "grabs")
    os.makedirs(grabs, exist_ok=True)
    children = []
    try:
        _, log = start_program(build, work, children)
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 60)
        keys = Keyboard()
        time.sleep(2)  # the shell fades in over the splash first
        focus_page(keys)

        # Before the page has signed in, Photos says so: the appliance answers its sign-in page.
        choose_in_menu(keys, "Music", 1, "Photos")
        wait_for("the sign-in message", lambda: shown(pyatspi.ROLE_LABEL, SIGN_IN), 30)
        keys.key("Escape")
        wait_for("the sign-in message to go", lambda: find(pyatspi.ROLE_LABEL, SIGN_IN) is None, 15)
        print("not signed in: Photos said so, Escape went back")

        sign_in_by_keyboard(keys, log)
        print("signed in to the page")
        time.sleep(1)

        photos(keys, grabs)
        videos(keys, grabs)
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
