#!/usr/bin/env python3
"""The runner's --wide-png with the game.toml shipped beside the program:
the picture at 16:9 is 426 columns wide in every widescreen mode. Squeezed
(mode 1), a gameplay frame is the 4:3 picture stretched over the whole
width and the 4:3 splash sits between black side columns; native wide
(mode 2), the surface of both frame buffers has the sky in its side
columns. Usage: check_runner_wide_png.py OUT_DIR RUNNER-COMMAND..."""
import os
import subprocess
import sys

from check_runner_backdrop import PADS, SKY, read_png

WIDE, SIDE = 426, 53


def run(cmd, out, mode, frames, pads):
    args = cmd + ["--frames", str(frames), "--widescreen", "16:9:%d" % mode, "--wide-png", out]
    r = subprocess.run(args + pads, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    w, h, rows = read_png(out)
    if w != WIDE:
        sys.exit("%s is %d wide, not %d" % (out, w, WIDE))
    return h, [[tuple(row[3 * x:3 * x + 3]) for x in range(w)] for row in rows]


def main():
    out_dir, cmd = sys.argv[1], sys.argv[2:]
    os.makedirs(out_dir, exist_ok=True)
    edges = list(range(SIDE)) + list(range(WIDE - SIDE, WIDE))

    h, px = run(cmd, os.path.join(out_dir, "squeeze_game.png"), 1, 300, PADS)
    sky = [px[y][x] for y in range(30, 70) for x in edges]
    if h != 240 or px[50][WIDE // 2] == (0, 0, 0) or any(p != px[50][WIDE // 2] for p in sky):
        sys.exit("squeezed: the sky does not reach both edges of the %d-row picture" % h)

    h, px = run(cmd, os.path.join(out_dir, "squeeze_splash.png"), 1, 60, [])
    side = [px[y][x] for y in range(h) for x in edges]
    inside = [px[y][x] for y in range(h) for x in range(SIDE, WIDE - SIDE)]
    if any(p != (0, 0, 0) for p in side) or all(p == (0, 0, 0) for p in inside):
        sys.exit("squeezed: the 4:3 splash is not shown between black side columns")

    h, px = run(cmd, os.path.join(out_dir, "native_wide_game.png"), 2, 300, PADS)
    sky = [px[y][x] for y in list(range(30, 70)) + list(range(270, 310)) for x in edges]
    if h != 512 or any(p != SKY for p in sky):
        sys.exit("native wide: the sky does not fill the side columns of both buffers")


if __name__ == "__main__":
    main()
