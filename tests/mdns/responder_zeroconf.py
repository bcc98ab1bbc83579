#!/usr/bin/python3
"""python3-zeroconf's ServiceBrowser against the devbox MdnsResponder.

Usage: responder_zeroconf.py PATH_TO_mdns_responder_main
Starts the responder, checks that zeroconf finds and resolves it (name, port, host, address, TXT),
stops it and checks that zeroconf sees it removed after its goodbye. Exits 0 on success.
"""
import socket
import subprocess
import sys
import threading

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf

SERVICE_TYPE = "_orvane-edge._tcp.local."
INSTANCE = "Devbox Zeroconf Check"
FULL_NAME = f"{INSTANCE}.{SERVICE_TYPE}"
WAIT = 10.0


def main():
    responder = subprocess.Popen([sys.argv[1], INSTANCE, "8124", "app=dezadazodu", "ver=7"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert responder.stdout.readline().strip() == "started", "responder did not start"

    added, removed = threading.Event(), threading.Event()

    def on_change(zeroconf, service_type, name, state_change):
        if name != FULL_NAME:
            return
        if state_change is ServiceStateChange.Added:
            added.set()
        elif state_change is ServiceStateChange.Removed:
            removed.set()

    zc = Zeroconf(interfaces=["127.0.0.1"])
    failures = []
    try:
        browser = ServiceBrowser(zc, SERVICE_TYPE, handlers=[on_change])
        if not added.wait(WAIT):
            failures.append("zeroconf did not find the responder")
        else:
            info = zc.get_service_info(SERVICE_TYPE, FULL_NAME, timeout=int(WAIT * 1000))
            if info is None:
                failures.append("zeroconf could not resolve the responder")
            else:
                checks = {
                    "port": (info.port, 8124),
                    "server": (info.server, "orvane-devbox.local."),
                    "addresses": ([socket.inet_ntoa(a) for a in info.addresses], ["127.0.0.1"]),
                    "app": (info.properties.get(b"app"), b"dezadazodu"),
                    "ver": (info.properties.get(b"ver"), b"7"),
                }
                for key, (got, want) in checks.items():
                    if got != want:
                        failures.append(f"{key}: got {got!r}, want {want!r}")
        responder.stdin.write("stop\n")
        responder.stdin.flush()
        assert responder.stdout.readline().strip() == "stopped", "responder did not stop"
        if not removed.wait(WAIT):
            failures.append("zeroconf did not see the goodbye")
        browser.cancel()
    finally:
        zc.close()
        if responder.poll() is None:
            responder.kill()
        responder.wait()
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("zeroconf found, resolved and lost the responder")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
