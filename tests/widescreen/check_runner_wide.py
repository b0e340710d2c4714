#!/usr/bin/env python3
"""Runs the sample game headless in native-wide 16:9 and checks the answer
each frame logs: the MDEC splash frames are native 4:3, the 3D scene's frames
native wide. Usage: check_runner_wide.py RUNNER-COMMAND..."""
import re
import subprocess
import sys

SPLASH = range(100, 200)  # the splash is shown by frame 170
SCENE = range(300, 400)


def main():
    cmd = sys.argv[1:] + ["--frames", "400", "--widescreen", "16:9:2"]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        sys.exit("runner failed (%d): %s" % (run.returncode, run.stderr[-2000:]))
    wide = {}
    for m in re.finditer(r"frame (\d+) ws_native_wide_active (\d)", run.stderr):
        wide[int(m.group(1))] = int(m.group(2))
    missing = [f for f in list(SPLASH) + list(SCENE) if f not in wide]
    if missing:
        sys.exit("no answer logged for frames %s..." % missing[:5])
    bad = [f for f in SPLASH if wide[f] != 0] + [f for f in SCENE if wide[f] != 1]
    if bad:
        sys.exit("wrong answers at frames %s" % bad[:10])
    if "sample: splash 320x224 decoded" not in run.stdout:
        sys.exit("the splash was not shown")


if __name__ == "__main__":
    main()
