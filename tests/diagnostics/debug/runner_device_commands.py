#!/usr/bin/env python3
"""The device debug commands against the runner started with --debug-port,
playing the sample game from its disc image. Replies of one line load as
JSON; fragment lists (one element a line) load once their lines are joined.
Ends with quit.

Usage: runner_device_commands.py RUNNER PROGRAM DISC
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from debug_client import ask, free_port

FRAMES = 300

# Every command with the request keys of its ordinary use, and whether it
# answers ok on this run (no card, no roster, no samples kept).
COMMANDS = [
    ("cdrom_state", {}, True), ("cdrom_trace_dump", {"count": 16}, True),
    ("cdrom_command_history", {"count": 8}, True), ("cdrom_sector_history", {"count": 8}, True),
    ("cdrom_sector_dump", {}, True), ("cdrom_timing", {}, True),
    ("cdrom_timing_dump", {"tail": 8}, True), ("cdrom_bursts", {}, True),
    ("cdrom_instant_rate", {}, True), ("cd_overwrite", {}, True),
    ("cd_read_log", {"tail": 8}, True), ("disc_select", {}, False),
    ("warm_cd_route", {}, True), ("turbo_loads", {}, True), ("turbo_audio_sink", {}, True),
    ("load_transitions", {}, True), ("dma_state", {}, True),
    ("dma_trace_dump", {"count": 8}, True), ("dma_cdrom_history", {"count": 8}, True),
    ("sio_state", {}, True), ("pace_state", {}, True), ("sio_burst_stats", {}, True),
    ("sio_arm_audit", {}, True), ("sio_trace", {"count": 8}, True),
    ("sio_trace_window", {"seq": 3}, True), ("sio_irq_dump", {"count": 8}, True),
    ("sio_irq_window", {"byte_seq": 3}, True), ("sio_pc_trace", {}, True),
    ("sio_pc_window", {"byte_seq": 1}, True), ("chain_trace", {}, True),
    ("sio_ctrl_reg_trace", {}, True), ("sio_ctrl_reg_window", {"byte_seq": 1}, True),
    ("imask_trace", {"count": 8}, True), ("evcb_snapshot", {}, True),
    ("evcb_walk_dump", {}, True), ("evcb_walk_stats", {}, True), ("mc_status", {}, True),
    ("card_buffer_dump", {}, False), ("card_trace_dump", {}, True),
    ("card_txn_dump", {}, True), ("card_read_summary", {}, True),
    ("card_data_writes", {}, True), ("card_handoff", {}, True),
    ("spu_status", {}, True), ("spu_voices", {}, True), ("spu_ram", {"len": 32}, True),
    ("spu_events", {"count": 8}, True), ("audio_events", {"count": 8}, True),
    ("audio_stats", {}, True), ("audio_wav", {"path": "a.wav"}, False),
    ("mdec_state", {}, True), ("mdec_trace", {}, True), ("fmv_state", {}, True),
    ("timers_state", {}, True), ("cycles_to_next_event", {}, True),
    ("vblank_rate", {}, True), ("irq_state", {}, True), ("bios_info", {}, True),
]


def reply(port, request):
    """One request; its reply lines joined and loaded as one JSON value."""
    text = ask(port, json.dumps(request).encode() + b"\n").decode()
    assert text.endswith("\n"), text
    return json.loads("".join(text.splitlines()))


def check(got, want, what):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def main():
    runner, program, disc = (os.path.abspath(a) for a in sys.argv[1:4])
    port = free_port()
    work = tempfile.mkdtemp(prefix="bx_dbg_devices_")
    proc = subprocess.Popen([runner, "--frames", str(FRAMES), "--debug-port", str(port),
                             "--disc", disc, program],
                            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 90
        frame = 0
        while frame < FRAMES:
            try:
                frame = reply(port, {"cmd": "frame", "id": 1})["frame"]
            except OSError:
                pass
            if time.monotonic() > deadline or proc.poll() is not None:
                print("the runner never reached frame %d" % FRAMES)
                return 1
            time.sleep(0.1)

        state = reply(port, {"cmd": "cdrom_state", "id": 2})
        check((state["id"], state["ok"], state["has_disc"]), (2, True, 1), "cdrom_state")
        check(state["seq"] > 0 and state["last_sector"]["lba"] >= 16, True, "reads traced")

        # The quoted text 10 is LBA 16 (the volume descriptor every boot reads).
        quoted = reply(port, {"cmd": "cdrom_sector_history", "id": 3, "lba": "10"})
        check(quoted["emitted"] > 0, True, "sector history of LBA 16")
        check({e["lba"] for e in quoted["entries"]}, {16}, "quoted lba")
        check(quoted["entries"][0]["hex"][:12], "014344303031", "volume descriptor bytes")
        bare = reply(port, {"cmd": "cdrom_sector_history", "id": 4, "lba": 10})
        check({e["lba"] for e in bare["entries"]} <= {10}, True, "bare lba")

        dump = reply(port, {"cmd": "cdrom_sector_dump", "id": 5, "offset": 2048, "len": 64})
        check((dump["len"], dump["hex"]), (0, ""), "sector dump past the sector")
        head = reply(port, {"cmd": "cdrom_sector_dump", "id": 6, "len": 4})
        check(head["len"], 4, "sector dump head")

        channels = reply(port, {"cmd": "dma_state", "id": 7})["channels"]
        check([c["ch"] for c in channels], list(range(7)), "dma channels")
        log = reply(port, {"cmd": "cd_read_log", "id": 8, "tail": 4})
        check(log["total"] > 0 and len(log["entries"]) == 4, True, "CD-ROM DMA log")
        check(reply(port, {"cmd": "disc_select", "id": 9, "n": 5}),
              {"id": 9, "ok": False, "error": "no multi-disc roster registered"}, "disc_select")

        for n, (cmd, args, ok) in enumerate(COMMANDS):
            got = reply(port, dict({"cmd": cmd, "id": 100 + n}, **args))
            check((got["id"], got["ok"]), (100 + n, ok), cmd)

        check(reply(port, {"cmd": "cdrom_trace_clear", "id": 10}), {"id": 10, "ok": True},
              "cdrom_trace_clear")
        check(reply(port, {"cmd": "cdrom_state", "id": 11})["seq"], 0, "seq after the clear")

        check(reply(port, {"cmd": "quit", "id": 12}), {"id": 12, "ok": True}, "quit")
        check(proc.wait(timeout=30), 0, "exit status")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
