#!/usr/bin/env python3
"""Turns a GrenKeep Duel dump of 2448 bytes per sector (the 2352-byte raw
sector followed by 96 bytes of subchannel data) into the cue/bin pair the
program plays: "GrenKeep Duel (USA).bin" with the raw sectors alone and
"GrenKeep Duel (USA).cue" naming it as one data track.

Usage: prepare_disc.py DUMP --out-dir FOLDER

Exit status 0 when both files were written, 1 when the dump cannot be read
or written out, 2 for a bad command line or a dump that is not 2448
bytes/sector. Each file is written under a temporary name and renamed into
place, the sheet last, so a failed run never leaves a sheet that names a
missing or partial image.
"""
import argparse
import os
import sys

DUMP_SECTOR = 2448
RAW_SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
BASE_NAME = "GrenKeep Duel (USA)"
CHUNK_SECTORS = 1024


class DumpError(Exception):
    """A dump that is not what the conversion expects."""


def track_mode(first_sector):
    """The cue track type of a data track from its first raw sector."""
    if first_sector[:12] != SYNC:
        raise DumpError("the first sector has no sync pattern: not a 2448 bytes/sector dump")
    mode = first_sector[15]
    if mode not in (1, 2):
        raise DumpError(f"the first sector's mode byte is {mode}, not 1 or 2")
    return f"MODE{mode}/{RAW_SECTOR}"


def write_replacing(path, write):
    """Calls write(file) on a temporary file beside path, then renames it."""
    temp = path + ".tmp"
    try:
        with open(temp, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.remove(temp)
        except OSError:
            pass
        raise


def convert(dump, out_dir):
    """Writes the pair into out_dir; returns (sheet path, sectors)."""
    size = os.path.getsize(dump)
    if size == 0 or size % DUMP_SECTOR:
        raise DumpError(f"{size} bytes is not a whole number of {DUMP_SECTOR}-byte sectors")
    sectors = size // DUMP_SECTOR
    os.makedirs(out_dir, exist_ok=True)
    image = os.path.join(out_dir, BASE_NAME + ".bin")
    sheet = os.path.join(out_dir, BASE_NAME + ".cue")
    with open(dump, "rb") as src:
        mode = track_mode(src.read(RAW_SECTOR))
        src.seek(0)

        def copy_raw(dst):
            left = sectors
            while left:
                n = min(left, CHUNK_SECTORS)
                block = src.read(n * DUMP_SECTOR)
                if len(block) != n * DUMP_SECTOR:
                    raise DumpError("the dump ended early while it was read")
                dst.write(b"".join(block[i:i + RAW_SECTOR]
                                   for i in range(0, len(block), DUMP_SECTOR)))
                left -= n

        write_replacing(image, copy_raw)
    text = f'FILE "{BASE_NAME}.bin" BINARY\n  TRACK 01 {mode}\n    INDEX 01 00:00:00\n'
    write_replacing(sheet, lambda f: f.write(text.encode("ascii")))
    return sheet, sectors


def main(argv):
    parser = argparse.ArgumentParser(
        description="Convert a 2448 bytes/sector GrenKeep Duel dump to a cue/bin pair.")
    parser.add_argument("dump", help="the 2448 bytes/sector dump")
    parser.add_argument("--out-dir", required=True, help="folder that receives the pair")
    args = parser.parse_args(argv)
    try:
        sheet, sectors = convert(args.dump, args.out_dir)
    except DumpError as e:
        print(f"prepare_disc: {args.dump}: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"prepare_disc: {e}", file=sys.stderr)
        return 1
    print(f"prepare_disc: wrote {sectors} sectors to {sheet}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
