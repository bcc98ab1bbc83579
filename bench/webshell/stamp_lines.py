#!/usr/bin/python3
"""Copies standard input to standard output line by line, each line preceded by the CLOCK_MONOTONIC time
(ns) at which it was read: run-webshell-start puts the devbox's request log on the probe's clock."""
import sys
import time


def main():
    stdin = sys.stdin.buffer
    stdout = sys.stdout.buffer
    for line in iter(stdin.readline, b""):
        stdout.write(b"%d " % time.monotonic_ns() + line)
        stdout.flush()


if __name__ == "__main__":
    main()
