#!/usr/bin/env python3
"""The debug commands against the runner started with --debug-port, on a
guest program that stores 0xC0DEF00D at 0x80100000 and then waits for
frames; every reply line must load as JSON. Ends with quit: the client gets
the acknowledgement, the runner exits 0 and its last-run report names
tcp_quit.

Usage: runner_debug_commands.py RUNNER PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys

from debug_client import ask, check, start_runner, wait_for_word


def request_lines(port, request):
    """Sends one request (a dict, or a bare line) and returns its reply lines,
    each loaded as JSON."""
    line = request if isinstance(request, bytes) else json.dumps(request).encode()
    return [json.loads(l) for l in ask(port, line + b"\n").decode().splitlines()]


def one(port, request):
    lines = request_lines(port, request)
    assert len(lines) == 1, lines
    return lines[0]


def main():
    runner, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    port, work, proc = start_runner(runner, program, "bx_dbg_runner_")
    try:
        if not wait_for_word(port, proc, "80100000", "0df0dec0"):
            print("the runner never served the stored word")
            return 1

        check(one(port, {"cmd": "read_ram", "id": 2, "addr": "0x80100000", "len": 0}),
              {"id": 2, "ok": True, "addr": "0x80100000", "len": 1, "hex": "0d"}, "len 0")
        big = one(port, {"cmd": "read_ram", "id": 3, "addr": "80000000", "len": 99999999})
        check((big["len"], len(big["hex"])), (2097152, 4194304), "len above RAM")
        check(one(port, {"cmd": "dump_ram", "id": 2, "addr": "0x80100000", "len": 0}),
              one(port, {"cmd": "read_ram", "id": 2, "addr": "0x80100000", "len": 0}), "dump_ram")
        check(one(port, {"cmd": "mem_words", "id": 4, "addr": "80100000", "count": 0}),
              {"id": 4, "ok": True, "addr": "0x80100000", "words": ["0xC0DEF00D"]}, "count 0")
        check(len(one(port, {"cmd": "mem_words", "addr": "80100000", "count": 1000})["words"]),
              256, "count 1000")
        check(one(port, {"cmd": "write_ram", "id": 5, "addr": "80100001", "val": "0x1A5"}),
              {"id": 5, "ok": True}, "write_ram")
        check(one(port, {"cmd": "read_ram", "addr": "80100000", "len": 4})["hex"], "0da5dec0",
              "read after write")
        check(one(port, {"cmd": "savestate", "id": 6, "slot": 1, "op": "Save"}),
              {"id": 6, "ok": False, "error": "op must be save|load"}, "savestate Save")
        check(one(port, {"cmd": "turbo", "id": 7, "enabled": -1, "on": 1}),
              {"id": 7, "ok": True, "enabled": 1}, "turbo")
        check(one(port, {"cmd": "turbo_state", "id": 8}), {"id": 8, "ok": True, "enabled": 1},
              "turbo_state")
        first = one(port, {"cmd": "capture_mark", "id": 9, "op": "mark"})
        second = one(port, {"cmd": "capture_mark", "id": 9, "op": "mark"})
        check((second["count"], second["mark_frame"], second["frozen"]),
              (1, first["mark_frame"], 1), "second mark")
        freeze = one(port, {"cmd": "freeze_check", "id": 10})
        check((freeze["recent_total"], freeze["recent_func_min"], freeze["recent_func_max"],
               freeze["hist"], freeze["window"]), (0, "0x00000000", "0x00000000", [], 256),
              "freeze_check")
        regs = one(port, {"cmd": "get_registers", "id": 11})
        check(len(regs["gpr"]), 32, "registers")
        # A bare line reaches the emulation thread's ping with its counters.
        ping = one(port, b"ping")
        check(sorted(ping), ["dispatch_miss_total", "dispatch_miss_unique", "frame", "id", "ok",
                             "segment_miss_total"], "ping")
        for cmd in ("frame", "savestate_status", "game_options", "latency", "xlate",
                    "lockstep", "lockstep_func", "idle_skip", "vsync_query_hle",
                    "capture_freeze", "pad_status", "input_route_status", "history",
                    "get_snapshots", "first_failure", "record_frame_dump", "record_reads_dump"):
            reply = one(port, {"cmd": cmd, "id": 12})
            check((reply["id"], reply["ok"]), (12, True), cmd)
        check(one(port, {"cmd": "pause", "id": 13})["ok"], False, "pause")

        quit_reply = request_lines(port, {"cmd": "quit", "id": 14})
        check(quit_reply, [{"id": 14, "ok": True}], "quit")
        status = proc.wait(timeout=30)
        check(status, 0, "exit status")
        with open(os.path.join(work, "psx_last_run_report.json")) as f:
            report = json.load(f)
        check(report.get("exit_origin"), "tcp_quit", "last-run report")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
