#!/usr/bin/env python3
"""Compiles the code regions of an overlay capture file into overlay libraries.

For every region of the capture file (a JSON array written by the runtime's
capture store) and every segment through which its entries were dispatched,
the recompiler (bx-translate) translates the region's bytes in its overlay
mode, seeded with those entries, and gcc or tcc builds the library into the
runtime's cache tree:

  <out>/<game id>/<gcc|tcc>/linux-x64/<cache tag>[/seg-kuseg|/seg-kseg1]/
      RRRRRRRR_CCCCCCCC.so and RRRRRRRR_CCCCCCCC.ranges

Each library is written under a temporary name and renamed into place after
its manifest; then "PSX_SHARD_PUBLISHED <path>" is printed. The last line is
"PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit code is 0 when nothing
failed. A library already in place with the same manifest is skipped.

Usage: compile_overlays.py --captures FILE --game-toml FILE --recompiler EXE
           --runtime-include DIR --out-dir DIR [--compiler gcc|tcc]
           [--gcc PATH] [--tcc PATH] [--project-root DIR] [--cps]
--captures and --out-dir fall back to PSX_OVERLAY_CAPTURES and
PSX_OVERLAY_CACHE_DIR.
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import tomllib

SCHEMA = "brantovex overlay capture v3"
SEGMENTS = (("kseg0", 0x80000000, ""), ("kuseg", 0x00000000, "seg-kuseg"),
            ("kseg1", 0xA0000000, "seg-kseg1"))


def say(text):
    print(text, flush=True)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Compile captured overlay code into libraries.")
    p.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES", ""))
    p.add_argument("--game-toml", required=True)
    p.add_argument("--recompiler", required=True)
    p.add_argument("--runtime-include", required=True)
    p.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR", ""))
    p.add_argument("--project-root", default="")
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc", default="gcc")
    p.add_argument("--tcc", default="tcc")
    p.add_argument("--cps", action="store_true")  # cycles are charged per routine here
    args = p.parse_args(argv)
    if not args.captures or not args.out_dir:
        p.error("--captures and --out-dir (or their environment variables) are required")
    return args


def address(text):
    return int(text, 16) if isinstance(text, str) else int(text)


def load_regions(path):
    with open(path, "rb") as f:
        regions = json.load(f)
    if not isinstance(regions, list):
        raise ValueError("capture file is not a JSON array")
    for r in regions:
        if not isinstance(r, dict) or r.get("schema") != SCHEMA:
            raise ValueError("capture region without schema '%s'" % SCHEMA)
    return regions


def game_id(game_toml):
    with open(game_toml, "rb") as f:
        config = tomllib.load(f)
    table = config.get("game") or config.get("program") or {}
    return str(table.get("id", "")) or "UNKNOWN"


def cache_tag(recompiler, game_toml):
    out = subprocess.run([recompiler, "--cache-tag", "--config", game_toml], check=True,
                         capture_output=True, text=True)
    return out.stdout.strip()


def write_durably(path, data, mode=0o644):
    """Writes data beside path under a temporary name, syncs it and renames it."""
    folder = os.path.dirname(path)
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".tmp-", suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, mode)
        os.rename(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise
    dir_fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def compile_command(args, source, output):
    include = ["-I" + args.runtime_include]
    if args.compiler == "tcc":
        return [args.tcc, "-shared"] + include + ["-o", output, source]
    return [args.gcc, "-std=c11", "-O2", "-shared", "-fPIC", "-fvisibility=hidden",
            "-Wl,-z,defs"] + include + ["-o", output, source]


def build_one(args, work, tier_dir, image, base, seeds):
    """Builds one library: ("ok"|"skipped", path), or raises on failure."""
    stem = "shard_%08X" % base
    raw = os.path.join(work, stem + ".raw")
    with open(raw, "wb") as f:
        f.write(image)
    seed_file = os.path.join(work, stem + ".seeds")
    with open(seed_file, "w") as f:
        f.write("".join("%08X\n" % s for s in seeds))
    cmd = [args.recompiler, "--raw", raw, "--base", "0x%08X" % base, "--out", work,
           "--stem", stem, "--seeds", seed_file, "--discovery", "reachable", "--overlay",
           "--config", args.game_toml]
    translated = subprocess.run(cmd, capture_output=True, text=True)
    if translated.returncode != 0:
        raise RuntimeError("recompiler failed for 0x%08X: %s" % (base, translated.stderr.strip()))
    with open(os.path.join(work, stem + ".name")) as f:
        name = f.read().strip()
    with open(os.path.join(work, stem + ".ranges"), "rb") as f:
        manifest = f.read()
    os.makedirs(tier_dir, exist_ok=True)
    library = os.path.join(tier_dir, name + ".so")
    ranges = os.path.join(tier_dir, name + ".ranges")
    if os.path.exists(library) and os.path.exists(ranges):
        with open(ranges, "rb") as f:
            if f.read() == manifest:
                return "skipped", library
    built = os.path.join(work, stem + ".so")
    compiled = subprocess.run(compile_command(args, os.path.join(work, stem + ".c"), built),
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        raise RuntimeError("%s failed for 0x%08X: %s" % (args.compiler, base,
                                                          compiled.stderr.strip()))
    with open(built, "rb") as f:
        code = f.read()
    write_durably(ranges, manifest)
    write_durably(library, code, 0o755)
    return "ok", library


def jobs_of(region):
    """(base address, image, seeds, folder) per segment that has entries."""
    load = address(region["load_addr"]) & 0x1FFFFFFF
    image = base64.b64decode(region["bytes_b64"], validate=True)
    if len(image) != int(region["size"]):
        raise ValueError("region 0x%08X: %d bytes, size says %s" % (load, len(image),
                                                                   region["size"]))
    per_segment = region.get("dispatch_entry_segments") or {}
    jobs = []
    for key, segment, folder in SEGMENTS:
        entries = sorted({address(a) & 0x1FFFFFFF for a in per_segment.get(key, [])})
        if key == "kseg0" and not per_segment:
            entries = sorted({address(a) & 0x1FFFFFFF for a in region.get("seeds", [])})
        if entries:
            jobs.append((segment | load, image, [segment | e for e in entries], folder))
    return jobs


def main(argv):
    args = parse_args(argv)
    ok = failed = skipped = 0
    try:
        regions = load_regions(args.captures)
        tier_root = os.path.join(args.out_dir, game_id(args.game_toml), args.compiler,
                                 "linux-x64", cache_tag(args.recompiler, args.game_toml))
    except (OSError, ValueError, subprocess.CalledProcessError, tomllib.TOMLDecodeError) as e:
        say("compile_overlays: %s" % e)
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    with tempfile.TemporaryDirectory(prefix="bx-overlay-compile-") as work:
        for region in regions:
            try:
                jobs = jobs_of(region)
            except (KeyError, ValueError, TypeError) as e:
                say("compile_overlays: %s" % e)
                failed += 1
                continue
            for base, image, seeds, folder in jobs:
                tier_dir = os.path.join(tier_root, folder) if folder else tier_root
                try:
                    outcome, path = build_one(args, work, tier_dir, image, base, seeds)
                except (OSError, RuntimeError) as e:
                    say("compile_overlays: %s" % e)
                    failed += 1
                    continue
                if outcome == "skipped":
                    skipped += 1
                    continue
                ok += 1
                say("PSX_SHARD_PUBLISHED " + path)
    say("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d" % (ok, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
