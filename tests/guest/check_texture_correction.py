#!/usr/bin/env python3
"""Perspective texturing end to end: the floor program (its projected
vertex words stored into the packets by SWC2) run translated with and
without "PSX_PERSPECTIVE_TEXTURING=1". With it the GPU finds the depths
behind the vertex words: the debug server counts perspective triangles and
served word loads, and the picture differs from the affine one while the
TTY stays the same. Both pictures stay in OUT_DIR for a person to compare.

Usage: check_texture_correction.py RUNNER PROGRAM OUT_DIR
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "diagnostics", "debug"))
from debug_client import ask, free_port  # noqa: E402


def run(runner, program, png, texturing):
    env = dict(os.environ)
    env.pop("PSX_PERSPECTIVE_TEXTURING", None)
    if texturing:
        env["PSX_PERSPECTIVE_TEXTURING"] = "1"
    done = subprocess.run([runner, "--png", png, program], env=env, capture_output=True,
                          timeout=120)
    if done.returncode != 0:
        raise AssertionError("the runner failed: %s" % done.stderr.decode())
    return done.stdout


def correction_stats(runner, program):
    """The geom_correction reply of a run with perspective texturing on."""
    env = dict(os.environ, PSX_PERSPECTIVE_TEXTURING="1")
    port = free_port()
    proc = subprocess.Popen([runner, "--debug-port", str(port), program], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline, last, reply = time.monotonic() + 60, None, None
        while True:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise AssertionError("the runner never settled")
            try:
                line = ask(port, b'{"cmd":"geom_correction","id":1}\n').decode()
                reply = json.loads(line.splitlines()[0])
            except (OSError, IndexError, ValueError):
                reply = None
            if reply and reply["perspective_triangles"] > 0 and reply == last:
                break
            last = reply
            time.sleep(0.3)
        ask(port, b'{"cmd":"quit","id":2}\n')
        proc.wait(timeout=30)
        return reply
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    runner, program, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    affine, perspective = os.path.join(out, "affine.png"), os.path.join(out, "perspective.png")
    tty_affine = run(runner, program, affine, False)
    tty_perspective = run(runner, program, perspective, True)
    if tty_affine != tty_perspective:
        raise AssertionError("the TTY changed with perspective texturing")
    with open(affine, "rb") as a, open(perspective, "rb") as p:
        if a.read() == p.read():
            raise AssertionError("the floor looks the same with perspective texturing")
    stats = correction_stats(runner, program)
    # 16 quads, each two triangles of three precise vertex words.
    if stats["perspective_triangles"] != 32 or stats["texcorr"]["armed"] != 32:
        raise AssertionError("perspective triangles: %r" % stats)
    if stats["pgxp"]["word"]["hit"] != 96 or stats["pgxp"]["swc2_stores"] != 64:
        raise AssertionError("precise words: %r" % stats["pgxp"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
