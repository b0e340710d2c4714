#!/usr/bin/env python3
"""Writes the package archives of the installer tests into one folder.

good/*.zip install; cases.txt lists them as "good<TAB>file<TAB>compare", where
compare 1 means the installed tree must equal what unzip extracts. bad/*.zip
are refused; cases.txt lists them as "bad<TAB>file<TAB>hex of the message".
"""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

MANIFEST = (b'format_version = 8\nid = "pkg"\nversion = "VERSION"\nname = "Package"\n\n'
            b'[[target]]\ngame_id = "SCES-00001"\n')


def manifest(version=b"1.0.0"):
    return MANIFEST.replace(b"VERSION", version)


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Member:
    def __init__(self, name, data=b"", method=8, **over):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.data = data
        self.method = method
        self.payload = over.pop("payload", None)
        if self.payload is None:
            self.payload = raw_deflate(data) if method == 8 else data
        self.crc = over.pop("crc", zlib.crc32(data))
        self.usize = over.pop("usize", len(data))
        self.csize = over.pop("csize", len(self.payload))
        self.flags = over.pop("flags", 0)
        self.local_sig = over.pop("local_sig", 0x04034B50)
        self.local_offset = over.pop("local_offset", None)
        assert not over, over


def build(members, comment=b"", count=None, dir_offset=None, central_sig=0x02014B50,
          name_len=None, trailing=b""):
    out = bytearray()
    offsets = []
    for m in members:
        offsets.append(len(out))
        out += struct.pack("<IHHHHHIIIHH", m.local_sig, 20, m.flags, m.method, 0, 0, m.crc,
                           m.csize, m.usize, len(m.name), 0)
        out += m.name + m.payload
    start = len(out)
    for m, off in zip(members, offsets):
        n = len(m.name) if name_len is None else name_len
        out += struct.pack("<IHHHHHHIIIHHHHHII", central_sig, 20, 20, m.flags, m.method, 0, 0,
                           m.crc, m.csize, m.usize, n, 0, 0, 0, 0, 0,
                           off if m.local_offset is None else m.local_offset)
        out += m.name
    size = len(out) - start
    n = len(members) if count is None else count
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, size,
                       start if dir_offset is None else dir_offset, len(comment))
    return bytes(out + comment + trailing)


