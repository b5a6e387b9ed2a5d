#!/usr/bin/env python3
"""Independent reference for the GOST cipher with this system's table and key order.

Writes gost.vec: python3 gost_reference.py > gost.vec
Reads the substitution table from cipher/gost/GostTable.h so both sides use the same values.
"""
import hashlib
import pathlib
import re
import struct

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE.parent.parent / "gost" / "GostTable.h"
M32 = 0xFFFFFFFF


def load_table():
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", TABLE.read_text())]
    assert len(values) == 1024
    return [values[i * 256:(i + 1) * 256] for i in range(4)]


S = load_table()


def f(t):
    s = 0
    for i in range(4):
        s |= S[i][(t >> (8 * i)) & 0xFF] << (8 * i)
    return ((s << 11) | (s >> 21)) & M32


def schedule(key):
    key = (key + bytes(32))[:32]
    k = struct.unpack("<8I", key)
    forward = list(reversed(k)) + list(k) * 3
    reverse = list(reversed(k)) * 3 + list(k)
    return forward, reverse


def E(seq, w0, w1):
    a, b = w0, w1
    for key in seq:
        a, b = b ^ f((a + key) & M32), a
    return b, a


def blocks(data):
    return [struct.unpack("<2I", data[i:i + 8]) for i in range(0, len(data), 8)]


def join(ws):
    return b"".join(struct.pack("<2I", *w) for w in ws)


def simple(key, data, decrypt=False):
    forward, reverse = schedule(key)
    seq = reverse if decrypt else forward
    return join(E(seq, *w) for w in blocks(data))


def gamma(key, data):
    forward, _ = schedule(key)
    n3 = n4 = 0
    out = []
    for w0, w1 in blocks(data):
        n3 = (n3 + 0x01010101) & M32
        n4 += 0x01010104
        if n4 > M32:
            n4 = (n4 + 1) & M32
        g0, g1 = E(forward, n3, n4)
        out.append((w0 ^ g0, w1 ^ g1))
    return join(out)


def backlink(key, data, decrypt=False):
    forward, _ = schedule(key)
    v = (0, 0)
    out = []
    for w0, w1 in blocks(data):
        g0, g1 = E(forward, *v)
        c = (w0 ^ g0, w1 ^ g1)
        out.append(c)
        v = (w0, w1) if decrypt else c
    return join(out)


def stream(label, n):
    out = b""
    counter = 0
    while len(out) < n:
        out += hashlib.sha256(f"{label} {counter}".encode()).digest()
        counter += 1
    return out[:n]


def main():
    print("# GOST 28147-89 with this system's substitution table and round-key order.")
    print("# Derived by gost_reference.py (an independent Python model) from GostTable.h.")
    print("# Keys and plaintexts are SHA-256 counter streams; lengths are whole calls")
    print("# (Simple: any multiple of 8; Gamma and GammaBackLink: counters restart every call).")
    cases = [("zero key", bytes(32), bytes(8)), ("zero key", bytes(32), bytes(16))]
    for i in range(4):
        cases.append((f"stream {i}", stream(f"key {i}", 32), stream(f"plain {i}", 16)))
    cases.append(("long", stream("key long", 32), stream("plain long", 64)))
    for name, fn in (("Simple", lambda k, p: simple(k, p)),
                     ("Gamma", gamma),
                     ("GammaBackLink", lambda k, p: backlink(k, p))):
        print(f"\n[{name}]")
        for label, key, plain in cases:
            if name != "Simple" and len(plain) % 16:
                continue
            out = fn(key, plain)
            if name == "Simple":
                assert simple(key, out, decrypt=True) == plain
            elif name == "Gamma":
                assert gamma(key, out) == plain
            else:
                assert backlink(key, out, decrypt=True) == plain
            print(f"# {label}")
            print(f"Key = {key.hex()}")
            print(f"In = {plain.hex()}")
            print(f"Out = {out.hex()}\n")


if __name__ == "__main__":
    main()
