#!/usr/bin/env python3
"""Writes a capture file (version 3, the runtime's fixed layout) holding one
region: a guest image placed at a RAM offset, taken as whole 4 KiB pages
plus 4 guard bytes, with its executed words and dispatch entries.

Usage: overlay_capture_fixture.py OUT IMAGE OFFSET ENTRY...
  OFFSET  RAM offset of the image (hexadecimal, page aligned)
  ENTRY   a dispatch entry as SEGMENT:ADDRESS, SEGMENT kuseg, kseg0 or kseg1
Every word of the image counts as executed.
"""
import base64
import sys

RAM_BYTES = 0x200000
SEGMENT_BITS = {"kuseg": 0x00000000, "kseg0": 0x80000000, "kseg1": 0xA0000000}


def address_list(items):
    return "[" + ", ".join('"0x%08X"' % a for a in items) + "]"


def capture_text(image, offset, entries):
    """entries: {"kseg0": [physical offsets], ...}"""
    pages = (len(image) + 4095) // 4096
    length = pages * 4096
    guard = 4 if offset + length + 4 <= RAM_BYTES else 0
    region = image + bytes(length + guard - len(image))
    executed = [offset + i for i in range(0, len(image), 4)]
    dispatch = sorted({e for seg in entries.values() for e in seg})
    segments = ", ".join('"%s": %s' % (name, address_list(
        [e | SEGMENT_BITS[name] for e in sorted(entries.get(name, []))]))
                         for name in ("kuseg", "kseg0", "kseg1"))
    members = [
        '"schema": "brantovex overlay capture v3"',
        '"load_addr": "0x%08X"' % (offset | 0x80000000),
        '"size": %d' % len(region),
        '"guard_bytes": %d' % guard,
        '"bytes_b64": "%s"' % base64.b64encode(region).decode("ascii"),
        '"executed_pcs": %s' % address_list(a | 0x80000000 for a in executed),
        '"dispatch_entry_pcs": %s' % address_list(a | 0x80000000 for a in dispatch),
        '"dispatch_entry_segments": {%s}' % segments,
        '"function_entry_pcs": []',
        '"seeds": %s' % address_list(a | 0x80000000 for a in dispatch),
    ]
    body = "  {\n" + ",\n".join("    " + m for m in members) + "\n  }"
    return "[\n" + body + "\n]\n"


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        image = f.read()
    offset = int(argv[2], 16)
    entries = {}
    for item in argv[3:]:
        segment, address = item.split(":")
        entries.setdefault(segment, []).append(int(address, 16) & 0x1FFFFFFF)
    with open(argv[0], "w", newline="\n") as f:
        f.write(capture_text(image, offset, entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
