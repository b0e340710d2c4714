"""The text translation on the machine: boots guest/tests/bios/xlate.c from
its disc through the runner, once with the translation table of ROOT and once
without, and checks what the guest's TTY shows.

Usage: check_xlate_tty.py RUNNER CUE ROOT
"""
import subprocess
import sys


def run(runner, cue, extra):
    done = subprocess.run([runner, "--frames", "120", "--disc", cue] + extra,
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        sys.exit(f"the runner failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return done.stdout


def expect(what, got, want):
    if got != want:
        sys.exit(f"{what}: got {got!r}, want {want!r}")


def main():
    runner, cue, root = sys.argv[1:4]
    tty = run(runner, cue, ["--translations", root + ":en"])
    lines = tty.split(b"\n")
    start = next((i for i, l in enumerate(lines) if l.endswith(b"\x82\x67\x82\x89\x81\x49")), None)
    if start is None:
        sys.exit(f"no translated line in the TTY: {tty!r}")
    # strlen of the copy, of the game's string (stack too low), of the longer
    # copy, 10 bytes into that copy (skipped), the same bytes elsewhere
    # (translated); the copy at 0x801FF600 with its zero byte.
    expect("the translated run", lines[start + 1:start + 3],
           [b"xlate: 6 4 22 12 2 82 67 82 89 81 49 00", b"xlate: done"])

    tty = run(runner, cue, [])
    lines = tty.split(b"\n")
    start = next((i for i, l in enumerate(lines) if l.endswith(b"\x82\xa0\x82\xa2")), None)
    if start is None:
        sys.exit(f"the game's own line is missing from the TTY: {tty!r}")
    expect("the run without tables", lines[start + 1][:13], b"xlate: 4 4 4 ")
    print("ok")


main()
