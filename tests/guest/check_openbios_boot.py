#!/usr/bin/env python3
"""Boots the open BIOS ROM copies that carry a test executable on a small
R3000 interpreter and checks what the kernel leaves in low memory and what
it prints. TTY characters are taken where the runtime sees them: at calls of
the B(3Dh) and A(3Ch) putchar vectors, character in a0."""
import struct
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from r3000 import R3000  # noqa: E402
from sio_card import SioCard  # noqa: E402
from cd_drive import CdDrive  # noqa: E402

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
    return ok


def boot(path, until, limit=3_000_000, devices=()):
    cpu = R3000(open(path, "rb").read())
    cpu.io_devices.extend(devices)
    if not any(isinstance(d, CdDrive) for d in devices):
        cpu.io_devices.append(CdDrive())  # an empty drive
    tty = []

    def putchar_b(c):
        if c.r[9] == 0x3D:
            tty.append(chr(c.r[4] & 0xFF))

    def putchar_a(c):
        if c.r[9] == 0x3C:
            tty.append(chr(c.r[4] & 0xFF))

    cpu.call_hooks[0xB0] = putchar_b
    cpu.call_hooks[0xA0] = putchar_a
    ends = (until,) if isinstance(until, str) else until
    cpu.run(limit, lambda c: tty and tty[-1] == "\n" and any(e in "".join(tty) for e in ends))
    return cpu, "".join(tty)


def low_memory_checks(cpu, rom):
    w = cpu.word
    # Vectors: exception at 0x80 (k0), calls at 0xA0/0xB0/0xC0 (t0).
    for at, reg in ((0x80, 26), (0xA0, 8), (0xB0, 8), (0xC0, 8)):
        v = [w(0x80000000 + at + 4 * i) for i in range(4)]
        check((v[0] >> 16) == (0x3C00 | reg) and (v[1] >> 16) == (0x2400 | reg * 0x21) and
              v[2] == (reg << 21 | 8) and v[3] == 0, f"vector at {at:#x}: {[hex(x) for x in v]}")
    check(w(0x80000000) == w(0x80000080), "address 0 does not hold a copy of the vector")
    check(w(0x80000060) == 2, "RAM size word is not 2")
    # PCB -> current TCB = first TCB, in use; 4 TCBs of 192 bytes.
    pcb, tcbs, tcb_size = w(0x80000108), w(0x80000110), w(0x80000114)
    check(tcb_size == 4 * 0xC0, f"TCB table size {tcb_size:#x}")
    check(pcb and (tcbs - pcb) & 0xFFFFFFFF < 0x2000, "PCB or TCB table missing")
    check(0x8000E000 <= tcbs < 0x80010000, f"TCB table at {tcbs:#x} is not in the kernel heap")
    check(w(pcb) == tcbs and w(tcbs) == 0x4000, "the current thread is not TCB 0 in use")
    check(all(w(tcbs + 0xC0 * i) in (0x1000, 0x4000) for i in range(4)), "TCB status words")
    # 16 event control blocks of 28 bytes.
    evcbs, ev_size = w(0x80000120), w(0x80000124)
    check(ev_size == 16 * 0x1C and 0x8000E000 <= evcbs < 0x80010000,
          f"event table {evcbs:#x} size {ev_size:#x}")
    # The kernel copy in RAM equals its ROM image.
    k_off = 0x390
    check(cpu.ram[0x500:0x600] == rom[k_off:k_off + 0x100],
          "the RAM kernel does not start with the ROM image")


