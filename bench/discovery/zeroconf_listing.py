#!/usr/bin/python3
"""Times python3-zeroconf's own browser on one appliance announcement, as a reference for ours.

    zeroconf_listing.py --expect NAME [--settle-ms MS] [--timeout-ms MS] [--cold]

Browses "_orvane-edge._tcp" with zeroconf's ServiceBrowser and, when the instance NAME is added,
resolves it with get_service_info until name, address, port and TXT are all known - the point at
which our screen can list a card. Prints "bench: ready" once browsing has settled (start the
announcer after it) and "bench: listed monotonic NS" (time.monotonic_ns(), CLOCK_MONOTONIC on Linux,
the clock the devbox reports its first announcement on). bench/run-discovery drives it.

With --cold NAME is announced already: nothing settles, and "bench: shown monotonic NS" is the moment
the ServiceBrowser starts (the sockets are open by then, as our screen's are at its first frame).
"""
import argparse
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf

SERVICE_TYPE = "_orvane-edge._tcp.local."


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--expect", required=True, help="instance name to wait for")
    parser.add_argument("--settle-ms", type=int, default=2000, help="browsing time before 'ready'")
    parser.add_argument("--timeout-ms", type=int, default=15000, help="give up after this")
    parser.add_argument("--cold", action="store_true", help="the instance is announced already")
    args = parser.parse_args()

    wanted = f"{args.expect}.{SERVICE_TYPE}"
    listed = threading.Event()
    result = {}

    def on_change(zeroconf, service_type, name, state_change):
        # Handlers run on the browser's own thread, where waiting for the resolution is allowed.
        if state_change is not ServiceStateChange.Added or name != wanted or listed.is_set():
            return
        info = zeroconf.get_service_info(service_type, name, timeout=args.timeout_ms)
        if info is None or not info.parsed_addresses() or not info.port or info.properties is None:
            return
        result["ns"] = time.monotonic_ns()
        result["info"] = info
        listed.set()

    zc = Zeroconf()
    try:
        started = time.monotonic_ns()
        ServiceBrowser(zc, SERVICE_TYPE, handlers=[on_change])
        if args.cold:
            print(f"bench: shown monotonic {started}", flush=True)
        else:
            # Only steady-state browsing counts, as for our screen.
            time.sleep(args.settle_ms / 1000)
            print("bench: ready", flush=True)
        if not listed.wait(args.timeout_ms / 1000):
            print(f"zeroconf_listing: {args.expect!r} was not resolved within the time limit", file=sys.stderr)
            return 1
        info = result["info"]
        print(f"bench: listed monotonic {result['ns']}", flush=True)
        print(f"bench: resolved {info.name} {info.parsed_addresses()[0]}:{info.port} {info.properties}",
              flush=True)
        return 0
    finally:
        zc.close()


if __name__ == "__main__":
    sys.exit(main())
