#!/usr/bin/env python3
"""Checks a PNG of the frontend's writer with python3's zlib: chunk CRCs, the
stored deflate blocks (65,535 bytes each but the last), the Adler-32, and the
raw rows against the test pattern byte (i * 7 + y * 13) & 255 of row y."""
import struct
import sys
import zlib


def main(path, width, height):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, chunks = 8, []
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert crc == zlib.crc32(kind + body), "CRC of %s" % kind
        chunks.append((kind, body))
        pos += 12 + n
    assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"], "chunk order"
    assert chunks[0][1] == struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0), "IHDR"
    z = chunks[1][1]
    assert z[:2] == b"\x78\x01", "zlib header"
    row = width * 3 + 1
    want = bytearray()
    for y in range(height):
        want.append(0)
        want += bytes((i * 7 + y * 13) & 255 for i in range(width * 3))
    raw = zlib.decompress(z)  # also checks the Adler-32
    assert raw == bytes(want), "raw rows"
    assert struct.unpack(">I", z[-4:])[0] == zlib.adler32(raw), "Adler-32"
    p, sizes = 2, []
    while True:
        final = z[p]
        n, nn = struct.unpack("<HH", z[p + 1:p + 5])
        assert n ^ nn == 0xFFFF, "LEN and NLEN"
        sizes.append(n)
        p += 5 + n
        if final & 1:
            break
        assert final == 0, "stored, not final"
    assert p + 4 == len(z), "stream length"
    assert all(s == 65535 for s in sizes[:-1]) and 0 < sizes[-1] <= 65535, sizes
    assert sum(sizes) == row * height
    print("blocks", len(sizes), "last", sizes[-1])


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