def main():
    root = sys.argv[1]
    os.makedirs(os.path.join(root, "good"), exist_ok=True)
    os.makedirs(os.path.join(root, "bad"), exist_ok=True)
    os.makedirs(os.path.join(root, "tree", "textures", "sky"), exist_ok=True)
    lines = []

    def put(kind, name, data):
        with open(os.path.join(root, kind, name), "wb") as f:
            f.write(data)

    def good(name, data=None, compare=1):
        if data is not None:
            put("good", name, data)
        lines.append("good\t%s\t%d" % (name, compare))

    def bad(name, message, data=None):
        if data is not None:
            put("bad", name, data)
        lines.append("bad\t%s\t%s" % (name, message.encode().hex() if isinstance(message, str)
                                        else message.hex()))

    # A small tree, zipped by the zip program and by Python's zipfile.
    tree = os.path.join(root, "tree")
    files = {"manifest.toml": manifest(), "readme.txt": b"hello\n" * 40,
             "textures/sky/day.bin": bytes(range(256)) * 64, "textures/empty.bin": b""}
    for rel, data in files.items():
        with open(os.path.join(tree, rel), "wb") as f:
            f.write(data)
    for level in ("-0", "-9"):
        target = os.path.join(root, "good", "zip%s.zip" % level)
        subprocess.run(["zip", "-q", "-r", level, "-z", target, "."], cwd=tree, check=True,
                       input=b"an archive comment\n.\n")
        good("zip%s.zip" % level)
    for tag, method, level in (("stored", zipfile.ZIP_STORED, None),
                               ("deflate1", zipfile.ZIP_DEFLATED, 1),
                               ("deflate9", zipfile.ZIP_DEFLATED, 9)):
        target = os.path.join(root, "good", "py_%s.zip" % tag)
        with zipfile.ZipFile(target, "w", method, compresslevel=level) as z:
            z.writestr("sub/", b"")
            for rel, data in files.items():
                z.writestr(rel, data)
        good("py_%s.zip" % tag)

    m = manifest()
    good("comment65535.zip", build([Member("manifest.toml", m)], comment=b"c" * 65535))
    bad("comment65536.zip", "ZIP end record is missing",
        build([Member("manifest.toml", m)], trailing=b"\0" * 65536))
    good("after_final_block.zip",
         build([Member("manifest.toml", m, payload=raw_deflate(m) + b"junk")]), compare=0)
    good("backslash.zip", build([Member("manifest.toml", m), Member(b"dir\\file.txt", b"x")]),
         compare=0)
    good("stored_block.zip",
         build([Member("manifest.toml", m, payload=raw_deflate(m, 0))]), compare=1)

    bad("short.zip", "not a ZIP archive", b"PK\5\6" + b"\0" * 17)
    bad("empty.zip", "archive root does not contain manifest.toml", build([]))
    bad("entries4097.zip", "ZIP central directory is invalid",
        build([Member("manifest.toml", m)], count=4097))
    bad("dir_past_end.zip", "ZIP central directory is invalid",
        build([Member("manifest.toml", m)], dir_offset=0x7FFFFFF0))
    bad("bad_central.zip", "ZIP entry record is invalid",
        build([Member("manifest.toml", m)], central_sig=0x02014B51))
    bad("name_past_end.zip", "ZIP entry name is truncated",
        build([Member("manifest.toml", m)], name_len=4000))
    bad("flag_encrypted.zip", "encrypted ZIP entries are not supported",
        build([Member("manifest.toml", m, flags=1)]))
    subprocess.run(["zip", "-q", "-P", "secret", os.path.join(root, "bad", "zip_P.zip"),
                    "manifest.toml"], cwd=tree, check=True)
    bad("zip_P.zip", "encrypted ZIP entries are not supported")
    for tag, method in (("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)):
        with zipfile.ZipFile(os.path.join(root, "bad", tag + ".zip"), "w", method) as z:
            z.writestr("manifest.toml", m)
        bad(tag + ".zip", "ZIP compression method is not supported")
    for i, name in enumerate((b"../x", b"C:x", b"a\0b", b"/abs", b"a/../../x")):
        bad("unsafe%d.zip" % i, b"unsafe ZIP path: " + name,
            build([Member("manifest.toml", m), Member(name, b"x")]))
    # Two members that land on one file, after the reader's normalisation.
    for i, (first, second, normal) in enumerate(((b"manifest.toml", b"manifest.toml", b"manifest.toml"),
                                                 (b"a.txt", b"./a.txt", b"a.txt"),
                                                 (b"d/a", b"d//a", b"d/a"),
                                                 (b"d/a", b"d/x/../a", b"d/a"),
                                                 (b"d/", b"d", b"d"))):
        bad("duplicate%d.zip" % i, b"archive holds more than one member named " + normal,
            build([Member("manifest.toml", m), Member(first, b"one"), Member(second, b"two")]))
    # A file with members inside it, whichever comes first: extraction could
    # make the file or its folder, not both. A name that only starts with the
    # file's is beside it.
    for i, (first, second, normal) in enumerate(((b"a", b"a/b", b"a"),
                                                 (b"a/b/c", b"./a", b"a"),
                                                 (b"d/a", b"d\\a\\b", b"d/a"),
                                                 (b"d/a", b"d/x/../a/b/c", b"d/a"))):
        bad("inside%d.zip" % i, b"archive holds a member named " + normal +
            b" with other members inside it",
            build([Member("manifest.toml", m), Member(first, b"one"), Member(second, b"two")]))
    good("beside.zip", build([Member("manifest.toml", m), Member("a", b"one"),
                              Member("ab/c", b"two"), Member("a.b/c", b"three"),
                              Member("sub/", b"", method=0), Member("sub/a", b"four")]))
    bad("expanded.zip", "expanded archive exceeds the size limit",
        build([Member("manifest.toml", m), Member("a", b"", usize=0x08000000),
               Member("b", b"", usize=0x08000000)]))
    bad("manifest_in_folder.zip", "archive root does not contain manifest.toml",
        build([Member("sub/manifest.toml", m)]))
    bad("manifest_as_folder.zip", "archive root does not contain manifest.toml",
        build([Member("manifest.toml/", b"", method=0), Member("x/manifest.toml", m)]))

    data = b"payload " * 100
    bad("flipped_crc.zip", "ZIP entry checksum failed: data.bin",
        build([Member("manifest.toml", m), Member("data.bin", data, crc=zlib.crc32(data) ^ 1)]))
    bad("inflate_long.zip", "cannot inflate ZIP entry: data.bin",
        build([Member("manifest.toml", m), Member("data.bin", data, usize=len(data) - 1)]))
    bad("inflate_short.zip", "cannot inflate ZIP entry: data.bin",
        build([Member("manifest.toml", m), Member("data.bin", data, usize=len(data) + 1)]))
    bad("inflate_unfinished.zip", "cannot inflate ZIP entry: data.bin",
        build([Member("manifest.toml", m),
               Member("data.bin", data, payload=raw_deflate(data)[:-3])]))
    # A stored block whose NLEN is not LEN's complement.
    bad("inflate_nlen.zip", "cannot inflate ZIP entry: data.bin",
        build([Member("manifest.toml", m),
               Member("data.bin", b"abc", payload=b"\x01\x03\x00\xfc\xfeabc")]))
    bad("stored_sizes.zip", "stored ZIP entry has inconsistent size",
        build([Member("manifest.toml", m), Member("data.bin", data, method=0, usize=7)]))
    bad("local_sig.zip", "ZIP local entry is invalid",
        build([Member("manifest.toml", m), Member("data.bin", data, local_sig=0x04034B00)]))
    bad("local_past_end.zip", "ZIP local entry is invalid",
        build([Member("manifest.toml", m), Member("data.bin", data, local_offset=0xFFFFFFF0)]))
    bad("payload_past_end.zip", "ZIP entry payload is invalid",
        build([Member("manifest.toml", m), Member("data.bin", data, csize=0x10000000)]))
    for i, (toml, version) in enumerate(((b"1.0.0-a/../../x", b"1.0.0-a/../../x"),
                                         (b"1.0.0-a\\\\b", b"1.0.0-a\\b"),
                                         (b"1.0.0-a\\u0001", b"1.0.0-a\x01"))):
        bad("version%d.zip" % i, b"package version is not a valid folder name: " + version,
            build([Member("manifest.toml", manifest(toml))]))

    with open(os.path.join(root, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
