#!/usr/bin/env python3
"""Walks a save-state file with struct and zlib, independently of the
runtime: header words, section ids in the writer's order, encodings and
lengths, the closing CRC-32 of the bytes before it; then checks that zlib.crc32 over the section bytes equals each
digest the runtime reported (a JSON file of name -> value)."""
import json
import struct
import sys
import zlib

ORDER = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 19]


def fail(msg):
    print("check_savestate: " + msg)
    sys.exit(1)


def main(path, digest_path):
    data = open(path, "rb").read()
    digests = json.load(open(digest_path))
    magic, version, _bios, _entry, hash_, abi, ver, count, cookie = struct.unpack_from("<9I", data, 0)
    if (magic, version, hash_, abi, ver) != (0x50535842, 9, 0xE8FF25C6, 30, 17):
        fail("header words %x %d %x %d %d" % (magic, version, hash_, abi, ver))
    if count != len(ORDER) or cookie != 0:
        fail("count %d cookie %x" % (count, cookie))
    pos = 36
    sections = {}
    ids = []
    for _ in range(count):
        start = pos
        sid, enc, length = struct.unpack_from("<IIQ", data, pos)
        pos += 16
        payload = data[pos:pos + length]
        if len(payload) != length:
            fail("section %d runs past the end" % sid)
        pos += length
        if enc == 1:
            (raw_len,) = struct.unpack_from("<I", payload, 0)
            body = zlib.decompress(payload[4:])
            if len(body) != raw_len or raw_len < 256:
                fail("section %d: inflated %d, stored %d" % (sid, len(body), raw_len))
        elif enc == 0:
            body = payload
            if sid == 19 and struct.unpack("<I", body)[0] != zlib.crc32(data[:start]):
                fail("the checksum section does not match the bytes before it")
            if len(body) >= 256:
                fail("section %d of %d bytes stored raw" % (sid, len(body)))
        else:
            fail("section %d encoding %d" % (sid, enc))
        ids.append(sid)
        sections[sid] = body
    if pos != len(data):
        fail("%d bytes after the last section" % (len(data) - pos))
    if ids != ORDER:
        fail("ids %s" % ids)
    sizes = {1: 524, 3: 1024, 4: 12, 5: 48, 6: 8, 8: 1048576, 10: 524288, 16: 4096, 18: 4, 19: 4}
    for sid, size in sizes.items():
        if len(sections[sid]) != size:
            fail("section %d is %d bytes" % (sid, len(sections[sid])))

    crc = zlib.crc32
    spu_regs = crc(sections[9])
    want = {
        "ram": crc(sections[2]),
        "tim": crc(sections[5]),
        "dirty": crc(sections[14]),
        "cdrom": crc(sections[11]),
        "dma": crc(sections[12]),
        "mdec": crc(sections[15]),
        "spad": crc(sections[3]),
        "spu_regs": spu_regs,
        "spu": crc(struct.pack("<I", spu_regs) + sections[10]),
        "av": crc(sections[7] + sections[8]),
        "sio": crc(sections[13][:529]),
    }
    for name, value in want.items():
        if digests[name] != value:
            fail("%s digest %08x, crc32 of the sections %08x" % (name, digests[name], value))
    print("check_savestate: %d sections, %d digests agree" % (count, len(want)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
