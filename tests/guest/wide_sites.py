#!/usr/bin/env python3
"""The widescreen sites and draw-distance clamps of runner_wide_sites.

  wide_sites.py config READELF ELF EXE TOML
      writes the game.toml (and an empty seeds file beside it) that lists
      the program's clamp_site (register a0, maximum 100), backdrop_site and
      cone_site (forward vector at cone_forward), found by their symbols;
      the build translates the program with it.
  wide_sites.py check RUNNER EXE TOML
      runs the program interpreted and translated, at 4:3 and squeezed to
      16:9 (a margin of 53), with and without --draw-distance-clamp, and
      compares the printed values: the backdrop x and the cone follow the
      margin both ways; the clamp acts only interpreted and only when on."""
import os
import re
import subprocess
import sys


def symbols(readelf, elf, names):
    out = subprocess.run([readelf, "-sW", elf], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[7] in names:
            found[f[7]] = int(f[1], 16)
    missing = [n for n in names if n not in found]
    if missing:
        sys.exit("no symbols %s in %s" % (missing, elf))
    return found


def write_config(readelf, elf, exe, toml):
    s = symbols(readelf, elf, ["clamp_site", "backdrop_site", "cone_site", "cone_forward"])
    folder = os.path.dirname(toml)
    os.makedirs(folder, exist_ok=True)
    seeds = os.path.join(folder, "wide_sites.seeds")
    open(seeds, "w").close()
    text = f"""[game]
name = "Wide sites"
id = "WIDESITES"
exe = "{exe}"

[recompiler]
seeds = "{seeds}"
out_dir = "generated"
out_stem = "wide_sites"

[widescreen]
full_2d = true

[widescreen.backdrop]
x_sites = ["{s['backdrop_site']:08X}"]

[widescreen.cull.aspect_cone]
forward_addr = "{s['cone_forward']:08X}"
object_type_offset = 0
object_reg = 5
x_reg = 6
z_reg = 7
y_reg = 0
queue_count_addrs = ["0", "0", "0"]
queue_capacities = [1, 1, 1]
queue_type_masks = ["0", "0", "0"]

[[widescreen.cull.aspect_cone.sites]]
address = "{s['cone_site']:08X}"
expected = "288202D4"
queue_guard = false

[[draw_distance.clamp]]
address = "{s['clamp_site']:08X}"
expected = "288207D0"
reg = 4
max = 100
"""
    with open(toml, "w") as f:
        f.write(text)


def run(runner, exe, toml, extra):
    cmd = [runner, "--game", toml] + extra + [exe]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=100)
    values = dict(re.findall(r"^(\S+) 0x([0-9A-F]{8})$", r.stdout, re.M))
    if r.returncode != 0 or len(values) != 12:
        sys.exit("%s (%d):\n%s\n%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr[-2000:]))
    return {k: int(v, 16) for k, v in values.items()}


def expected(wide, clamped):
    seen = [-5, 50, 5000, 100000]
    if clamped:
        seen = [min(d, 100) for d in seen]
    v = {"seen-5": seen[0], "seen50": seen[1], "seen5000": seen[2], "seen100000": seen[3]}
    v = {k: x & 0xFFFFFFFF for k, x in v.items()}
    v["drawn"] = sum(1 for d in seen if d < 2000)
    # Squeezed by 3/4 about the centre of the 256-pixel display the program
    # leaves set, halves away from zero: -1 gives 128 + (3 x -129 - 2) / 4.
    v.update({"x0": 32, "x160": 152, "x320": 272, "x-1": 31} if wide else
             {"x0": 0, "x160": 160, "x320": 320, "x-1": 0xFFFF})
    v.update({"cone1300": 0 if wide else 1, "cone1500": 1, "cone_visible": 0})
    return v


def check(runner, exe, toml):
    ways = [("translated", []), ("interpreted", ["--interp"])]
    for name, mode in ways:
        for wide in (False, True):
            for clamp in (False, True):
                extra = mode + (["--widescreen", "16:9:1"] if wide else [])
                extra += ["--draw-distance-clamp"] if clamp else []
                got = run(runner, exe, toml, extra)
                want = expected(wide, clamp and name == "interpreted")
                if got != want:
                    diff = {k: (got.get(k), want[k]) for k in want if got.get(k) != want[k]}
                    sys.exit("%s %s: (got, wanted) %s" % (name, " ".join(extra), diff))
    print("backdrop x and aspect cone follow the margin both ways; clamps act interpreted when on")


def main():
    if sys.argv[1] == "config":
        write_config(*sys.argv[2:6])
    else:
        check(*sys.argv[2:5])


if __name__ == "__main__":
    main()
