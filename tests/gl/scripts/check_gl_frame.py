#!/usr/bin/env python3
"""Compares a picture the runner wrote with the OpenGL renderer against the
software renderer's fixture: both 24-bit PNGs of the same size. With
--exact they must match pixel for pixel; otherwise at most MAX_DIFFERING
percent of the pixels may differ at all and at most MAX_FAR percent by more
than two 5-bit steps in a channel (the triangles' rules part there, see
tests/gl/gl_flat_corpus_test.cpp). Prints the counts either way."""
import struct
import sys
import zlib


def load(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat, size = 8, b"", None
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, path + ": not 8-bit RGB"
            size = (w, h)
        elif kind == b"IDAT":
            idat += body
    w, h = size
    raw, stride = zlib.decompress(idat), w * 3
    out, prev, i = bytearray(), bytearray(stride), 0
    for _ in range(h):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b, c = prev[x], (prev[x - 3] if x >= 3 else 0)
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return size, out


def main(argv):
    exact = "--exact" in argv
    args = [a for a in argv if a != "--exact"]
    (size_a, a), (size_b, b) = load(args[0]), load(args[1])
    if size_a != size_b:
        print("sizes differ: %s and %s" % (size_a, size_b))
        return 1
    n = size_a[0] * size_a[1]
    differ = far = 0
    for i in range(0, n * 3, 3):
        d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
        differ += d > 0
        far += d > 16
    print("%d of %d pixels differ, %d by more than two steps" % (differ, n, far))
    if exact:
        return 0 if differ == 0 else 1
    max_differing, max_far = float(args[2]), float(args[3])
    return 0 if differ * 100.0 <= max_differing * n and far * 100.0 <= max_far * n else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
