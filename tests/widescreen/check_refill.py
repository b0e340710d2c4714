#!/usr/bin/env python3
"""Checks the ring refill of the 2D background streaming and its debug check
against a model of the cell formula: random layer records (negative scrolls,
wrapped block ranges, parent links), maps, tile data and camera words in
guest memory; the probe refills at 16:9 native wide (offset 53) and dumps
the rings. Usage: check_refill.py WS_PROBE"""
import random
import subprocess
import sys

LAYERS, RING, MAP_SIZE, STRIDE, CAMERA = 0x80040000, 0x80050000, 0x80060000, 0x80060004, 0x80060010
MAP, TILES = 0x80070000, 0x80080000
COLS, COUNT, RECORD, NATIVE, OFFSET = 64, 3, 84, 21, 53


def s16(v):
    return v - 0x10000 if v & 0x8000 else v


class Memory:
    def __init__(self):
        self.bytes = {}

    def put(self, address, data):
        for i, b in enumerate(data):
            self.bytes[address + i] = b

    def byte(self, a):
        return self.bytes.get(a, 0)

    def half(self, a):
        return self.byte(a) | self.byte(a + 1) << 8

    def word(self, a):
        return self.half(a) | self.half(a + 2) << 16


def ceilcols(n):
    return int((n + 15) / 16)  # toward zero, as C


def camera_view(cam, lo, hi, active):
    o = OFFSET
    if hi < lo or cam < lo or cam > hi:
        return o, o
    m, dl = 2 * o, cam - lo
    right = min(hi - cam, m - min(o, dl))
    left = min(dl, m - right)
    return (left, right) if active else (o, o)


def layer(mem, i):
    rec = LAYERS + i * RECORD
    sx, sy = s16(mem.half(rec + 10)), s16(mem.half(rec + 14))
    parent = mem.byte(rec + 82)
    if not parent & 0x80 and parent < COUNT:
        sx += s16(mem.half(LAYERS + parent * RECORD + 10))
        sy += s16(mem.half(LAYERS + parent * RECORD + 14))
    return sx, sy, mem.byte(rec + 77), mem.byte(rec + 78)


def column(mem, i, col):
    """The (address, cell) pairs of one column, or None when skipped."""
    sx, sy, first, last = layer(mem, i)
    start = (max(sy - 16, 0) & 0x1FF) // 16
    rows = range(start, start + (18 if sy - 16 >= 0 else 17))
    addr = lambda r: RING + i * COLS * 64 + (r & 31) * COLS * 2 + (col & (COLS - 1)) * 2
    if col < 0:
        return [(addr(r), 0) for r in rows]
    width, base, tiles = mem.byte(MAP_SIZE), mem.word(0x1F800004), mem.word(0x1F800008)
    if not width or not base or not tiles:
        return None
    block = col >> 4
    if block > last:
        if (sx >> 8) > last or last < first:
            return None
        block = first + (block - first) % (last - first + 1)
    out = []
    for r in rows:
        meta = mem.byte(base + width * (r >> 4) + mem.half(STRIDE) * i + block)
        out.append((addr(r), mem.half(tiles + meta * 512 + (r & 15) * 32 + (col & 15) * 2)))
    return out


def scenario(rng):
    mem = Memory()
    ring = [rng.getrandbits(8) for _ in range(COUNT * COLS * 64)]
    mem.put(RING, ring)
    for i in range(COUNT):
        rec = bytearray(RECORD)
        sx = rng.choice([rng.randint(-200, -1), rng.randint(0, 2000)])
        sy = rng.choice([rng.randint(0, 15), rng.randint(16, 600)])
        first = rng.randint(0, 3)
        last = rng.choice([first + rng.randint(0, 4), max(first - 1, 0)])
        rec[10:12] = (sx & 0xFFFF).to_bytes(2, "little")
        rec[14:16] = (sy & 0xFFFF).to_bytes(2, "little")
        rec[77], rec[78] = first, last
        rec[82] = rng.choice([0x80, 0x80, rng.randint(0, COUNT - 1), 0x7F])
        mem.put(LAYERS + i * RECORD, rec)
    mem.put(MAP_SIZE, [rng.choice([0, 16, 24])] if rng.random() < 0.15 else [rng.choice([16, 24])])
    mem.put(STRIDE, rng.choice([64, 96]).to_bytes(2, "little"))
    mem.put(MAP, [rng.randint(0, 15) for _ in range(1024)])
    mem.put(TILES, [rng.getrandbits(8) for _ in range(16 * 512)])
    mem.put(0x1F800004, MAP.to_bytes(4, "little"))
    mem.put(0x1F800008, TILES.to_bytes(4, "little"))
    lo = rng.randint(-100, 100)
    hi = lo + rng.choice([rng.randint(0, 60), rng.randint(100, 3000)])
    cam = rng.randint(lo - 10, hi + 10)
    active = rng.random() < 0.9
    mem.put(CAMERA, b"".join((v & 0xFFFF).to_bytes(2, "little") for v in (cam, lo, hi)))
    mem.put(CAMERA + 6, [1 if active else 0])
    return mem, camera_view(cam, lo, hi, active)


def validate(mem, ring):
    compared = bad = 0
    for i in range(COUNT):
        sx = layer(mem, i)[0]
        for c in range(NATIVE):
            for a, cell in column(mem, i, (sx >> 4) + c) or []:
                compared += 1
                bad += ring.get(a, 0) != cell
    return compared, bad


def main():
    rng = random.Random(71)
    for n in range(40):
        mem, (left, right) = scenario(rng)
        text = "".join("%08x %02x\n" % (a, b) for a, b in sorted(mem.bytes.items()))
        run = subprocess.run([sys.argv[1], "refill"], input=text, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("probe failed: %s" % run.stderr[-500:])
        lines = run.stdout.split("\n")
        ring = {a: mem.half(a) for a in range(RING, RING + COUNT * COLS * 64, 2)}
        want_before = validate(mem, ring)
        cols = 0
        for i in range(COUNT):
            sx = layer(mem, i)[0]
            for c in range(-ceilcols(left), ceilcols(right) + NATIVE):
                for a, cell in column(mem, i, (sx >> 4) + c) or []:
                    ring[a] = cell
                cols += 1
        dump = lines[3]
        got = {RING + 2 * k: int(dump[4 * k:4 * k + 4], 16) for k in range(len(dump) // 4)}
        want = ["before %d %d" % want_before, "cols %d" % cols, "after %d 0" % validate(mem, ring)[0]]
        if lines[:3] != want:
            sys.exit("scenario %d: probe %s, model %s" % (n, lines[:3], want))
        diff = [a for a in ring if got.get(a) != ring[a]]
        if diff:
            a = diff[0]
            sys.exit("scenario %d: %d cells differ, first at %08x: probe %04x, model %04x"
                     % (n, len(diff), a, got.get(a, -1), ring[a]))
    print("40 scenarios agree")


if __name__ == "__main__":
    main()
