#!/usr/bin/env python3
"""Static checks of the open BIOS ROM (build/bin/bios/openbios.bin) against
the symbols of its three ELF files: reset vector, kernel and shell images,
low-memory vector templates, the kernel's RAM window and the ROM copies that
carry a boot executable."""
import argparse
import re
import struct
import subprocess
import sys

ROM_SIZE = 0x80000
ROM_BASE = 0xBFC00000
EXE_SLOT = 0x40000
KERNEL_BASE = 0x80000500
KERNEL_LIMIT = 0x8000DF80  # games' patch area starts here
SHELL_BASE = 0x80030000

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
    return ok


def symbols(readelf, elf):
    out = subprocess.run([readelf, "-s", "-W", elf], check=True, capture_output=True,
                         text=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and re.fullmatch(r"[0-9a-f]{8}", f[1]):
            table[f[7]] = int(f[1], 16)
    return table


def sections(readelf, elf):
    out = subprocess.run([readelf, "-S", "-W", elf], check=True, capture_output=True,
                         text=True).stdout
    result = {}
    for m in re.finditer(r"\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)", out):
        result[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return result


def words(data, offset, n):
    return list(struct.unpack_from("<%dI" % n, data, offset))


def lui_addiu_target(w0, w1):
    return ((w0 & 0xFFFF) << 16) + (((w1 & 0xFFFF) ^ 0x8000) - 0x8000) & 0xFFFFFFFF


def check_vector(rom, kernel_rom_off, ksym, template, reg, target_name):
    off = kernel_rom_off + ksym[template] - KERNEL_BASE
    w = words(rom, off, 4)
    lui = 0x3C000000 | (reg << 16)
    addiu = 0x24000000 | (reg << 21) | (reg << 16)
    jr = (reg << 21) | 0x8
    ok = (w[0] & 0xFFFF0000) == lui and (w[1] & 0xFFFF0000) == addiu and w[2] == jr and w[3] == 0
    check(ok, f"{template}: words {[hex(x) for x in w]} are not lui/addiu/jr/nop on r{reg}")
    if ok:
        check(lui_addiu_target(w[0], w[1]) == ksym[target_name],
              f"{template} jumps to {lui_addiu_target(w[0], w[1]):#x}, "
              f"not {target_name} {ksym[target_name]:#x}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readelf", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    g = a.build + "/guest/"
    rom = open(a.build + "/bin/bios/openbios.bin", "rb").read()
    check(rom == open(g + "openbios.bin", "rb").read(), "bin/bios/openbios.bin is stale")
    check(len(rom) == ROM_SIZE, f"ROM is {len(rom)} bytes")

    rsym = symbols(a.readelf, g + "openbios.elf")
    ksym = symbols(a.readelf, g + "openbios_kernel.elf")
    ssym = symbols(a.readelf, g + "openbios_shell.elf")
    kernel_raw = open(g + "openbios_kernel.raw", "rb").read()
    shell_raw = open(g + "openbios_shell.raw", "rb").read()

    # Reset: the first word jumps into the ROM's own code.
    w0 = words(rom, 0, 1)[0]
    target = (ROM_BASE & 0xF0000000) | ((w0 & 0x03FFFFFF) << 2)
    check(w0 >> 26 == 2 and ROM_BASE <= target < rsym["__image_end"],
          f"reset word {w0:#010x} does not jump into the ROM")
    check(rsym["__image_end"] - ROM_BASE <= EXE_SLOT, "ROM code reaches into the EXE slot")
    check(not any(rom[EXE_SLOT:]), "the EXE slot of the plain ROM is not empty")
    check(sections(a.readelf, g + "openbios.elf").get(".bss", (0, 0))[1] == 0,
          "the ROM start-up has writable data")

    # Kernel image: stored in the ROM, linked for 0x80000500, with no
    # initialised writable data, code and data below the patch area.
    k_off = rsym["kernel_image"] - ROM_BASE
    k_len = rsym["kernel_image_end"] - rsym["kernel_image"]
    check(k_len == len(kernel_raw) and rom[k_off:k_off + k_len] == kernel_raw,
          "ROM does not hold the kernel image")
    check(ksym["__image_start"] == KERNEL_BASE, "kernel not linked at 0x80000500")
    check(ksym["__image_end"] - KERNEL_BASE == k_len, "kernel image size mismatch")
    check(ksym["__bss_end"] <= KERNEL_LIMIT,
          f"kernel RAM ends at {ksym['__bss_end']:#x}, past 0xDF80")
    ksec = sections(a.readelf, g + "openbios_kernel.elf")
    check(ksec.get(".data", (0, 0))[1] == 0, "kernel has initialised writable data")
    check(ksec[".bss"][0] >= ksym["__image_end"], "kernel data overlaps the copied image")
    entry = words(rom, k_off, 4)
    check(entry[0] == 0x08000000 | ((ksym["kernel_init"] & 0x0FFFFFFF) >> 2),
          "0x80000500 does not jump to kernel_init")
    check(entry[2] == 0x08000000 | ((ksym["kernel_boot"] & 0x0FFFFFFF) >> 2),
          "0x80000508 does not jump to kernel_boot")

    # Vector templates copied to 0x80, 0xA0, 0xB0, 0xC0.
    check_vector(rom, k_off, ksym, "exception_vector_template", 26, "exception_handler")
    check_vector(rom, k_off, ksym, "a_vector_template", 8, "a_dispatch")
    check_vector(rom, k_off, ksym, "b_vector_template", 8, "b_dispatch")
    check_vector(rom, k_off, ksym, "c_vector_template", 8, "c_dispatch")

    # The call return of event handlers lies inside the kernel's code.
    check(KERNEL_BASE < ksym["deliver_event_return"] < ksym["__image_end"],
          "deliver_event_return outside the kernel")

    # Shell: entry at 0x80030000 (physical 0x30000) once copied.
    s_off = rsym["shell_image"] - ROM_BASE
    s_len = rsym["shell_image_end"] - rsym["shell_image"]
    check(ssym.get("shell_main") == SHELL_BASE, "shell entry is not at 0x80030000")
    check(s_len >= len(shell_raw) and rom[s_off:s_off + len(shell_raw)] == shell_raw,
          "ROM does not hold the shell image")

    # The table of tables: PCB (0x108), TCB table (0x110/0x114) and event
    # table (0x120/0x124) are written relative to 0x80000000.
    dis = subprocess.run([a.objdump, "-d", g + "openbios_kernel.elf"], check=True,
                         capture_output=True, text=True).stdout
    for name, offsets in (("threads_init", (0x108, 0x110, 0x114)),
                          ("events_init", (0x120, 0x124))):
        m = re.search(r"<%s>:\n(.*?)\n\n" % name, dis, re.S)
        body = m.group(1) if m else ""
        check("lui\tv1,0x8000" in body or re.search(r"lui\t\w+,0x8000", body),
              f"{name} does not address low memory")
        for off in offsets:
            check(re.search(r"\t(sw|lw)\t\w+,%d\(\w+\)" % off, body),
                  f"{name} does not touch 0x{off:X}")

    # ROM copies carrying a test executable at 0x40000.
    for name in ("hello", "events_threads"):
        image = open(g + f"openbios_{name}.bin", "rb").read()
        exe = open(g + f"bios_{name}.exe", "rb").read()
        check(len(image) == ROM_SIZE and image[:EXE_SLOT] == rom[:EXE_SLOT] and
              image[EXE_SLOT:EXE_SLOT + len(exe)] == exe and
              not any(image[EXE_SLOT + len(exe):]),
              f"openbios_{name}.bin is not the ROM with bios_{name}.exe at 0x40000")

    for f in failures:
        print("FAIL:", f)
    print(f"kernel ROM offset {k_off:#x}, RAM [0x500, {ksym['__image_end'] & 0x1FFFFFFF:#x}),"
          f" data to {ksym['__bss_end'] & 0x1FFFFFFF:#x}; shell ROM offset {s_off:#x},"
          f" {s_len:#x} bytes; deliver_event_return {ksym['deliver_event_return']:#x}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
