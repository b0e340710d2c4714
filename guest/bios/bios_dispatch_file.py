#!/usr/bin/env python3
"""Writes the dispatch file of the bundled open BIOS backend (and lends the
BIOS module builder its join of the records and its tables): the sorted
dispatch table over the translated kernel, shell and ROM start-up routines,
the kernel body table, the image descriptor with the built ROM's identity
values, the backend and its two dispatcher entry points.

The kernel and the shell are translated for the RAM addresses they run at;
the kernel is keyed by its RAM physical address and the shell by the ROM
address of its image, so the dispatcher maps a RAM shell address to its ROM
key. The ROM offsets of both images come from the ROM's symbols."""
import argparse
import hashlib
import re
import struct
import subprocess
import sys
import zlib

ROM_BASE = 0xBFC00000
ROM_PHYS = 0x1FC00000
KERNEL_RAM = 0x500
SHELL_RAM = 0x30000


def symbols(readelf, elf):
    out = subprocess.run([readelf, "-s", "-W", elf], check=True, capture_output=True,
                         text=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and re.fullmatch(r"[0-9a-f]{8}", f[1]):
            table[f[7]] = int(f[1], 16)
    return table


def records(path):
    """(address, routine, start, end) per line of a translator records file."""
    out = []
    with open(path) as f:
        for line in f:
            a, name, lo, hi = line.split()
            out.append((int(a, 16), name, int(lo, 16), int(hi, 16)))
    return out


class Layout:
    """Where the kernel and the shell lie in a ROM: ROM offsets and sizes."""

    def __init__(self, kernel_rom_off, kernel_size, shell_rom_off, shell_size):
        self.kernel_rom_off = kernel_rom_off
        self.kernel_size = kernel_size
        self.shell_rom_off = shell_rom_off
        self.shell_size = shell_size
        self.kernel_hi = KERNEL_RAM + kernel_size
        self.shell_key = ROM_PHYS + shell_rom_off


def join(layout, kernel, shell, start):
    """The dispatch table {key: routine} and the sorted kernel bodies over the
    records of the three translations; exits with a reason on a conflict."""
    table = {}

    def add(key, name):
        if key in table and table[key] != name:
            sys.exit("bios_dispatch_file: key %08X is both %s and %s" % (key, table[key], name))
        table[key] = name

    bodies = []
    for addr, name, lo, hi in kernel:
        key = addr & 0x1FFFFFFF
        if not KERNEL_RAM <= key < layout.kernel_hi:
            sys.exit("bios_dispatch_file: kernel record %08X outside [%X, %X)" %
                     (addr, KERNEL_RAM, layout.kernel_hi))
        add(key, name)
        if hi > lo:
            bodies.append((key, lo & 0x1FFFFFFF, hi & 0x1FFFFFFF))
    for addr, name, _, _ in shell:
        off = (addr & 0x1FFFFFFF) - SHELL_RAM
        if not 0 <= off < layout.shell_size:
            sys.exit("bios_dispatch_file: shell record %08X outside the shell" % addr)
        add(layout.shell_key + off, name)
    kernel_rom = range(ROM_PHYS + layout.kernel_rom_off,
                       ROM_PHYS + layout.kernel_rom_off + layout.kernel_size)
    for addr, name, _, _ in start:
        key = addr & 0x1FFFFFFF
        if key in kernel_rom or layout.shell_key <= key < layout.shell_key + layout.shell_size:
            sys.exit("bios_dispatch_file: start-up record %08X inside an embedded image" % addr)
        add(key, name)
    bodies.sort()
    return table, bodies


def identity(rom):
    """CRC-32, word sum and SHA-256 of a ROM."""
    crc = zlib.crc32(rom) & 0xFFFFFFFF
    wordsum = sum(struct.unpack("<%dI" % (len(rom) // 4), rom)) & 0xFFFFFFFF
    return crc, wordsum, hashlib.sha256(rom).hexdigest()


def tables(layout, table, bodies):
    """C lines of the dispatch table, kernel bodies, patch ranges and the
    dispatcher's image descriptor `dispatch_image`."""
    o = []
    o.append("static const BiosDispatchEntry dispatch_table[%d] = {" % len(table))
    for key in sorted(table):
        o.append("    {0x%08Xu, 0u, %s}," % (key, table[key]))
    o.append("};")
    o.append("")
    o.append("static const BiosKernelBody kernel_bodies[%d] = {" % max(1, len(bodies)))
    for addr, lo, hi in bodies:
        o.append("    {0x%08Xu, 0x%08Xu, 0x%08Xu}," % (addr, lo, hi))
    if not bodies:
        o.append("    {0u, 0u, 0u},")
    o.append("};")
    o.append("")
    o.append("/* The kernel never patches its own code. */")
    o.append("static const KernelPatchRange kernel_patch_ranges[1] = {{0u, 0u}};")
    o.append("")
    o.append("static const BiosDispatchImage dispatch_image = {")
    o.append("    dispatch_table, %du, 0x%Xu, 0x%Xu, 0x%Xu, 0x%Xu, 0x%Xu, 0x%Xu," %
             (len(table), KERNEL_RAM, layout.kernel_hi, layout.kernel_rom_off, SHELL_RAM,
              layout.shell_size, layout.shell_rom_off))
    o.append("};")
    o.append("")
    return o


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rom", required=True)
    ap.add_argument("--rom-elf", required=True)
    ap.add_argument("--readelf", required=True)
    ap.add_argument("--kernel", required=True, help="records of the kernel translation")
    ap.add_argument("--shell", required=True, help="records of the shell translation")
    ap.add_argument("--start", required=True, help="records of the ROM start-up translation")
    ap.add_argument("--include", action="append", default=[], help="declarations headers")
    ap.add_argument("--prefix", default="OpenBIOS")
    ap.add_argument("--image-id", default="OPENBIOS")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    rom = open(a.rom, "rb").read()
    if len(rom) != 0x80000:
        sys.exit("bios_dispatch_file: %s is %d bytes, not 524288" % (a.rom, len(rom)))
    sym = symbols(a.readelf, a.rom_elf)
    layout = Layout(sym["kernel_image"] - ROM_BASE, sym["kernel_image_end"] - sym["kernel_image"],
                    sym["shell_image"] - ROM_BASE, sym["shell_image_end"] - sym["shell_image"])
    table, bodies = join(layout, records(a.kernel), records(a.shell), records(a.start))
    crc, wordsum, digest = identity(rom)
    p = a.prefix

    o = []
    o.append("/* Dispatch file of the bundled open BIOS backend. Generated by")
    o.append(" * bios_dispatch_file.py from the built ROM; do not edit. */")
    o.append('#include "runtime/dispatch/bios_dispatch.h"')
    o.append('#include "runtime/dispatch/game_dispatch.h"')
    for inc in a.include:
        o.append('#include "%s"' % inc)
    o.append("")
    o += tables(layout, table, bodies)
    o.append("void %s_psx_dispatch(CPUState* ctx, uint32_t pc);" % p)
    o.append("void %s_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t ret);" % p)
    o.append("void %s_psx_dispatch(CPUState* ctx, uint32_t pc) {" % p)
    o.append("    psx_dispatch_impl(&dispatch_image, ctx, pc, 0u);")
    o.append("}")
    o.append("void %s_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t ret) {" % p)
    o.append("    psx_dispatch_impl(&dispatch_image, ctx, pc, ret);")
    o.append("}")
    o.append("")
    o.append("extern const PsxBiosBackend %s_psx_bios_backend;" % p)
    o.append("const PsxBiosImage %s_psx_bios_image = {" % p)
    o.append("    0x%Xu, 0x%Xu, 0x%Xu, 0x%Xu, 0u, %du, 0x%08Xu, 0x%08Xu," %
             (KERNEL_RAM, layout.kernel_hi, layout.kernel_rom_off, SHELL_RAM, len(rom), crc,
              wordsum))
    o.append("    %s_psx_bios_backend.digest, %s_psx_bios_backend.name, 1u," % (p, p))
    o.append("};")
    o.append("const PsxBiosBackend %s_psx_bios_backend = {" % p)
    o.append("    &%s_psx_bios_image, %s_psx_dispatch, %s_psx_dispatch_call," % (p, p, p))
    o.append("    kernel_bodies, %du, kernel_patch_ranges, 0u," % len(bodies))
    o.append('    "%s", "%s",' % (digest, a.image_id))
    o.append("};")
    o.append("")
    o.append("#if defined(__GNUC__) || defined(__clang__)")
    o.append("/* Compiled code in this program charges cycles per instruction. */")
    o.append("__attribute__((constructor)) static void %s_mark_cps(void) { g_psx_cps_mode = 1u; }"
             % p.lower())
    o.append("#endif")
    text = "\n".join(o) + "\n"
    try:
        if open(a.out).read() == text:
            return
    except OSError:
        pass
    with open(a.out, "w") as f:
        f.write(text)
    print("bios_dispatch_file: %d records, %d kernel bodies, kernel [0x%X, 0x%X) from ROM 0x%X, "
          "shell 0x%X bytes from ROM 0x%X" % (len(table), len(bodies), KERNEL_RAM,
                                              layout.kernel_hi, layout.kernel_rom_off,
                                              layout.shell_size, layout.shell_rom_off))


if __name__ == "__main__":
    main()
