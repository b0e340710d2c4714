#!/usr/bin/env python3
"""The sample game squeezed to 16:9 with auto_ui_squash in the headless
runner: the automatic UI grouping finds its HUD (text, icon and panels in
the four corners) and squashes each corner group toward its edge, while the
3D scene between the HUD rows stays exactly the 4:3 picture. Interpreted and
translated runs must both give the reviewed picture.

Usage: check_runner_squash.py SQUASHED.png PLAIN.png OUT_DIR RUNNER-COMMAND... -- RUNNER-COMMAND..."""
import filecmp
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gl", "scripts"))
from check_gl_frame import load  # noqa: E402

# The walk of the sample tests: level 1 shows again at frame 560.
WALK = ["--pad", "100:0008", "--pad", "110:0000", "--pad", "160:0008", "--pad", "170:0010"]
SCENE_ROWS = range(30, 200)  # below the top panels, above the bottom ones


def main():
    squashed, plain, out_dir = sys.argv[1:4]
    split = sys.argv.index("--")
    commands = {"interpreted": sys.argv[4:split], "translated": sys.argv[split + 1:]}
    os.makedirs(out_dir, exist_ok=True)
    for name, cmd in commands.items():
        png = os.path.join(out_dir, name + ".png")
        args = cmd + ["--frames", "560", "--png", png, "--widescreen", "16:9:1"] + WALK
        r = subprocess.run(args, capture_output=True, text=True, timeout=240)
        if r.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))
        if not filecmp.cmp(png, squashed, shallow=False):
            sys.exit("%s: %s differs from %s" % (name, png, squashed))
    (w, h), got = load(squashed)
    _, want = load(plain)
    row = w * 3
    scene = [y for y in SCENE_ROWS if got[y * row:(y + 1) * row] != want[y * row:(y + 1) * row]]
    if scene:
        sys.exit("the 3D scene moved on rows %s" % scene[:5])
    if got[8 * row:24 * row] == want[8 * row:24 * row]:
        sys.exit("the top HUD was not squashed")
    print("ok: HUD squashed, scene rows unchanged")


if __name__ == "__main__":
    main()
