#!/usr/bin/python3
"""The core libraries (models, services, the mDNS code) reach no widget, no GUI class and no web engine.

CMake links app_core without Qt Widgets, Gui or WebEngine, but all Qt modules share one include root,
so `#include <QtWidgets/QWidget>` would still compile there. This check preprocesses every source of
the core targets with the build's own flags and fails on any header it pulls in, directly or through
another header, from those modules or from the GUI library's folders.

Usage: core_includes.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

CORE_TARGETS = ("/app_core.dir/", "/appclock.dir/", "/mdnsbrowser.dir/", "/mdnswire.dir/")
FORBIDDEN_QT = ("QtGui", "QtWidgets", "QtWebEngineCore", "QtWebEngineWidgets", "QtWebChannel", "QtQuick",
                "QtOpenGL", "QtMultimedia")


def forbidden_dependencies(entry, source_dir):
    words = shlex.split(entry["command"])
    # Drop the object file and the compile step; list the dependencies instead.
    out = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word == "-c":
            continue
        out.append(word)
    out[-1:-1] = ["-M", "-MG"]
    result = subprocess.run(out, cwd=entry["directory"], capture_output=True, text=True)
    if result.returncode != 0:
        return [f"(could not preprocess: {result.stderr.strip()[:400]})"]
    deps = result.stdout.replace("\\\n", " ").split(":", 1)[-1].split()
    gui_folders = [os.path.join(source_dir, "app", name) + os.sep for name in ("screens", "ui")]
    bad = []
    for dep in deps:
        path = os.path.normpath(os.path.join(entry["directory"], dep))
        parts = path.split(os.sep)
        if any(module in parts for module in FORBIDDEN_QT):
            bad.append(path)
        elif any(path.startswith(folder) for folder in gui_folders):
            bad.append(path)
        elif os.path.basename(path) in ("AppMain.h", "OrvaneZavudoApp.h", "Theme.h") and path.startswith(source_dir):
            bad.append(path)
    return bad


def main():
    build_dir, source_dir = (os.path.realpath(p) for p in sys.argv[1:3])
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if any(t in e["command"] for t in CORE_TARGETS)]
    if not entries:
        print("no core sources found in compile_commands.json")
        return 1
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda e: (e["file"], forbidden_dependencies(e, source_dir)), entries))
    failures = [(f, bad) for f, bad in results if bad]
    for source, bad in failures:
        print(f"{source} pulls in:")
        for path in sorted(set(bad)):
            print(f"    {path}")
    print(f"{len(entries)} core sources checked, {len(failures)} reach GUI or web engine headers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