def main():
    build = sys.argv[1]
    rom = open(build + "/bin/bios/openbios.bin", "rb").read()

    cpu, tty = boot(build + "/guest/openbios_hello.bin", "heap ")
    check(tty == "openbios: kernel ready\n"
                 "openbios: starting the ROM executable at 80010000\n"
                 "hello 42 0x2a ok\n"
                 "openbios: B(47h) is not offered\n"
                 "hello -1\n"
                 "heap 1 1 1 1\n", f"hello TTY: {tty!r}")
    check(cpu.vblanks >= 60, "the shell did not wait for its logo")
    check(len(cpu.gp0) >= 15, "the shell drew no logo")
    low_memory_checks(cpu, rom)

    cpu, tty = boot(build + "/guest/openbios_events_threads.bin",
                    ("events_threads: ok", "events_threads: failed"))
    check("events_threads: ok\n" in tty, f"events_threads TTY: {tty!r}")

    card = SioCard()
    cpu, tty = boot(build + "/guest/openbios_cards.bin", ("cards: ok", "cards: failed"),
                    limit=20_000_000, devices=[card])
    check(tty.endswith("cards: BASLUS-00000CARDS 16384\ncards: ok\n"), f"cards TTY: {tty!r}")
    check(card.data[0:2] == b"MC" and card.data[0x7F] == 0x0E, "card header frame")
    # Directory frame of block 1 after the erase: deleted first block, 2 blocks.
    d1 = card.data[0x80:0x100]
    check(d1[0] == 0xA1 and int.from_bytes(d1[4:8], "little") == 0x4000 and
          d1[0x0A:0x0A + 20] == b"BASLUS-00000CARDS\0\0\0"[:20], f"directory entry {d1[:32].hex()}")
    x = 0
    for v in d1[:0x7F]:
        x ^= v
    check(x == d1[0x7F], "directory checksum")
    # The frames written across the file's two blocks (1 and 2): block 1's
    # last frame and block 2's first.
    pattern = bytes((i * 7 + 3) & 0xFF for i in range(256))
    check(card.data[1 * 0x2000 + 0x1F80:1 * 0x2000 + 0x2000] == pattern[:128] and
          card.data[2 * 0x2000:2 * 0x2000 + 128] == pattern[128:], "file frames on the card")

    sio = SioCard()
    sio.buttons = 0xBFF7  # Start and Cross held
    cpu, tty = boot(build + "/guest/openbios_pads.bin", ("pads: ok", "pads: failed"),
                    devices=[sio])
    check(tty.endswith("pads: 00 41 bff7 / ff\npads: ok\n"), f"pads TTY: {tty!r}")
    check(sio.pad_reads >= 3, f"pad read {sio.pad_reads} times")

    # The sample game's disc: SYSTEM.CNF read through the drive, the EXE
    # loaded from its ISO 9660 directory and started with the file's stack
    # and control-block counts (EVENT = 16 is hexadecimal: 22 blocks).
    drive = CdDrive(open(build + "/discs/sample.bin", "rb").read())
    cpu, tty = boot(build + "/bin/bios/openbios.bin",
                    ("sample: start", "sample: error", "cannot load", "no boot executable"),
                    limit=5_000_000, devices=[drive])
    check(tty == "openbios: kernel ready\n"
                 "openbios: booting cdrom:\\SAMPLE.EXE;1 (TCB 4 EVENT 16 STACK 801fff00)\n"
                 "openbios: starting cdrom:\\SAMPLE.EXE;1 at 80010000\n"
                 "sample: start\n", f"disc boot TTY: {tty!r}")
    check(cpu.word(0x80000124) == 0x16 * 0x1C, f"event table size {cpu.word(0x80000124):#x}")
    check(cpu.word(0x80000114) == 4 * 0xC0, f"TCB table size {cpu.word(0x80000114):#x}")
    check(cpu.ram[0x180] == 0, "boot argument not empty")
    exe = open(build + "/guest/sample.exe", "rb").read()
    base = struct.unpack_from("<I", exe, 0x18)[0] & 0x1FFFFF
    check(cpu.ram[base:base + 0x400] == exe[0x800:0xC00],
          "the EXE text in RAM differs from the file")
    check(drive.commands.count(0x09) == drive.commands.count(0x06),
          f"every read ends with a pause: {drive.commands}")

    # A disc of the file-function checks: boot set-up from a SYSTEM.CNF with
    # LF line ends, tabs and an argument; cdrom: open/read/lseek/firstfile.
    drive = CdDrive(open(build + "/discs/cdfiles.bin", "rb").read())
    cpu, tty = boot(build + "/bin/bios/openbios.bin",
                    ("cdfiles: ok", "cdfiles: failed", "cannot load", "no boot"),
                    limit=5_000_000, devices=[drive])
    check(tty.endswith("openbios: starting cdrom:\\BIN\\CDFILES.EXE;1 at 80010000\n"
                       "cdfiles: stdout open\ncdfiles: ok\n"), f"cdfiles TTY: {tty!r}")

    # The same disc without SYSTEM.CNF (its directory record renamed): the
    # default cdrom:PSX.EXE;1 is missing too, and the plain ROM has no
    # executable of its own.
    image = open(build + "/discs/cdfiles.bin", "rb").read()
    check(image.count(b"SYSTEM.CNF;1") == 1, "SYSTEM.CNF record not found once")
    drive = CdDrive(image.replace(b"SYSTEM.CNF;1", b"SYSTEM.CNX;1"))
    cpu, tty = boot(build + "/bin/bios/openbios.bin", "no boot executable", devices=[drive])
    check(tty == "openbios: kernel ready\n"
                 "openbios: booting cdrom:PSX.EXE;1 (TCB 4 EVENT 10 STACK 801fff00)\n"
                 "openbios: cannot load cdrom:PSX.EXE;1\n"
                 "openbios: no boot executable\n", f"disc without SYSTEM.CNF: {tty!r}")

    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
