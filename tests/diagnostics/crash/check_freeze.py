"""The freeze watchdog in a real process: the crash test helper spins
without frames, and within a bounded wait exactly one hard_freeze dump
appears naming the spinning function, while every heartbeat rewrite loads.
A paused watchdog keeps an empty ring and dumps nothing; a fatal stop
writes a dump of kind "fatal"."""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

CHILD = sys.argv[1]
DEADLINE = 60.0  # bounded wait, generous for sanitizer builds


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def load_heartbeat(folder):
    path = os.path.join(folder, "psx_freeze_heartbeat.json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        return json.loads(text)
    except ValueError as e:
        fail("half-written heartbeat: %s: %r" % (e, text[-80:]))


def dumps(folder):
    return sorted(glob.glob(os.path.join(folder, "psx_freeze_dump_psx-runtime_*.json")))


def start(folder, mode):
    child = subprocess.Popen([CHILD, mode], cwd=folder, stdout=subprocess.PIPE)
    if child.stdout.readline().strip() != b"ready":
        fail(mode + ": no ready line")
    return child


def hard_freeze(folder):
    child = start(folder, "freeze")
    try:
        loads = 0
        end = time.monotonic() + DEADLINE
        hb = None
        while time.monotonic() < end:
            hb = load_heartbeat(folder)
            if hb is not None:
                loads += 1
                if hb["automatic_freeze_dumps"] >= 1:
                    break
            time.sleep(0.01)
        else:
            fail("no freeze dump within %d s" % DEADLINE)
        # A few more periods: no second dump for the same episode.
        stop = time.monotonic() + 0.5
        while time.monotonic() < stop:
            load_heartbeat(folder)
            time.sleep(0.01)
    finally:
        child.kill()
        child.wait()
    files = dumps(folder)
    if len(files) != 1 or not files[0].endswith("_0.json"):
        fail("dump files: %r" % files)
    with open(files[0], encoding="utf-8") as f:
        d = json.load(f)
    if d["wedge_kind"] != 1 or d["wedge_kind_name"] != "hard_freeze":
        fail("kind %r %r" % (d["wedge_kind"], d["wedge_kind_name"]))
    names = [fr.get("symbol", "") for fr in d["main_stack"]]
    if not any("spin_without_frames" in n for n in names):
        fail("main_stack does not name the spinning function: %r" % names[:8])
    if d["main_stack_samples"] != [] or len(d["heartbeat_ring"]) < 20:
        fail("samples or ring")
    for key in ("wtrace_all", "fn_entry", "dirty_block"):
        if d[key] != []:
            fail(key)
    if len(d["scratchpad"]) not in (0, 2048) or len(d["cpu"]["gpr"]) != 32:
        fail("cpu block")
    if loads < 10:
        fail("heartbeat read only %d times" % loads)


def paused(folder):
    child = start(folder, "freeze-paused")
    try:
        time.sleep(3.0)
        hb = load_heartbeat(folder)
    finally:
        child.kill()
        child.wait()
    if hb is None or hb["ring"] != [] or dumps(folder):
        fail("paused watchdog: ring %r, dumps %r" % (hb and hb["ring"][:1], dumps(folder)))


def fatal(folder):
    subprocess.run([CHILD, "freeze-fatal"], cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    files = dumps(folder)
    if len(files) != 1:
        fail("fatal dumps: %r" % files)
    with open(files[0], encoding="utf-8") as f:
        d = json.load(f)
    if (d["wedge_kind"], d["wedge_kind_name"]) != (4, "fatal"):
        fail("fatal kind")
    if d["main_stack"] != [] or d["main_stack_samples"] != []:
        fail("a dump on the main thread walks no stack")


for case in (hard_freeze, paused, fatal):
    with tempfile.TemporaryDirectory() as folder:
        case(folder)
print("ok")
