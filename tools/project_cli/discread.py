"""Reading a PlayStation disc image: the data track of a cue sheet (or a bare
.bin or .iso), its ISO 9660 directory tree and files, and the boot file that
SYSTEM.CNF names. Every size and offset read from the image is checked."""

import os
import re

RAW = 2352
COOKED = 2048
# User data offset within a stored sector, by the track's mode.
USER_OFFSET = {"MODE1/2352": 16, "MODE2/2352": 24, "MODE2/2336": 8, "MODE1/2048": 0}
SECTOR_SIZE = {"MODE1/2352": RAW, "MODE2/2352": RAW, "MODE2/2336": 2336, "MODE1/2048": COOKED}
MAX_FILE = 64 << 20


class DiscError(Exception):
    pass


def parse_cue(cue_path):
    """(bin path, mode, first sector) of the first data track."""
    folder = os.path.dirname(os.path.abspath(cue_path))
    current = None
    with open(cue_path, "r", encoding="latin-1") as f:
        text = f.read(1 << 20)
    track_mode = None
    for raw_line in text.splitlines():
        line = raw_line.strip()
        m = re.match(r'FILE\s+"([^"]+)"', line, re.I) or re.match(r"FILE\s+(\S+)", line, re.I)
        if m:
            current = os.path.join(folder, m.group(1))
            continue
        m = re.match(r"TRACK\s+\d+\s+(\S+)", line, re.I)
        if m:
            track_mode = m.group(1).upper()
            continue
        m = re.match(r"INDEX\s+01\s+(\d+):(\d+):(\d+)", line, re.I)
        if m and track_mode in USER_OFFSET and current:
            mm, ss, ff = (int(x) for x in m.groups())
            return current, track_mode, (mm * 60 + ss) * 75 + ff
    raise DiscError("no data track in %s" % cue_path)


class Disc:
    def __init__(self, path):
        if path.lower().endswith(".cue"):
            self.bin, self.mode, self.first = parse_cue(path)
        else:
            # A bare image: raw sectors start with the sync pattern.
            self.bin, self.first = path, 0
            self.mode = "MODE2/2352" if self._looks_raw(path) else "MODE1/2048"
        self.f = open(self.bin, "rb")
        self.size = os.path.getsize(self.bin)
        pvd = self.sector(16)
        if pvd[0:6] != b"\x01CD001":
            raise DiscError("no ISO 9660 volume descriptor")
        self.volume_id = pvd[40:72].decode("latin-1").rstrip(" ")
        self.root = self._record(pvd[156:190])

    @staticmethod
    def _looks_raw(path):
        with open(path, "rb") as f:
            return f.read(12) == b"\x00" + b"\xff" * 10 + b"\x00"

    def close(self):
        self.f.close()

    def sector(self, lba):
        offset = (lba + self.first) * SECTOR_SIZE[self.mode] + USER_OFFSET[self.mode]
        if lba < 0 or offset + COOKED > self.size:
            raise DiscError("sector %d lies outside the image" % lba)
        self.f.seek(offset)
        return self.f.read(COOKED)

    @staticmethod
    def _record(b):
        if len(b) < 34 or b[0] < 34:
            raise DiscError("bad directory record")
        name_len = b[32]
        if 33 + name_len > b[0]:
            raise DiscError("bad directory record name")
        return {
            "lba": int.from_bytes(b[2:6], "little"),
            "size": int.from_bytes(b[10:14], "little"),
            "dir": bool(b[25] & 2),
            "name": b[33:33 + name_len].decode("latin-1"),
        }

    def listdir(self, rec):
        if rec["size"] > MAX_FILE:
            raise DiscError("directory too large")
        data = b"".join(self.sector(rec["lba"] + i) for i in range((rec["size"] + COOKED - 1) // COOKED))
        entries, pos = [], 0
        while pos < len(data):
            length = data[pos]
            if length == 0:  # records never cross a sector: skip to the next
                pos = (pos // COOKED + 1) * COOKED
                continue
            if pos + length > len(data):
                raise DiscError("directory record runs past its directory")
            r = self._record(data[pos:pos + length])
            if r["name"] not in ("\x00", "\x01"):
                entries.append(r)
            pos += length
        return entries

    def walk(self, rec=None, prefix="", depth=0):
        """Every path below `rec` ("/A/B;1" style, directories without ";")."""
        if depth > 16:
            raise DiscError("directory tree too deep")
        for r in self.listdir(rec or self.root):
            path = prefix + "/" + r["name"]
            yield path, r
            if r["dir"]:
                yield from self.walk(r, path, depth + 1)

    def find(self, path):
        rec = self.root
        for part in [p for p in re.split(r"[\\/]", path) if p]:
            want = part.upper()
            found = None
            for r in self.listdir(rec):
                name = r["name"].upper()
                if name == want or name.split(";")[0] == want.split(";")[0]:
                    found = r
                    break
            if found is None:
                raise DiscError("%s not found on the disc" % path)
            rec = found
        return rec

    def read_file(self, rec):
        if rec["dir"] or rec["size"] > MAX_FILE:
            raise DiscError("%s is not a readable file" % rec["name"])
        count = (rec["size"] + COOKED - 1) // COOKED
        return b"".join(self.sector(rec["lba"] + i) for i in range(count))[: rec["size"]]

    def boot_path(self):
        """The boot file SYSTEM.CNF names ("SAMPLE.EXE;1"), or PSX.EXE without one."""
        try:
            cnf = self.read_file(self.find("SYSTEM.CNF")).decode("latin-1")
        except DiscError:
            return "PSX.EXE;1"
        m = re.search(r"BOOT\s*=\s*cdrom:\\*([^\s]+)", cnf, re.I)
        if not m:
            raise DiscError("SYSTEM.CNF names no boot file")
        return m.group(1)


def boot_serial(boot_path):
    """ABCD-12345 when the boot file name has that shape, else empty."""
    name = re.split(r"[\\/]", boot_path)[-1]
    alnum = "".join(c for c in name.upper() if c.isascii() and c.isalnum())
    if len(alnum) >= 9 and alnum[:4].isalpha() and alnum[4:9].isdigit():
        return alnum[:4] + "-" + alnum[4:9]
    return ""
