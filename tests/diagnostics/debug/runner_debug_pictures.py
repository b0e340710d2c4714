#!/usr/bin/env python3
"""The picture commands against the runner started with --debug-port, on the
GPU test program (a 320 x 240 display at VRAM (0, 0)). dump_buffer's file
must pass pngcheck, hold 240 rows of a filter byte and 1,536 bytes in stored
deflate blocks, and show the same pixels as the runner's own --png of the
same program; screenshot_file must equal that picture; a path that leaves
the working folder is refused and nothing is written.

Usage: runner_debug_pictures.py RUNNER PROGRAM
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from debug_client import ask, free_port

# The widescreen checks' PNG reader undoes the filters of the runner's files.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "widescreen"))
from check_runner_backdrop import read_png as rgb_rows  # noqa: E402


def one(port, request):
    lines = ask(port, json.dumps(request).encode() + b"\n").decode().splitlines()
    assert len(lines) == 1, lines
    return json.loads(lines[0])


def check(got, want, what):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def png_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8], b"\x89PNG\r\n\x1a\n", path + " signature")
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def raw_rows(path):
    """Width, height and the inflated IDAT bytes of an 8-bit RGB PNG."""
    chunks = png_chunks(path)
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    check((chunks[0][0], depth, colour), (b"IHDR", 8, 2), path + " header")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    return width, height, raw


def main():
    runner, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="bx_dbg_pictures_")
    inside = os.path.join(work, "run")
    os.mkdir(inside)
    proc = None
    try:
        subprocess.run([runner, "--frames", "4", "--png", "ref.png", program], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        ref_w, ref_h, ref = rgb_rows(os.path.join(work, "ref.png"))
        check((ref_w, ref_h), (320, 240), "reference size")
        check(len(set(ref)) > 10, True, "the reference shows a drawn picture")

        port = free_port()
        proc = subprocess.Popen([runner, "--frames", "4", "--debug-port", str(port), program],
                                cwd=inside, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline, last, seen = time.monotonic() + 60, None, None
        while seen is None or seen != last:
            if time.monotonic() > deadline or proc.poll() is not None:
                print("the runner never settled")
                return 1
            last = seen
            try:
                seen = one(port, {"cmd": "gpu_state"})["gp0_draw"]
            except OSError:
                pass
            time.sleep(0.3)

        check(one(port, {"cmd": "dump_buffer", "id": 1}),
              {"id": 1, "ok": True, "path": "psx_buffer.png", "y": 0}, "dump_buffer")
        dump = os.path.join(inside, "psx_buffer.png")
        subprocess.run(["pngcheck", "-q", dump], check=True)
        width, height, raw = raw_rows(dump)
        check((width, height, len(raw)), (512, 240, 368880), "dump_buffer layout")
        check(set(raw[0::1537]), {0}, "filter bytes")
        for y in range(240):
            row = raw[y * 1537 + 1:(y + 1) * 1537]
            if row[:960] != ref[y]:
                raise AssertionError("dump_buffer row %d differs from the runner's picture" % y)

        shot = one(port, {"cmd": "screenshot_file", "id": 2, "path": "shot.png"})
        check(shot, {"id": 2, "ok": True, "path": "shot.png", "width": 320, "height": 240},
              "screenshot_file")
        check(rgb_rows(os.path.join(inside, "shot.png")), (320, 240, ref), "screenshot pixels")

        for cmd in ("dump_buffer", "screenshot_file", "screenshot", "present_shot"):
            for path in ("../out.png", os.path.join(work, "abs.png")):
                reply = one(port, {"cmd": cmd, "id": 3, "path": path})
                check(reply["ok"], False, cmd + " " + path)
        check(sorted(os.listdir(work)), ["ref.png", "run"], "nothing written outside")

        check(one(port, {"cmd": "quit", "id": 4}), {"id": 4, "ok": True}, "quit")
        check(proc.wait(timeout=30), 0, "exit status")
        return 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
