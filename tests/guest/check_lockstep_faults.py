#!/usr/bin/env python3
"""Function lockstep finds each fault translated into pointer_call on purpose.

Each runner holds pointer_call translated with one instruction of
store_twice (guest/tests/runner/pointer_call_cell.S) made wrong; the copied
caller runs interpreted and calls it, so function lockstep replays it through
the interpreter. The run must fail with the right divergence, and the JSON
must load with the members of the function form.

The runner without a fault must pass block lockstep, and its block form must
load with the members of that form.

Usage: check_lockstep_faults.py READELF ELF EXE clean=RUNNER result=RUNNER store=RUNNER
                                load=RUNNER
"""
import json
import subprocess
import sys

BLOCK_MEMBERS = ["found", "kind", "frame", "block", "pc", "addr", "interp_expected",
                 "compiled_actual", "reg", "blocks_checked", "window", "div_idx", "trace"]
MEMBERS = ["found", "kind", "frame", "entry", "pc", "addr", "interp_expected",
           "compiled_actual", "reg", "segments_checked", "skipped_irq", "skipped_overflow",
           "skipped_unhandled", "skipped_conflict", "skipped_disabled", "window", "trace_ops",
           "replay_ops", "steps", "div_idx", "trace"]


def symbols(readelf, elf):
    out = subprocess.run([readelf, "-sW", elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[0].endswith(":") and f[0][:-1].isdigit():
            table[f[7]] = int(f[1], 16)
    return table


def lockstep_json(runner, exe, form="func", diverges=True):
    run = subprocess.run([runner, "--lockstep", form, exe], capture_output=True, text=True,
                         timeout=120)
    tag = "brantovex-runner: lockstep "
    lines = [l for l in run.stderr.splitlines() if l.startswith(tag)]
    assert lines, f"{runner}: no lockstep report\n{run.stderr}"
    failed = run.returncode != 0 and "lockstep latched a divergence" in run.stderr
    assert failed == diverges and (diverges or run.returncode == 0), \
        f"{runner} --lockstep {form}: unexpected end\n{run.stderr}"
    return json.loads(lines[0][len(tag):])


def hexs(v):
    return "0x%08X" % v


def main():
    readelf, elf, exe = sys.argv[1:4]
    runners = dict(a.split("=", 1) for a in sys.argv[4:])
    sym = symbols(readelf, elf)
    routine, cell = sym["store_twice"], sym["store_twice_cell"]
    # The copied caller's return address: its JALR is the fourth word.
    cont = sym["s_copy"] + 20
    x = 9
    want = {
        # A result one off: v0 is the first register to differ.
        "result": {"kind": "gpr", "pc": hexs(cont), "reg": 2,
                   "interp_expected": hexs(2 * x), "compiled_actual": hexs(2 * x + 1)},
        # A stored value one off: the write is caught at the store.
        "store": {"kind": "write-val", "pc": hexs(routine + 12), "addr": hexs(cell),
                  "interp_expected": hexs(x), "compiled_actual": hexs(x + 1)},
        # An extra load: the interpreter reaches the return with one read left.
        "load": {"kind": "trace-leftover", "pc": hexs(cont), "trace_ops": 3, "replay_ops": 2},
    }
    failures = []
    clean = lockstep_json(runners["clean"], exe, "block", diverges=False)
    if list(clean.keys()) != BLOCK_MEMBERS or clean["found"] != 0 or clean["kind"] != "none" \
            or clean["blocks_checked"] <= 0 or clean["window"] != [0, 2147483647]:
        failures.append(f"clean block form: {clean!r}")
    for name, expected in want.items():
        d = lockstep_json(runners[name], exe)
        if list(d.keys()) != MEMBERS:
            failures.append(f"{name}: members {list(d.keys())}")
        expected = dict(expected, found=1, entry=hexs(routine))
        for k, v in expected.items():
            if d.get(k) != v:
                failures.append(f"{name}: {k} is {d.get(k)!r}, expected {v!r}")
        if not d["trace"] or not all(t[0] in "RW" and ":" in t and "=" in t for t in d["trace"]):
            failures.append(f"{name}: trace {d['trace']!r}")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
