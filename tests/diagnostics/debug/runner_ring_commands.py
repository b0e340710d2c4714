#!/usr/bin/env python3
"""The ring commands against the runner started with --debug-port, on the
guest program that stores 0..39 to 0x80079D44 before it stores 0xC0DEF00D at
0x80100000: the store ring keeps the last 32 stores, every ring command
answers one JSON line, and the file-writing commands keep to the working
folder.

Usage: runner_ring_commands.py RUNNER PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys

from debug_client import ask, check, start_runner, wait_for_word

RING_COMMANDS = [
    "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats", "gte_latch_dump", "parity_ctl",
    "parity_dump", "devtrace_ctl", "devtrace_dump", "event_ring_tail", "phase_profile",
    "phase_hot", "starv_ring", "thread_trace", "restore_trace", "thread_ctx_ring",
    "irqctx_ring", "sp_ring", "disp_ring", "hle_dump", "bioscall_dump", "unknown_dispatch_log",
    "guest_tty_dump", "a0_history", "c0_history", "dispatch_stats", "dispatch_check",
    "dispatch_tail", "segment_misses", "kernel_bless", "dirty_ram_stats",
    "dirty_ram_unsupported", "dirty_block_log", "dirty_flow_log", "dirty_insn_log",
    "dirty_break_state", "insn_freeze_status", "insn_freeze_snapshot", "dirty_insn_gate",
    "s3_smear_watch", "ra_load_watch", "event_ring_clear",
]


def one(port, request):
    lines = ask(port, json.dumps(request).encode() + b"\n").decode().splitlines()
    assert len(lines) == 1, lines
    return json.loads(lines[0])


def main():
    runner, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    port, work, proc = start_runner(runner, program, "bx_dbg_rings_")
    try:
        if not wait_for_word(port, proc, "80100000", "0df0dec0"):
            print("the runner never served the stored word")
            return 1

        d44 = one(port, {"cmd": "d44_ring", "id": 2})
        check(d44["total"], 40, "stores seen")
        check([e["seq"] for e in d44["entries"]], list(range(8, 40)), "store ring")
        check([e["new"] for e in d44["entries"]][-1], "0x00000027", "last store")
        check(d44["entries"][0]["old"], "0x00000007", "value before store 8")

        for cmd in RING_COMMANDS:
            reply = one(port, {"cmd": cmd, "id": 3})
            check((reply["id"], reply["ok"]), (3, True), cmd)
        check(one(port, {"cmd": "guest_tty_dump", "tail": -1})["hex"], "", "tty tail -1")
        check(one(port, {"cmd": "irqctx_ring", "frame_lo": 10, "frame_hi": 5})["emitted"], 0,
              "empty frame window")

        for bad in ("/tmp/bx_ring_abs.json", "../bx_ring_up.json"):
            check(one(port, {"cmd": "event_ring_dump", "id": 4, "path": bad}),
                  {"id": 4, "ok": False, "error": "invalid path"}, bad)
        check(os.path.exists(os.path.join(os.path.dirname(work), "bx_ring_up.json")), False,
              "nothing written above the working folder")
        dumped = one(port, {"cmd": "event_ring_dump", "id": 5})
        check(dumped["file"], "event_ring.json", "default name")
        with open(os.path.join(work, "event_ring.json")) as f:
            json.load(f)
        block = one(port, {"cmd": "dirty_block_dump_file", "id": 6})
        with open(os.path.join(work, "dirty_block_log.json")) as f:
            check(len(json.load(f)), block["entries"], "block file")

        check(one(port, {"cmd": "quit", "id": 7}), {"id": 7, "ok": True}, "quit")
        check(proc.wait(timeout=30), 0, "exit status")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
