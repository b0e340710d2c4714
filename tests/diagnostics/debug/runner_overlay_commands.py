#!/usr/bin/env python3
"""The overlay and mod commands against the runner started with
--debug-port, on a guest program that stores 0xC0DEF00D at 0x80100000 and
then waits for frames: every reply line must load as JSON, overlay_dump
writes each dirty run above the base into a file named by its CRC-32 (which
zlib confirms), and request paths outside the working folder are refused.

Usage: runner_overlay_commands.py RUNNER PROGRAM
"""
import os
import shutil
import subprocess
import sys
import zlib

from debug_client import check, one_reply as one, start_runner, wait_for_word


def main():
    runner, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    port, work, proc = start_runner(runner, program, "bx_dbg_ovl_")
    try:
        if not wait_for_word(port, proc, "80100000", "0df0dec0"):
            print("the runner never served the stored word")
            return 1

        # Above the end of RAM nothing is dirty: no region, no file.
        check(one(port, {"cmd": "overlay_dump", "id": 2, "dir": "none", "lo": "1FF000"}),
              {"id": 2, "ok": True, "regions": []}, "no dirty page")
        check(os.listdir(os.path.join(work, "none")), [], "no file")

        dump = one(port, {"cmd": "overlay_dump", "id": 3, "dir": "ovl", "lo": "98000"})
        regions = dump["regions"]
        for r in regions:
            with open(os.path.join(work, "ovl", r["file"]), "rb") as f:
                data = f.read()
            check(len(data), r["size"], "size of " + r["file"])
            crc = "0x%08X" % zlib.crc32(data)
            check(r["crc32"], crc, "crc of " + r["file"])
            check(r["file"], crc[2:] + ".bin", "name of " + r["file"])
            check(int(r["addr"], 16) >= 0x98000, True, "above the base")
        print("overlay_dump regions:", len(regions))

        for bad in ("/tmp/bx_refused", "../bx_refused"):
            check(one(port, {"cmd": "overlay_dump", "id": 4, "dir": bad}),
                  {"id": 4, "ok": False, "error": "path refused"}, bad)
        check(os.path.exists(os.path.join(os.path.dirname(work), "bx_refused")), False,
              "refused folder created")

        native = one(port, {"cmd": "overlay_native_block", "id": 5, "clear": 1, "addr": "80100000"})
        check(native["blocked"], ["0x00100000"], "block list")
        check(one(port, {"cmd": "overlay_irq_ratelimit", "id": 6, "n": 0})["ratelimit"], 1, "rate")
        shards = one(port, {"cmd": "data_shards", "id": 7})
        check(one(port, {"cmd": "data_shards", "id": 7, "enable": 2}), shards, "enable 2")
        for cmd in ("overlay_loader_status", "autocompile_status", "overlay_native_ring",
                    "overlay_shadow_dump", "overlay_shadow_detail", "overlay_candidates",
                    "resident_status", "mod_counters", "card_mgr_trace", "gl_interp",
                    "render_pass_stats", "geom_correction", "ws_ui_groups", "ws_backdrop_ring",
                    "ws_tag_stats", "nclip_stats"):
            check(one(port, {"cmd": cmd, "id": 8})["ok"], True, cmd)
        check(one(port, {"cmd": "gl_vram_diff", "id": 9}),
              {"id": 9, "ok": False, "error": "GL pipeline inactive"}, "no GL")
        one(port, {"cmd": "quit", "id": 10})
        proc.wait(timeout=60)
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
