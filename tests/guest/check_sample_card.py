#!/usr/bin/env python3
"""The sample game saves its score on the memory card through the open BIOS
and loads it on the next boot. Usage:
  check_sample_card.py CARD RUNNER ARG... [-- PROGRAM]
Runs the runner twice with --card CARD on a fresh card: first with a pad
script that skips the movie and the title, collects two crates,
presses Start (save) and walks on through level 1 and level 2 (which saves
the level reached in a second block with its own icon), then a boot that
loads the score. Checks the TTY and the card image in the card file-system
layout."""
import os
import struct
import subprocess
import sys

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    check(r.returncode == 0, f"runner failed ({r.returncode}): {r.stderr[-400:]}")
    return r.stdout


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def main():
    card, runner = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    program = []
    if "--" in rest:
        program = rest[rest.index("--") + 1:]
        rest = rest[:rest.index("--")]
    if os.path.exists(card):
        os.remove(card)
    base = [runner, "--card", card] + rest
    play = ["--frames", "560", "--pad", "100:0008", "--pad", "110:0000", "--pad", "160:0008",
            "--pad", "170:0010", "--pad", "230:0018", "--pad", "231:0010"]
    tty = run(base + play + program)
    check("sample: no save on card\n" in tty, f"first boot: {tty!r}")
    check("sample: crate 1 collected score 20\n" in tty and "sample: score saved 20\n" in tty,
          f"first boot did not save 20: {tty!r}")
    check("sample: level 2 saved\n" in tty, f"first boot did not save level 2: {tty!r}")

    data = open(card, "rb").read()
    check(len(data) == 0x20000 and data[0:2] == b"MC", "card header frame")
    d = data[0x80:0x100]
    name = b"BESLEM-00000BXSAMPLE"
    check(d[0] == 0x51 and struct.unpack_from("<I", d, 4)[0] == 0x2000 and
          struct.unpack_from("<H", d, 8)[0] == 0xFFFF and
          d[0x0A:0x0A + len(name) + 1] == name + b"\0",
          f"directory entry of block 1: {d[:32].hex()}")
    check(xor(d[:0x7F]) == d[0x7F], "directory frame checksum")
    block = data[0x2000:0x4000]
    check(block[0:2] == b"SC" and block[4:4 + 16] == b"BRANTOVEX SAMPLE", "title frame")
    magic, score, guard = struct.unpack_from("<III", block, 2 * 0x80)
    check(magic == 0x45524353 and score == 20 and guard == 20 ^ 0x5A5A5A5A,
          f"score frame {block[0x100:0x10C].hex()}")

    # The second block: its own directory entry, title and a 16-colour icon.
    d2 = data[0x100:0x180]
    name2 = b"BESLEM-00000BXLEVEL2"
    check(d2[0] == 0x51 and d2[0x0A:0x0A + len(name2) + 1] == name2 + b"\0",
          f"directory entry of block 2: {d2[:32].hex()}")
    check(xor(d2[:0x7F]) == d2[0x7F], "directory frame checksum of block 2")
    block2 = data[0x4000:0x6000]
    check(block2[0:2] == b"SC" and block2[2] == 0x11 and
          block2[4:4 + 24] == b"BRANTOVEX SAMPLE LEVEL 2", "title frame of block 2")
    icon = block2[0x80:0x100]
    colours = {b & 15 for b in icon} | {b >> 4 for b in icon}
    check(colours == {0, 1, 2, 3}, f"icon of block 2 uses colours {sorted(colours)}")
    check(icon != block[0x80:0x100], "block 2 has an icon of its own")
    magic, level, score = struct.unpack_from("<III", block2, 2 * 0x80)
    check(magic == 0x324C564C and level == 2 and score == 50,
          f"level frame {block2[0x100:0x10C].hex()}")

    tty = run(base + ["--frames", "300"] + program)
    check("sample: score loaded 20\n" in tty, f"second boot: {tty!r}")

    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
