#!/usr/bin/env python3
"""Runs the sample game headless in native-wide 16:9 and checks the answer
each frame logs: the intro movie's MDEC frames are native 4:3, the 3D
scene's frames native wide (Start skips the movie at frame 130 and the title
at 190). Usage: check_runner_wide.py RUNNER-COMMAND..."""
import re
import subprocess
import sys

MOVIE = range(100, 130)  # the movie's first frame is shown by frame 100
SCENE = range(300, 400)
PADS = ["--pad", "130:0008", "--pad", "140:0000", "--pad", "190:0008", "--pad", "200:0000"]


def main():
    cmd = sys.argv[1:] + ["--frames", "400", "--widescreen", "16:9:2"] + PADS
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        sys.exit("runner failed (%d): %s" % (run.returncode, run.stderr[-2000:]))
    wide = {}
    for m in re.finditer(r"frame (\d+) ws_native_wide_active (\d)", run.stderr):
        wide[int(m.group(1))] = int(m.group(2))
    missing = [f for f in list(MOVIE) + list(SCENE) if f not in wide]
    if missing:
        sys.exit("no answer logged for frames %s..." % missing[:5])
    bad = [f for f in MOVIE if wide[f] != 0] + [f for f in SCENE if wide[f] != 1]
    if bad:
        sys.exit("wrong answers at frames %s" % bad[:10])
    if "sample: movie frame 0 shown" not in run.stdout or "sample: frame 180 " not in run.stdout:
        sys.exit("the movie or level 1 was not shown")


if __name__ == "__main__":
    main()
