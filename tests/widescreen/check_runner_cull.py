#!/usr/bin/env python3
"""The sample game's screen-edge cull in the headless runner, with the
game.toml whose [widescreen.cull] table names its compares: native wide at
16:9, quads just beyond the old 4:3 edges reach the GPU (more draw packets);
with widescreen off the picture is the stored 4:3 one. The interpreted and
the translated game must agree on both.

Usage: check_runner_cull.py FIXTURE.png OUT_DIR RUNNER-COMMAND... -- RUNNER-COMMAND..."""
import filecmp
import os
import re
import subprocess
import sys


# The sample tests' walk: Start skips the movie and the title, Up walks
# through level 1 and level 2 and back; at frame 560 level 1 shows again.
WALK = ["--pad", "100:0008", "--pad", "110:0000", "--pad", "160:0008", "--pad", "170:0010"]


def run(cmd, out_png, wide):
    args = cmd + ["--frames", "560", "--png", out_png] + WALK + (["--widescreen", "16:9:2"] if wide else [])
    r = subprocess.run(args, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    m = re.search(r"brantovex-runner: (\d+) gp0 draw packets", r.stderr)
    if not m:
        sys.exit("no draw packet count from %s" % " ".join(args))
    return int(m.group(1))


def main():
    fixture, out_dir = sys.argv[1], sys.argv[2]
    split = sys.argv.index("--")
    commands = {"interpreted": sys.argv[3:split], "translated": sys.argv[split + 1:]}
    os.makedirs(out_dir, exist_ok=True)
    counts = {}
    for name, cmd in commands.items():
        plain_png = os.path.join(out_dir, name + ".png")
        plain = run(cmd, plain_png, False)
        wide = run(cmd, os.path.join(out_dir, name + "_wide.png"), True)
        print("%s: %d draw packets at 4:3, %d native wide" % (name, plain, wide))
        if wide <= plain:
            sys.exit("%s: widening let no more quads through (%d, %d)" % (name, plain, wide))
        if not filecmp.cmp(plain_png, fixture, shallow=False):
            sys.exit("%s: the 4:3 picture %s differs from %s" % (name, plain_png, fixture))
        counts[name] = (plain, wide)
    if counts["interpreted"] != counts["translated"]:
        sys.exit("interpreted and translated runs disagree: %s" % counts)


if __name__ == "__main__":
    main()
