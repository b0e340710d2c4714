#!/usr/bin/env python3
"""Boots the two-overlay disc headless with the overlay loader started on a
cache that holds both overlays as libraries, once with native execution and
once with it off, and checks that the overlays ran natively and that the
TTY and the guest cycles at the end are the same either way.

usage: check_overlay_native.py RUNNER DISC.cue OUT_DIR LIBRARY_DIR...
Each LIBRARY_DIR holds <stem>.name, <stem>.ranges and <stem>_gcc.so."""
import glob
import os
import re
import shutil
import subprocess
import sys


def run(runner, disc, cache, native_off):
    env = dict(os.environ)
    env.pop("PSX_OVERLAY_NATIVE_OFF", None)
    if native_off:
        env["PSX_OVERLAY_NATIVE_OFF"] = "1"
    r = subprocess.run([runner, "--disc", disc, "--frames", "300", "--overlay-cache", cache],
                       capture_output=True, text=True, timeout=240, env=env)
    if r.returncode != 0 or "two overlays: ok\n" not in r.stdout:
        sys.exit(f"the run failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r


def field(pattern, text):
    m = re.search(pattern, text)
    if not m:
        sys.exit(f"no match for {pattern!r} in:\n{text}")
    return m.group(1)


def main():
    runner, disc, out = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    cache = os.path.join(out, "cache")
    folder = field(r"overlay libraries in (\S+)\n", run(runner, disc, cache, False).stderr)
    os.makedirs(folder)
    open(os.path.join(folder, ".abi_0000001e.ok"), "w").close()
    for lib in sys.argv[4:]:
        stem = os.path.basename(lib.rstrip("/"))
        name = open(os.path.join(lib, stem + ".name")).read().strip()
        shutil.copy(os.path.join(lib, stem + "_gcc.so"), os.path.join(folder, name + ".so"))
        shutil.copy(os.path.join(lib, stem + ".ranges"), os.path.join(folder, name + ".ranges"))
        os.chmod(os.path.join(folder, name + ".so"), 0o755)
    if len(glob.glob(os.path.join(folder, "*.so"))) != len(sys.argv[4:]):
        sys.exit("the libraries were not placed")

    native = run(runner, disc, cache, False)
    interp = run(runner, disc, cache, True)
    ran = int(field(r"overlay dispatch (\d+) native", native.stderr))
    if ran != len(sys.argv[4:]):
        sys.exit(f"{ran} native runs, not one per overlay:\n{native.stderr}")
    if int(field(r"overlay dispatch (\d+) native", interp.stderr)) != 0:
        sys.exit(f"native runs with native execution off:\n{interp.stderr}")
    if native.stdout != interp.stdout:
        sys.exit(f"the TTY differs:\n{native.stdout}\n---\n{interp.stdout}")
    cycles = r"(\d+) guest cycles"
    if field(cycles, native.stderr) != field(cycles, interp.stderr):
        sys.exit(f"the guest cycles differ:\n{native.stderr}\n---\n{interp.stderr}")


main()
