#!/usr/bin/env python3
"""Our overlay compile command on a capture file of the sample game's level-2
overlay: it announces each library once it is in place, builds one library
per dispatch segment into the cache tree with its manifest, exports exactly
the manifest's functions and the four library entry points, needs nothing
but the C library, skips what is already built, and counts a broken capture
file as failed.

Usage: check_overlay_compile.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import overlay_capture_fixture  # noqa: E402

FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)
        print("FAIL:", what)


def run(build, source, captures, out, compiler="gcc"):
    cmd = [sys.executable, os.path.join(build, "bin", "overlay_toolchain", "compile_overlays.py"),
           "--captures", captures, "--game-toml", os.path.join(build, "bin", "game.toml"),
           "--recompiler", os.path.join(build, "bin", "bx-translate"),
           "--runtime-include", source, "--out-dir", out, "--compiler", compiler]
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


def dynamic_symbols(path, undefined):
    args = ["nm", "-D"] + (["--undefined-only"] if undefined else ["--defined-only"]) + [path]
    lines = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()
    return [line.split()[-2:] for line in lines if line.strip()]


def check_library(path, exact=True):
    ranges = path[:-3] + ".ranges"
    check(os.path.exists(ranges), "manifest beside " + path)
    mode = os.stat(path).st_mode
    check(not mode & (stat.S_IWGRP | stat.S_IWOTH), "library writable by others: " + path)
    with open(ranges) as f:
        entries = {"func_" + line.split()[1] for line in f if line.startswith("F ")}
    seeded = {"func_00100000"} if "/seg-kuseg/" in path else {
        "func_80100000", "func_80100950", "func_8010097C"}
    check(seeded <= entries, "manifest holds the seeded functions: %s" % sorted(entries))
    exported = {name for kind, name in dynamic_symbols(path, False) if kind == "T"}
    wanted = entries | {"overlay_abi", "overlay_pair_id", "overlay_init", "overlay_flush_cycles"}
    # tcc exports its own linker symbols too; gcc exactly the entry points.
    check(exported == wanted if exact else exported >= wanted,
          "exports of %s: %s" % (path, sorted(exported ^ wanted)))
    for kind, name in dynamic_symbols(path, True):
        check(kind == "w" or "@GLIBC" in name, "undefined symbol %s in %s" % (name, path))


def main(build, source):
    image = os.path.join(build, "guest", "sample_level2.raw")
    with open(image, "rb") as f:
        level2 = f.read()
    with tempfile.TemporaryDirectory(prefix="bx-overlay-compile-test-") as tmp:
        captures = os.path.join(tmp, "overlay_captures.json")
        with open(captures, "w") as f:
            f.write(overlay_capture_fixture.capture_text(
                level2, 0x100000,
                {"kseg0": [0x100000, 0x100950, 0x10097C], "kuseg": [0x100000]}))
        out = os.path.join(tmp, "cache")
        code, lines = run(build, source, captures, out)
        check(code == 0, "exit code %d: %s" % (code, lines))
        published = [line[len("PSX_SHARD_PUBLISHED "):] for line in lines
                     if line.startswith("PSX_SHARD_PUBLISHED ")]
        check(lines[-1:] == ["PSX_SHARD_RESULT ok=2 failed=0 skipped=0"], "result: %s" % lines)
        check(len(published) == 2, "two libraries announced: %s" % published)
        pattern = re.compile(r"/BXSAMPLE/gcc/linux-x64/cg17_[0-9a-f]{8}_gc[0-9a-f]{8}_f0/"
                             r"(seg-kuseg/)?00100000_[0-9A-F]{8}\.so$")
        for path in published:
            check(path.startswith(out) and pattern.search(path), "cache tree path " + path)
            check(os.path.isfile(path), "announced library is on disk: " + path)
            check_library(path)
        check(any("/seg-kuseg/" in p for p in published), "the KUSEG entry has its folder")
        leftovers = [n for _, _, files in os.walk(out) for n in files if n.startswith(".tmp-")]
        check(not leftovers, "no temporary file left: %s" % leftovers)

        code, lines = run(build, source, captures, out)
        check(code == 0 and lines == ["PSX_SHARD_RESULT ok=0 failed=0 skipped=2"],
              "a second run skips both: %d %s" % (code, lines))

        if shutil.which("tcc"):
            code, lines = run(build, source, captures, out, "tcc")
            check(code == 0 and lines[-1:] == ["PSX_SHARD_RESULT ok=2 failed=0 skipped=0"],
                  "the tcc tier: %d %s" % (code, lines))
            for line in lines[:-1]:
                path = line[len("PSX_SHARD_PUBLISHED "):]
                check("/tcc/linux-x64/" in path, "tcc libraries in the tcc tier: " + path)
                check_library(path, exact=False)

        with open(captures, "w") as f:
            f.write('[{"schema": "something else"}]\n')
        code, lines = run(build, source, captures, out)
        check(code == 1 and lines[-1:] == ["PSX_SHARD_RESULT ok=0 failed=1 skipped=0"],
              "a capture file of another schema fails: %d %s" % (code, lines))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
