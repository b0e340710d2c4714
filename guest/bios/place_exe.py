#!/usr/bin/env python3
"""Writes a copy of the open BIOS ROM with a PS-X EXE at ROM offset 0x40000,
where the boot looks for one: place_exe.py ROM EXE OUT."""
import sys

ROM_SIZE = 0x80000
SLOT = 0x40000


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: place_exe.py ROM EXE OUT")
    rom = open(sys.argv[1], "rb").read()
    exe = open(sys.argv[2], "rb").read()
    if len(rom) != ROM_SIZE:
        sys.exit(f"{sys.argv[1]} is not a {ROM_SIZE}-byte ROM image")
    if any(rom[SLOT:]):
        sys.exit(f"{sys.argv[1]} already uses bytes past offset 0x{SLOT:X}")
    if exe[:8] != b"PS-X EXE":
        sys.exit(f"{sys.argv[2]} is not a PS-X EXE")
    if len(exe) > ROM_SIZE - SLOT:
        sys.exit(f"{sys.argv[2]} ({len(exe)} bytes) does not fit in the ROM's slot")
    out = rom[:SLOT] + exe + rom[SLOT + len(exe):]
    with open(sys.argv[3], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
