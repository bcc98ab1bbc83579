#!/usr/bin/python3
"""Registers one DNS-SD service with python3-zeroconf and obeys commands on stdin.

Usage: zeroconf_register.py NAME PORT HOST TTL [--no-address] [--app VALUE | --no-app]
With --no-address the host gets no address record at all. The TXT record holds app=dezadazodu (or the
--app VALUE given, or no app attribute with --no-app) and ver=1.
Prints "registered" once the service is announced. Commands, one per line:
  update      changes the TXT record (ver=2) and announces it
  unregister  sends goodbyes, prints "unregistered"
  register    announces the service again after unregister, prints "registered"
  quit        closes and exits
"""
import socket
import sys

from zeroconf import ServiceInfo, Zeroconf

SERVICE_TYPE = "_orvane-edge._tcp.local."


def main():
    name, port, host, ttl = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    options = sys.argv[5:]
    addresses = [] if "--no-address" in options else [socket.inet_aton("127.0.0.1")]
    app = {"app": options[options.index("--app") + 1]} if "--app" in options else {"app": "dezadazodu"}
    if "--no-app" in options:
        app = {}
    zc = Zeroconf(interfaces=["127.0.0.1"])

    def info(properties):
        return ServiceInfo(SERVICE_TYPE, f"{name}.{SERVICE_TYPE}",
                           addresses=addresses, port=port,
                           properties=properties, server=f"{host}.",
                           host_ttl=ttl, other_ttl=ttl)

    current = info({**app, "ver": "1"})
    zc.register_service(current)
    print("registered", flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == "update":
            current = info({**app, "ver": "2"})
            zc.update_service(current)
            print("updated", flush=True)
        elif command == "unregister":
            zc.unregister_service(current)
            print("unregistered", flush=True)
        elif command == "register":
            # Without the name check: zeroconf answers a one-shot query by multicast too, later, with the
            # records as they were, even after its goodbye; its own cache then holds its own name, and
            # the check would take that for another responder.
            zc.register_service(current, cooperating_responders=True)
            print("registered", flush=True)
        elif command == "quit":
            break
    zc.close()


if __name__ == "__main__":
    main()
