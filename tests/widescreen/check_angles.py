#!/usr/bin/env python3
"""Checks the Q12 view-angle widening for every angle 1..1023 at a few
margins against math.atan: the tangent of the angle grows by (m + 160) / 160,
a quarter turn minus one caps the result."""
import math
import subprocess
import sys


def widen(a, m):
    turn = 2 * math.pi / 4096
    v = math.atan((m + 160) / 160 * math.tan(a * turn)) / turn
    # Halves away from zero, as C's lround.
    r = math.floor(v + 0.5)
    return min(max(r, 1), 1023)


def main():
    out = subprocess.run([sys.argv[1], "angles"], capture_output=True, text=True, check=True)
    rows = [tuple(int(x) for x in line.split()) for line in out.stdout.splitlines()]
    if len(rows) != 5 * 1023:
        sys.exit("expected %d rows, got %d" % (5 * 1023, len(rows)))
    bad = [(m, a, got, widen(a, m)) for m, a, got in rows if got != widen(a, m)]
    for m, a, got, want in bad[:10]:
        print("m %d a %d: %d, python %d" % (m, a, got, want))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
