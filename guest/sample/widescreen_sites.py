#!/usr/bin/env python3
"""Writes the sample's game.toml with a [widescreen.cull] table naming the
screen-edge compares of its beyond_screen_edge routine, found in the built
program: SLTI x, 0 (left edge) as slti_lower_sites and SLTI x, 320 (right
edge) as slti_sites.

Usage: widescreen_sites.py NM OBJDUMP PROGRAM.elf GAME.toml OUT.toml"""
import re
import subprocess
import sys

ROUTINE = "beyond_screen_edge"


def main():
    nm, objdump, elf, source, out = sys.argv[1:6]
    symbols = subprocess.run([nm, "-S", elf], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^([0-9a-f]+) ([0-9a-f]+) [tT] %s$" % ROUTINE, symbols, re.M)
    if not m:
        sys.exit("%s: no %s routine" % (elf, ROUTINE))
    start = int(m.group(1), 16) & 0xFFFFFFFF
    end = start + int(m.group(2), 16)
    listing = subprocess.run(
        [objdump, "-d", "--start-address=0x%x" % start, "--stop-address=0x%x" % end, elf],
        capture_output=True, text=True, check=True).stdout
    left, right = [], []
    for line in listing.splitlines():
        w = re.match(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s", line)
        if not w:
            continue
        address, word = int(w.group(1), 16), int(w.group(2), 16)
        if word >> 26 != 10:  # SLTI
            continue
        imm = word & 0xFFFF
        if imm == 0:
            left.append(address)
        elif imm == 320:
            right.append(address)
    if not left or not right:
        sys.exit("%s: %s has no SLTI x, 0 and SLTI x, 320" % (elf, ROUTINE))
    with open(source, encoding="utf-8") as f:
        text = f.read()
    names = lambda sites: ", ".join('"%08X"' % a for a in sites)
    text += ("\n# The screen-edge compares of %s, found in the built program.\n"
             "[widescreen.cull]\nslti_sites = [%s]\nslti_lower_sites = [%s]\n"
             % (ROUTINE, names(right), names(left)))
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
