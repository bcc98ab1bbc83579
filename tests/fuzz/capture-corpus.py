#!/usr/bin/python3
"""Records the fuzzer's seed packets from python3-zeroconf over real multicast on loopback.

Run inside scripts/test-env: /usr/bin/python3 tests/fuzz/capture-corpus.py tests/fuzz/corpus/dns_parser
Writes query.bin (a browse query), response.bin (an answer carrying PTR, SRV, TXT and A) and
goodbye.bin (the same records with TTL 0), and a hand-made pointer-chain.bin: questions whose names
chain through compression pointers up to the parser's hop limit, so the fuzzer starts at that edge.
"""
import os
import socket
import struct
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceInfo, Zeroconf

TYPE = "_orvane-edge._tcp.local."
MAX_POINTER_HOPS = 16  # kMaxPointerHops in app/services/mdns/wire/DnsParser.h


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("", 5353))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("224.0.0.251") + socket.inet_aton("127.0.0.1"))
    s.settimeout(0.2)
    return s



def pointer_chain():
    """Question 0 is "local."; question k is one label and a pointer to question k - 1."""
    tail = b"\x00\x0c\x00\x01"  # PTR, IN
    body = b"\x05local\x00" + tail
    previous = 12
    for k in range(1, MAX_POINTER_HOPS + 1):
        here = 12 + len(body)
        body += bytes([1, ord("a") + k % 26, 0xC0 | previous >> 8, previous & 0xFF]) + tail
        previous = here
    return struct.pack("!HHHHHH", 0, 0, MAX_POINTER_HOPS + 1, 0, 0, 0) + body


def main():
    out = sys.argv[1]
    sock = listener()
    packets = []
    stop = threading.Event()

    def collect():
        while not stop.is_set():
            try:
                packets.append(sock.recv(9000))
            except socket.timeout:
                pass

    t = threading.Thread(target=collect)
    t.start()
    zc = Zeroconf(interfaces=["127.0.0.1"])
    info = ServiceInfo(TYPE, "Zeta Box." + TYPE, addresses=[socket.inet_aton("127.0.0.1")], port=8123,
                       properties={"app": "dezadazodu", "ver": "1"}, server="zeta-box.local.")
    zc.register_service(info)
    browser = ServiceBrowser(zc, TYPE, handlers=[lambda **kw: None])
    time.sleep(1.5)
    zc.unregister_service(info)
    time.sleep(0.5)
    browser.cancel()
    zc.close()
    stop.set()
    t.join()

    def flags(p):
        return struct.unpack("!H", p[2:4])[0]

    def counts(p):
        return struct.unpack("!HHHH", p[4:12])

    query = next(p for p in packets if not flags(p) & 0x8000 and b"_orvane-edge" in p and counts(p)[1] == 0)
    responses = [p for p in packets if flags(p) & 0x8000 and counts(p)[1] + counts(p)[3] >= 4]
    # A goodbye carries zero TTLs: look for the PTR's TTL field (type 12, class 1, ttl 0).
    goodbye = next(p for p in responses if b"\x00\x0c\x00\x01\x00\x00\x00\x00" in p)
    response = next(p for p in responses if p is not goodbye and b"\x00\x0c\x00\x01\x00\x00\x00\x00" not in p)
    for name, data in (("query.bin", query), ("response.bin", response), ("goodbye.bin", goodbye),
                       ("pointer-chain.bin", pointer_chain())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()
