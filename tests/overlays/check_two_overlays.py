#!/usr/bin/env python3
"""Boots the two-overlay disc headless with overlay capture on and checks
that the capture history keeps both overlays: the first preserved before the
second overwrote it, the second in the capture written at the end.

usage: check_two_overlays.py RUNNER DISC.cue OVL_A.BIN OVL_B.BIN OUT_DIR"""
import base64
import json
import os
import shutil
import subprocess
import sys

OVERLAY_ADDRESS = "0x80100000"


def regions_at(path, address):
    return [r for r in json.load(open(path)) if r["load_addr"] == address]


def main():
    runner, disc, ovl_a, ovl_b, out = sys.argv[1:6]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    capture = os.path.join(out, "overlay_captures.json")
    run = subprocess.run([runner, "--disc", disc, "--frames", "300", "--game-entry", "80010000",
                          "--overlay-captures", capture],
                         capture_output=True, text=True, timeout=240)
    if run.returncode != 0 or "two overlays: ok\n" not in run.stdout:
        sys.exit(f"the run failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")

    history = os.path.join(capture + ".d")
    found = {}
    for name in sorted(os.listdir(history)):
        for region in regions_at(os.path.join(history, name), OVERLAY_ADDRESS):
            data = base64.b64decode(region["bytes_b64"])
            if OVERLAY_ADDRESS not in region["executed_pcs"]:
                sys.exit(f"{name}: the overlay's entry is not among the executed words")
            for label, path in (("A", ovl_a), ("B", ovl_b)):
                code = open(path, "rb").read()
                if data[:len(code)] == code:
                    found[label] = name
    if sorted(found) != ["A", "B"] or found["A"] == found["B"]:
        sys.exit(f"history files holding the overlays: {found}")
    if open(capture, "rb").read() != open(os.path.join(history, found["B"]), "rb").read():
        sys.exit("the current capture file is not the one holding the second overlay")

    log = os.path.join(out, "overlay_captures.addendum.jsonl")
    lines = [json.loads(line) for line in open(log)]
    reasons = [(line["reason"], line["sequence"]) for line in lines]
    if reasons != [("preserve-outgoing", 1), ("shutdown-or-manual", 2)]:
        sys.exit(f"history log reasons: {reasons}")
    print(f"A in {found['A']}, B in {found['B']}")


if __name__ == "__main__":
    main()
