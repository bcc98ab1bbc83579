#!/usr/bin/python3
"""The Music screen, opened from the web shell's menu with the keyboard and read over AT-SPI, as a screen
reader user does.

The program starts on the development appliance, whose music library the player loads with the key
alone (no sign-in). The user opens the menu (F10) on "Music" and chooses it (Enter). The title, the
appliance's model under it, the latency and "Play All · 6" must be on the bus, and the list's rows named
by the tracks' titles (markup read as it is written) with their artist as description. Every control on
screen must be named and reached with Tab. Enter on the first row plays it: the bar at the foot reads
its title; its Lyrics control opens the sheet, which reads the prompt and the lyrics. Escape closes the
sheet, Escape again goes back to the web shell.

Usage: screen_reader_music.py BUILD_DIR   (inside scripts/test-env)
"""
import os
import re
import sys
import tempfile
import time

import pyatspi

from atspi_driver import Keyboard, choose_in_menu, dump, find, focus_page, program, start_program, stop_all, wait_for
from screen_reader_assistant import describe, shown
from screen_reader_gallery import (ITEM_ROLES, check_every_control_reached, focused, grid, label_texts, leave,
                                   screen_of, tiles)
from screen_reader_status import MODEL

# The devbox's default library, newest first: the player's queue order.
TRACKS = ["Morning Light", "Harbour Walk", "untitled-03.wav", "Elsewhere (another host)", "<b>Bold</b> & \"quoted\"",
          "Night Drive"]
PROMPT = "Calm piano at sunrise"
LYRICS = "Wake up slow\nthe light is low"


def music(keys, grabs):
    choose_in_menu(keys, "Music", 0, "Music")
    view = wait_for("the list Tracks", lambda: grid("Tracks"), 30)
    screen = screen_of(view)
    wait_for("the title Music", lambda: "Music" in label_texts(screen), 15)
    wait_for("the model under it", lambda: MODEL in label_texts(screen), 15)
    read = wait_for("the tracks", lambda: len(tiles(view)) == len(TRACKS) and tiles(view), 30)
    assert [name for name, _ in read] == TRACKS, "the tracks read as %r" % [name for name, _ in read]
    undescribed = [name for name, about in read if not about]
    assert not undescribed, "rows without a description: %r" % undescribed
    play_all = wait_for("Play All", lambda: shown(pyatspi.ROLE_PUSH_BUTTON, "Play All \u00b7 %d" % len(TRACKS)), 15)
    pill = wait_for("the latency", lambda: find(pyatspi.ROLE_FILLER, "Latency", screen)
                    or pyatspi.findDescendant(screen, lambda a: a is not None and a.name == "Latency"), 15)
    wait_for("a latency read", lambda: re.fullmatch(r"\d+ ms|\u2014", pill.description), 15)
    print("Music: rows read as", read[:3], "; latency", pill.description, ";", play_all.name)
    keys.grab_png(os.path.join(grabs, "screen-reader-music.png"))

    start = wait_for("the focus", lambda: focused(program()), 10)
    assert (start.getRoleName(), start.name) == ("push button", "Back"), \
        "Music opens with the focus on %r" % describe(start)
    check_every_control_reached(keys, screen, "Music")

    # To the list's current row, the first; Enter plays it and the bar at the foot reads it.
    for _ in range(20):
        current = focused(program())
        if current is not None and current.getRole() in ITEM_ROLES:
            break
        keys.key("Tab")
        time.sleep(0.3)
    assert current is not None and current.name == TRACKS[0], "Tab did not reach the first row: %r" \
        % describe(current)
    keys.key("Return")
    bar = wait_for("the now-playing bar", lambda: shown(pyatspi.ROLE_FILLER, "Now playing")
                   or pyatspi.findDescendant(screen, lambda a: a is not None and a.name == "Now playing"), 30)
    wait_for("its title", lambda: TRACKS[0] in label_texts(bar), 30)
    wait_for("the row marked", lambda: "Now playing" in tiles(view)[0][1], 15)
    lyrics = wait_for("the Lyrics control", lambda: shown(pyatspi.ROLE_PUSH_BUTTON, "Lyrics", bar), 10)
    lyrics.queryAction().doAction(0)
    wait_for("the prompt in the sheet", lambda: PROMPT in label_texts(program()), 15)
    wait_for("the lyrics in the sheet", lambda: LYRICS in label_texts(program()), 15)
    print("the sheet reads", [t for t in label_texts(program()) if t in ("Prompt", "Lyrics", PROMPT, LYRICS)])
    keys.grab_png(os.path.join(grabs, "screen-reader-music-lyrics.png"))
    keys.key("Escape")
    wait_for("the sheet to close", lambda: LYRICS not in label_texts(program()), 15)
    leave(keys, "Music", lambda: grid("Tracks"))
    print("Escape went back to the web shell")


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="orvane-a11y-music-")
    grabs = os.path.join(build, "grabs")
    os.makedirs(grabs, exist_ok=True)
    children = []
    try:
        start_program(build, work, children)
        wait_for("the web shell", lambda: find(pyatspi.ROLE_FILLER, MODEL), 60)
        keys = Keyboard()
        time.sleep(2)  # the shell fades in over the splash first
        focus_page(keys)
        music(keys, grabs)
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
