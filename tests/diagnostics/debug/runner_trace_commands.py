#!/usr/bin/env python3
"""The trace commands against the runner started with --debug-port: every
command of the write-trace, function-trace and probe, and I/O and
saved-register families answers lines that load as JSON, and the edge cases
of the range tables, dumps and probes hold through the real server. Nothing
records into the server's own rings here, so their dumps are empty.

Usage: runner_trace_commands.py RUNNER PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys
import time

from debug_client import ask, check, start_runner

COMMANDS = [
    "watch", "unwatch", "wtrace_range", "wtrace_add", "wtrace_arm", "wtrace_del",
    "wtrace_disarm", "wtrace_disarm_all", "wtrace_ranges", "wtrace_reset", "wtrace_clear",
    "wtrace_stats", "wtrace_dump", "wtrace_boot_reset", "wtrace_boot_stats", "wtrace_boot_dump",
    "wtrace_boot_summary", "wtrace_all_reset", "wtrace_all_stats", "wtrace_all_dump",
    "wtrace_trans_reset", "wtrace_trans_stats", "wtrace_trans_dump", "call_focus_reset",
    "call_focus_stats", "call_focus_dump",
    "fntrace_arm", "fntrace_arm_clear", "fntrace_armed", "fntrace_clear", "fntrace_dump",
    "fn_filter", "fn_disable", "fn_clear", "fn_stats", "fn_entry_dump", "fn_exit_dump",
    "fn_entry_tail", "callret_watch", "pc_probe_arm", "pc_probe_dump", "pc_probe_clear",
    "cyc_watch", "cyc_watch_dump", "cyc_watch_clear", "xprobe_arm", "xprobe_watch", "xprobe",
    "probe_trace", "probe_clear", "stack_profile", "ce_profile",
    "rtrace_arm", "rtrace_ranges", "rtrace_stats", "rtrace_dump", "rtrace_clear", "mmio_dump",
    "mmio_clear", "sreg_trace_stats", "sreg_trace_clear", "sreg_trace_dump", "sreg_trace_find",
]


def lines(port, request):
    """Sends one request and returns its reply lines, each loaded as JSON."""
    return [json.loads(l) for l in ask(port, json.dumps(request).encode() + b"\n").decode().splitlines()]


def one(port, request):
    got = lines(port, request)
    assert len(got) == 1, got
    return got[0]


def joined(port, request):
    """A multi-line reply joined back into one JSON document."""
    raw = ask(port, json.dumps(request).encode() + b"\n").decode().splitlines()
    return json.loads("".join(raw)), raw


def main():
    runner, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    port, work, proc = start_runner(runner, program, "bx_dbg_trace_")
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                one(port, {"cmd": "ping", "id": 1})
                break
            except OSError:
                pass
            if time.monotonic() > deadline or proc.poll() is not None:
                print("the runner never answered")
                return 1
            time.sleep(0.05)

        # Every command answers; the multi-line ones join into one document.
        for i, cmd in enumerate(COMMANDS):
            doc, raw = joined(port, {"cmd": cmd, "id": 100 + i})
            check(doc.get("id"), 100 + i, cmd + " id")

        # The range table from the start, then edits.
        check(one(port, {"cmd": "wtrace_disarm_all", "id": 1}), {"id": 1, "ok": True}, "disarm")
        check(one(port, {"cmd": "wtrace_range", "id": 2, "lo": "80001000", "hi": "1000"}),
              {"id": 2, "ok": True, "lo": "0x00001000", "hi": "0x00001000"}, "lo equal to hi")
        check(one(port, {"cmd": "wtrace_ranges", "id": 3})["count"], 0, "no range left")
        for slot in range(64):
            check(one(port, {"cmd": "wtrace_add", "lo": "%X" % (slot * 16), "hi": "FFFF"})["slot"],
                  slot, "add")
        full = one(port, {"cmd": "wtrace_add", "id": 4, "lo": "1", "hi": "2"})
        check(full["ok"], False, "65th range")
        check(one(port, {"cmd": "wtrace_ranges"})["count"], 64, "table unchanged")
        check(one(port, {"cmd": "wtrace_del", "id": 5, "slot": 64}),
              {"id": 5, "ok": False, "error": "invalid slot"}, "slot equal to count")
        for count in (0, 5000):
            dump = one(port, {"cmd": "wtrace_dump", "count": count})
            check((dump["total"], dump["entries"], dump["emitted"]), (0, [], 0), "wtrace_dump")
        focus = one(port, {"cmd": "call_focus_dump", "id": 6, "seq_lo": 99})
        check((focus["seq_lo"], focus["total"], focus["entries"]), (0, 0, []), "seq_lo above")

        # Register-trace ranges: five lines at the start.
        raw = ask(port, b'{"cmd":"rtrace_ranges","id":7}\n').decode().splitlines()
        check(len(raw), 5, "rtrace_ranges lines")
        check(raw[2], ",", "separator line")
        doc, _ = joined(port, {"cmd": "rtrace_ranges", "id": 7})
        check(doc["ranges"], [{"slot": 0, "lo": "0x1F801800", "hi": "0x1F801804"},
                              {"slot": 1, "lo": "0x1F801070", "hi": "0x1F801078"}], "ranges")

        # Probes.
        raw = ask(port, b'{"cmd":"probe_trace","id":8,"count":0}\n').decode().splitlines()
        check(raw, ['{"id":8,"ok":true,"total":0,"available":0,"entries":[', "]}"], "probe_trace")
        check(one(port, {"cmd": "pc_probe_arm", "wq_intro": 4})["n_pcs"], 9, "wq_intro 4")
        pcs = ",".join("0x%X" % (0x80010000 + 4 * i) for i in range(20))
        check(one(port, {"cmd": "pc_probe_arm", "pcs": pcs})["n_pcs"], 16, "20 pcs")
        check(one(port, {"cmd": "cyc_watch", "pc": "80012340", "n": 0})["max_hits"], 1, "n 0")
        ret = one(port, {"cmd": "callret_watch", "lo": "100", "hi": "80"})
        check((ret["armed"], ret["note"]), (False, "empty window (hi <= lo) - NOT recording"),
              "callret hi below lo")

        # The function-entry trace: 32 targets at most.
        one(port, {"cmd": "fntrace_arm_clear"})
        for i in range(33):
            armed = one(port, {"cmd": "fntrace_arm", "target": "%X" % (0x80010000 + 4 * i)})
        check(armed["armed"], 32, "33rd target")
        dump = one(port, {"cmd": "fntrace_dump", "seq_lo": 0, "seq_hi": 0})
        check((dump["seq_lo"], dump["seq_hi"], dump["armed"]), (0, dump["total"], 32), "window")

        check(lines(port, {"cmd": "quit", "id": 9}), [{"id": 9, "ok": True}], "quit")
        check(proc.wait(timeout=30), 0, "exit status")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
