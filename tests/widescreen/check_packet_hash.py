#!/usr/bin/env python3
"""Checks the tag hash against a reimplementation of its fold: FNV-1a over
each word's bytes, low byte first, from the layer's own basis, then the word
count folded in. Random packets of every size the tagger accepts."""
import random
import subprocess
import sys

BASIS = 0x14650FB0739D0383
PRIME = 0x100000001B3
MASK = (1 << 64) - 1
# An opcode of each packet size from 2 to 12 words.
OPCODES = {2: 0x68, 3: 0x40, 4: 0x20, 5: 0x28, 6: 0x30, 7: 0x24, 8: 0x38, 9: 0x2C, 12: 0x3C}


def fold(words):
    h = BASIS
    for w in words:
        for k in range(4):
            h = ((h ^ ((w >> (8 * k)) & 0xFF)) * PRIME) & MASK
    return ((h ^ len(words)) * PRIME) & MASK


def main():
    tool = sys.argv[1]
    rng = random.Random(62)
    packets = []
    for _ in range(300):
        n = rng.choice(sorted(OPCODES))
        first = OPCODES[n] << 24 | rng.getrandbits(24)
        packets.append([first] + [rng.getrandbits(32) for _ in range(n - 1)])
    text = "".join(" ".join("%08x" % w for w in p) + "\n" for p in packets)
    out = subprocess.run([tool, "hash"], input=text, capture_output=True, text=True, check=True)
    got = out.stdout.split()
    if len(got) != len(packets):
        sys.exit("expected %d hashes, got %d" % (len(packets), len(got)))
    bad = [(p, g) for p, g in zip(packets, got) if g != "%016x" % fold(p)]
    for p, g in bad[:5]:
        print("packet %s: tagger %s, fold %016x" % (p, g, fold(p)))
    if fold([]) != 0x44BD2BD473CCF799:
        sys.exit("the fold of no words is wrong")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
