#!/usr/bin/env python3
"""Runs runner_clamp interpreted with a game.toml whose [[draw_distance.clamp]]
names the compare at its clamp_site symbol (register a0, maximum 100): with
--draw-distance-clamp every check passes; without it the clamps stay idle and
the far distances fail as the game's own compare decides them.

Usage: check_draw_distance_clamp.py READELF ELF EXE OUT_DIR RUNNER"""
import os
import re
import subprocess
import sys


def symbol(readelf, elf, name):
    out = subprocess.run([readelf, "-sW", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[7] == name:
            return int(f[1], 16)
    sys.exit("no symbol %s in %s" % (name, elf))


def run(runner, game, exe, extra):
    cmd = [runner, "--interp", "--game", game] + extra + [exe]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=100)
    m = re.search(r"^(\d+) passed, (\d+) failed$", r.stdout, re.M)
    if not m:
        sys.exit("%s: no summary (%d):\n%s\n%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return int(m.group(1)), int(m.group(2)), r.stdout


def main():
    readelf, elf, exe, out_dir, runner = sys.argv[1:6]
    site = symbol(readelf, elf, "clamp_site")
    os.makedirs(out_dir, exist_ok=True)
    game = os.path.join(out_dir, "game.toml")
    with open(game, "w") as f:
        f.write('[game]\nname = "Clamp"\nid = "CLAMP"\nexe = "%s"\n\n' % exe)
        f.write('[recompiler]\nseeds = "clamp.seeds"\nout_dir = "generated"\nout_stem = "clamp"\n\n')
        # slti v0, a0, 2000
        f.write('[[draw_distance.clamp]]\naddress = "%08X"\nexpected = "288207D0"\n'
                'reg = 4\nmax = 100\n' % site)

    passed, failed, text = run(runner, game, exe, ["--draw-distance-clamp"])
    if (passed, failed) != (7, 0):
        sys.exit("clamps on: %d passed, %d failed\n%s" % (passed, failed, text))
    passed, failed, text = run(runner, game, exe, [])
    # 5000 and 100000 are seen as they are and not drawn; 1999 is seen as is.
    if (passed, failed) != (3, 4):
        sys.exit("clamps off: %d passed, %d failed\n%s" % (passed, failed, text))
    print("clamp site at %08x: clamped with the switch on, the game's compare with it off" % site)


if __name__ == "__main__":
    main()
