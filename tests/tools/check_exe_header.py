#!/usr/bin/env python3
"""Checks a packed PS-X EXE against what mipsel readelf says of its ELF."""
import os
import re
import struct
import subprocess
import sys
import tempfile


def readelf(tool, elf, flag):
    return subprocess.run([tool, flag, "-W", elf], check=True, capture_output=True,
                          text=True).stdout


def main():
    tool, elf, exe = sys.argv[1:4]
    entry = int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)", readelf(tool, elf, "-h")).group(1), 16)
    loads = []
    for line in readelf(tool, elf, "-l").splitlines():
        f = line.split()
        if f and f[0] == "LOAD":
            loads.append((int(f[2], 16), int(f[4], 16), int(f[5], 16)))  # vaddr, filesz, memsz
    gp = 0
    for line in readelf(tool, elf, "-s").splitlines():
        f = line.split()
        if len(f) >= 8 and f[7] == "_gp":
            gp = int(f[1], 16)
    with open(exe, "rb") as fh:
        data = fh.read()

    errors = []

    def expect(what, got, want):
        if got != want:
            errors.append(f"{what}: header has {got:#x}, ELF says {want:#x}")

    if data[:8] != b"PS-X EXE":
        errors.append("missing PS-X EXE magic")
    pc0, gp0, t_addr, t_size, _, _, b_addr, b_size, s_addr = struct.unpack_from("<9I", data, 0x10)
    text_lo = min(v for v, fs, ms in loads if fs)
    text_hi = max(v + fs for v, fs, ms in loads if fs)
    mem_hi = max(v + ms for v, fs, ms in loads)
    expect("pc0", pc0, entry)
    expect("gp0", gp0, gp)
    expect("t_addr", t_addr, text_lo)
    expect("t_size", t_size, (text_hi - text_lo + 2047) & ~2047)
    expect("file size", len(data), 2048 + t_size)
    expect("b_addr", b_addr, text_hi if mem_hi > text_hi else 0)
    expect("b_size", b_size, mem_hi - text_hi)
    if s_addr == 0:
        errors.append("stack base is 0")
    if t_size % 2048:
        errors.append("t_size is not a multiple of 2048")
    # The body must hold the ELF's loaded bytes at the link address.
    objcopy = tool.replace("readelf", "objcopy")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "body.bin")
        subprocess.run([objcopy, "-O", "binary", elf, out], check=True)
        with open(out, "rb") as fh:
            body = fh.read()
    if data[2048:2048 + len(body)] != body[:text_hi - text_lo]:
        errors.append("body differs from the ELF's loaded bytes")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
