#!/usr/bin/env python3
"""Runs a disc headless with the overlay loader started on a cache that
holds overlay libraries, once with native execution and once with it off,
and checks that at least NATIVE functions ran natively and that the TTY,
the last picture and the guest cycles at the end are the same either way.

usage: check_overlay_native.py RUNNER OUT_DIR NATIVE LIBRARY_DIR... -- ARG...
Each LIBRARY_DIR holds <stem>.name, <stem>.ranges and <stem>_gcc.so; the
ARGs after "--" go to the runner."""
import glob
import os
import re
import shutil
import subprocess
import sys


def run(runner, args, cache, png, native_off):
    env = dict(os.environ)
    env.pop("PSX_OVERLAY_NATIVE_OFF", None)
    if native_off:
        env["PSX_OVERLAY_NATIVE_OFF"] = "1"
    r = subprocess.run([runner, "--overlay-cache", cache, "--png", png] + args,
                       capture_output=True, text=True, timeout=240, env=env)
    if r.returncode != 0:
        sys.exit(f"the run failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r


def field(pattern, text):
    m = re.search(pattern, text)
    if not m:
        sys.exit(f"no match for {pattern!r} in:\n{text}")
    return m.group(1)


def main():
    split = sys.argv.index("--")
    runner, out, least = sys.argv[1], sys.argv[2], int(sys.argv[3])
    libraries, args = sys.argv[4:split], sys.argv[split + 1:]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cache = os.path.join(out, "cache")
    png = [os.path.join(out, n) for n in ("native.png", "interp.png")]
    folder = field(r"overlay libraries in (\S+)\n",
                   run(runner, args + ["--frames", "1"], cache, png[0], False).stderr)
    os.makedirs(folder)
    open(os.path.join(folder, ".abi_0000001f.ok"), "w").close()
    for lib in libraries:
        stem = os.path.basename(lib.rstrip("/"))
        name = open(os.path.join(lib, stem + ".name")).read().strip()
        shutil.copy(os.path.join(lib, stem + "_gcc.so"), os.path.join(folder, name + ".so"))
        shutil.copy(os.path.join(lib, stem + ".ranges"), os.path.join(folder, name + ".ranges"))
        os.chmod(os.path.join(folder, name + ".so"), 0o755)
    if len(glob.glob(os.path.join(folder, "*.so"))) != len(libraries):
        sys.exit("the libraries were not placed")

    native = run(runner, args, cache, png[0], False)
    interp = run(runner, args, cache, png[1], True)
    ran = int(field(r"overlay dispatch (\d+) native", native.stderr))
    if ran < least:
        sys.exit(f"{ran} native runs, fewer than {least}:\n{native.stderr}")
    if int(field(r"overlay dispatch (\d+) native", interp.stderr)) != 0:
        sys.exit(f"native runs with native execution off:\n{interp.stderr}")
    if native.stdout != interp.stdout:
        sys.exit(f"the TTY differs:\n{native.stdout}\n---\n{interp.stdout}")
    cycles = r"(\d+) guest cycles"
    if field(cycles, native.stderr) != field(cycles, interp.stderr):
        sys.exit(f"the guest cycles differ:\n{native.stderr}\n---\n{interp.stderr}")
    if open(png[0], "rb").read() != open(png[1], "rb").read():
        sys.exit("the last pictures differ")


main()
