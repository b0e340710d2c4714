#!/usr/bin/env python3
"""The first runs of a new user, through the program itself.

Each case starts the program as a child process with a scrubbed
environment (no display, no session variables) and checks its exit status
and the one line on standard error that tells the user what happened. A
case that does not end within its time limit fails: no start may wait for
ever.

usage: check_first_run.py PROGRAM WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_folder import make_program_folder

LIMIT = 120  # seconds; a headless run of a few frames takes well under one

NO_DISPLAY = ("SDL_Init failed: no display to open a window on (DISPLAY and "
              "WAYLAND_DISPLAY are not set); --headless runs without a window")


def scrubbed_env(home, extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}
    env.update(extra)
    return env


def run(program, args, cwd, extra_env):
    try:
        p = subprocess.run([program] + args, cwd=cwd, env=scrubbed_env(cwd, extra_env),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return None, ""
    return p.returncode, p.stderr.decode("utf-8", "replace")


def main():
    program, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bin_dir = os.path.dirname(program)
    # The program runs from a folder of this check's own, which it takes as
    # its own: the memory cards and the mods' state.toml a start makes beside
    # the program land there, not beside the build's program where later
    # tests and a player's first run would find them.
    linked = make_program_folder(program, os.path.join(work, "bin"))

    junk = os.path.join(work, "junk.bin")
    with open(junk, "wb") as f:
        f.write(bytes((i * 37 + 11) & 0xFF for i in range(1000)))
    missing = os.path.join(work, "no-such-dir", "SCPH1001.BIN")

    # The program with its files copied to a folder that no project marks,
    # as a user copying build/bin elsewhere does. Outside the build tree, so
    # no folder above it holds a project marker.
    copy_root = tempfile.mkdtemp(prefix="bx_first_run_copy_")
    copy = os.path.join(copy_root, "bin")
    os.makedirs(copy)
    for name in ("brantovex", "game.toml"):
        shutil.copy2(os.path.join(bin_dir, name), copy)
    shutil.copytree(os.path.join(bin_dir, "bios"), os.path.join(copy, "bios"))
    copied = os.path.join(copy, "brantovex")

    cards = ["--memcard-dir", os.path.join(work, "cards")]
    program = linked
    stop = {"BRANTOVEX_TEST_STOP_FRAMES": "30"}
    e = re.escape
    cases = [
        # name, program, arguments, environment, exit status, line (regex)
        ("no arguments, no display", program, [], {}, 1, e(NO_DISPLAY)),
        ("an option the command line ignores", program, ["--help"], {}, 1, e(NO_DISPLAY)),
        ("a hidden window, no display", program, ["--hidden-window"], {}, 1,
         e(NO_DISPLAY)),
        # PSX_HEADLESS already makes the run headless: it plays.
        ("PSX_HEADLESS, no display", program, cards, dict(stop, PSX_HEADLESS="1"), 0,
         e("tty: openbios: kernel ready")),
        ("a --bios that does not exist", program, ["--headless", "--bios", missing] + cards,
         stop, 0,
         e("brantovex: BIOS file %s does not exist; playing on the bundled BIOS instead" %
           missing)),
        ("a --bios the build refuses", program, ["--headless", "--bios", junk] + cards, stop, 0,
         r"BIOS Mismatch: That BIOS \(1000 bytes, CRC32 [0-9A-F]{8}\) is not an image this "
         r"build was compiled from\. This build accepts: .+ The compiled-in code would execute "
         r"against mismatched data and crash\."),
        ("the fall-back after a refused --bios", program, ["--headless", "--bios", junk] + cards,
         stop, 0, e("brantovex: playing on the bundled BIOS instead of %s" % junk)),
        ("a copied bin folder", copied, ["--headless"] + cards, {}, 1,
         e("brantovex: failed to load --game %s/game.toml: game.toml: the game's program "
           "guest/sample.exe is not at %s/guest/sample.exe (paths in [game] are taken from "
           "game.toml's own folder, as no folder at or above it holds .gitignore, .git or "
           "CMakeLists.txt to mark the project root, %s)" % (copy, copy, copy))),
    ]
    failures = []
    try:
        for name, prog, args, env, want_rc, line in cases:
            rc, err = run(prog, args, work, env)
            if rc is None:
                failures.append("%s: still running after %d s" % (name, LIMIT))
                continue
            lines = err.splitlines()
            found = [l for l in lines if re.fullmatch(line, l)]
            if rc != want_rc or len(found) != 1:
                failures.append("%s: exit %d (want %d), %d matching line(s) of /%s/ in:\n%s" %
                                (name, rc, want_rc, len(found), line, "\n".join(lines[-15:])))
    finally:
        shutil.rmtree(copy_root, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d first-run cases passed" % (len(cases) - len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
