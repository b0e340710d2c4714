#!/usr/bin/env python3
"""Outside checks of the SPU tests.

crc SECTION DIGESTS       zlib.crc32 of the registers, voices and globals
                          parts of a written section equal the SPU's digests
shadow TAPS OUTPUT GAIN   the float shadow's frames, re-mixed here from its
                          taps with Catmull-Rom interpolation in doubles
wav CANON SHADOW OUTDIR   writes both mixes as WAV files a person can listen
                          to, reads them back and compares their levels
"""
import math
import struct
import sys
import wave
import zlib

RATE = 44100


def check_crc(section_path, digests_path):
    section = open(section_path, "rb").read()
    want = struct.unpack("<3I", open(digests_path, "rb").read())
    assert len(section) == 3120, len(section)
    parts = (section[0:512], section[512:3056], section[3056:3120])
    got = tuple(zlib.crc32(p) for p in parts)
    assert got == want, (["%08X" % g for g in got], ["%08X" % w for w in want])


def catmull_rom(a, b, c, d, f):
    return (b + f * (0.5 * c - 0.5 * a) + f * f * (a - 2.5 * b + 2 * c - 0.5 * d)
            + f ** 3 * (1.5 * b - 0.5 * a - 1.5 * c + 0.5 * d))


def to_sample(v):
    v *= 32768.0
    if v <= -32768.0:
        return -32768
    if v > 32767.0:
        return 32767
    return int(v)  # toward zero


def check_shadow(taps_path, output_path, gain):
    taps = open(taps_path, "rb").read()
    out = open(output_path, "rb").read()
    frames = len(taps) // 488
    assert frames * 488 == len(taps) and len(out) == frames * 4, (len(taps), len(out))
    worst = 0
    for i in range(frames):
        tap = taps[i * 488:(i + 1) * 488]
        main_l, main_r, enabled = struct.unpack_from("<hhi", tap, 480)
        sum_l = sum_r = 0.0
        for v in range(24):
            s0, s1, s2, s3, frac, env, vl, vr, valid = struct.unpack_from("<4hfhhhB", tap, v * 20)
            if not valid:
                continue
            y = catmull_rom(s0 / 32768, s1 / 32768, s2 / 32768, s3 / 32768, frac) * env / 32768
            sum_l += y * vl / 16384
            sum_r += y * vr / 16384
        want = (0, 0)
        if enabled:
            want = (to_sample(main_l / 16384 * sum_l * gain), to_sample(main_r / 16384 * sum_r * gain))
        got = struct.unpack_from("<hh", out, i * 4)
        worst = max(worst, abs(got[0] - want[0]), abs(got[1] - want[1]))
        assert worst <= 1, (i, got, want)


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm)


def rms_of_wav(path):
    with wave.open(path, "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE)
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return math.sqrt(sum(s * s for s in samples) / len(samples)), samples


def check_wav(canon_path, shadow_path, outdir):
    levels = []
    for name, raw in (("canon", canon_path), ("shadow", shadow_path)):
        path = "%s/spu_tune_%s.wav" % (outdir, name)
        write_wav(path, open(raw, "rb").read())
        levels.append(rms_of_wav(path))
    (canon, canon_samples), (shadow, shadow_samples) = levels
    print("levels: canonical %.1f, shadow %.1f (ratio %.3f)" % (canon, shadow, shadow / canon))
    assert canon > 500, canon
    assert 0.8 <= shadow / canon <= 1.25, shadow / canon
    assert canon_samples != shadow_samples, "the shadow never replaced the canonical mix"


def main(argv):
    if argv[1] == "crc":
        check_crc(argv[2], argv[3])
    elif argv[1] == "shadow":
        check_shadow(argv[2], argv[3], float(argv[4]))
    elif argv[1] == "wav":
        check_wav(argv[2], argv[3], argv[4])
    else:
        raise SystemExit("unknown check " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
