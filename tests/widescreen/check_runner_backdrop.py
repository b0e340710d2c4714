#!/usr/bin/env python3
"""Runs the sample game headless in native-wide 16:9 with nw_backdrop and
nw_phase_backdrop on and reads the software renderer's wide surface: the sky,
a flat quad drawn before the frame's first gouraud polygon, is backdrop and
fills both side columns of both frame buffers. Without the switches those
columns stay black. Usage: check_runner_backdrop.py OUT.png GAME.toml
PLAIN-GAME.toml RUNNER-COMMAND..."""
import struct
import subprocess
import sys
import zlib

PADS = ["--pad", "130:0008", "--pad", "140:0000", "--pad", "190:0008", "--pad", "200:0000"]
SKY = (0x10, 0x31, 0x63)  # 0x603010 in 15-bit colour, widened again
WIDE, MARGIN = 426, 53
ROWS = list(range(30, 70)) + list(range(270, 310))  # sky rows of both buffers


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def side_pixels(path):
    w, h, rows = read_png(path)
    if w != WIDE:
        sys.exit("%s is %d wide, not %d" % (path, w, WIDE))
    cols = list(range(MARGIN)) + list(range(WIDE - MARGIN, WIDE))
    return [tuple(rows[y][3 * x:3 * x + 3]) for y in ROWS for x in cols]


def run(cmd, game, png):
    args = cmd + ["--game", game, "--frames", "300", "--widescreen", "16:9:2",
                  "--wide-png", png] + PADS
    r = subprocess.run(args, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    if "frame 299 ws_native_wide_active 1" not in r.stderr:
        sys.exit("frame 299 is not native wide")
    return side_pixels(png)


def main():
    out, game, plain_game, cmd = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    wide = run(cmd, game, out)
    off = [p for p in wide if p != SKY]
    if off:
        sys.exit("%d of %d side-column pixels of %s are not sky, e.g. %s"
                 % (len(off), len(wide), out, off[0]))
    plain = run(cmd, plain_game, out + ".plain.png")
    if any(p != (0, 0, 0) for p in plain):
        sys.exit("without the backdrop switches the side columns are not black")


if __name__ == "__main__":
    main()
