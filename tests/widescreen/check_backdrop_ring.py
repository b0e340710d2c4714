#!/usr/bin/env python3
"""Loads the backdrop ring's JSON after 600 records with python3's json and
checks it: seq 600, n 512, the 89th record first, the half-word values
signed, the addresses as eight hexadecimal digits."""
import json
import subprocess
import sys


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def main():
    out = subprocess.run([sys.argv[1], "backdrop_ring"], capture_output=True, text=True,
                         check=True).stdout
    ring = json.loads(out)
    if ring["seq"] != 600 or ring["n"] != 512 or len(ring["ents"]) != 512:
        sys.exit("seq %s, n %s, %d records" % (ring["seq"], ring["n"], len(ring["ents"])))
    for k, e in enumerate(ring["ents"]):
        i = 88 + k
        want = {"pc": "%08x" % i, "k": i % 3, "wc": i * 2, "o": s16(i * 97), "fin": s16(-i * 89),
                "ext": -i, "cam": i, "cnt": 7, "base": "%08x" % (0x80000000 + i),
                "dl": "%08x" % (i << 4)}
        got = {key: e[key] for key in want}
        if got != want or not isinstance(e["f"], int):
            sys.exit("record %d: %s, wanted %s" % (k, e, want))


if __name__ == "__main__":
    main()
