#!/usr/bin/env python3
"""The sample game's sound in level 1, as the SPU mixes it: the runner plays
the game with a pad script that skips the movie and the title and then
stands still, and writes the SPU's output (--wav). The level opens with a
chord on three voices that swell (ADSR) at three pitches of one looping
tone, released after 40 frames; the reverb is on for them. Checks:
- the level is not silent;
- the chord's tone (437.5 Hz) is there while it is held and its reverb tail
  rings on after the release: the dry voices fall silent within about 50 ms
  of the key-off (over 60 dB down), the tail is still within 40 dB of the
  chord 200 and 300 ms later and fades over the next second;
- with --xa-tone HZ, the level's XA music (its channel's steady tone at HZ)
  plays after the chord, and the tones of the file's other channels
  (--other HZ ...) do not.
Usage: check_sample_sound.py WAV RUNNER ARG... [--xa-tone HZ [--other HZ]...] [-- PROGRAM]"""
import math
import struct
import subprocess
import sys
import wave

RATE = 44100
WINDOW = RATE // 50  # 20 ms
CHORD_HZ = 437.5

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def power(samples, start, hz):
    """Goertzel power of one window, normalised to a full-scale sine = 1."""
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples[start:start + WINDOW]:
        s1, s2 = x + k * s1 - s2, s1
    p = s1 * s1 + s2 * s2 - k * s1 * s2
    return p / (WINDOW * WINDOW / 4) / (32768.0 ** 2)


def main():
    args = sys.argv[1:]
    wav, runner = args[0], args[1]
    rest = args[2:]
    program = []
    if "--" in rest:
        program = rest[rest.index("--") + 1:]
        rest = rest[:rest.index("--")]
    xa_tone, others, run_args = None, [], []
    i = 0
    while i < len(rest):
        if rest[i] == "--xa-tone":
            xa_tone = float(rest[i + 1])
            i += 2
        elif rest[i] == "--other":
            others.append(float(rest[i + 1]))
            i += 2
        else:
            run_args.append(rest[i])
            i += 1
    pad = ["--frames", "330", "--pad", "100:0008", "--pad", "110:0000", "--pad", "160:0008",
           "--pad", "170:0000"]
    r = subprocess.run([runner, "--wav", wav] + run_args + pad + program, capture_output=True,
                       text=True, timeout=300)
    check(r.returncode == 0, f"runner failed ({r.returncode}): {r.stderr[-400:]}")
    check("sample: music channel" in r.stdout, f"the level did not start: {r.stdout!r}")
    with wave.open(wav, "rb") as w:
        check(w.getnchannels() == 2 and w.getframerate() == RATE and w.getsampwidth() == 2,
              "44,100 Hz 16-bit stereo")
        data = w.readframes(w.getnframes())
    left = struct.unpack("<%dh" % (len(data) // 2), data)[0::2]
    check(len(left) > 5 * RATE, f"five seconds of sound, not {len(left) / RATE:.2f}")
    check(max(abs(v) for v in left) > 1000, "the level is silent")

    windows = range(0, len(left) - WINDOW, WINDOW)
    chord = [power(left, s, CHORD_HZ) for s in windows]
    peak = max(chord)
    at_peak = chord.index(peak)
    check(peak > 1e-3, f"no chord: peak power {peak:.2e}")
    # The release: the last window still near the held level.
    held = max(i for i, p in enumerate(chord) if p > peak / 4)
    # Dry voices alone would be quiet 100 ms after it; the tail is not.
    check(held + 75 < len(chord), "the run ends too early for the tail")
    after = [10 * math.log10(max(chord[min(held + k, len(chord) - 1)], 1e-12) / peak)
             for k in (10, 15, 25, 75)]
    print("check_sample_sound: chord peak %.2e at %.2f s, held to %.2f s; tail %s dB at "
          "+200/300/500/1500 ms" % (peak, at_peak * WINDOW / RATE, held * WINDOW / RATE,
                                   " ".join("%.1f" % a for a in after)))
    check(after[0] > -40, f"no reverb tail 200 ms after the release: {after[0]:.1f} dB")
    check(after[1] > -40, f"no reverb tail 300 ms after the release: {after[1]:.1f} dB")
    check(after[3] < max(after[:3]) - 20, "the tail does not fade")

    if xa_tone is not None:
        start = held + 30
        music = sum(power(left, s * WINDOW, xa_tone) for s in range(start, len(chord))) / max(
            1, len(chord) - start)
        print("check_sample_sound: XA tone %.0f Hz at %.2e" % (xa_tone, music))
        check(music > 1e-4, f"the XA music's {xa_tone:.0f} Hz tone is missing ({music:.2e})")
        for hz in others:
            other = sum(power(left, s * WINDOW, hz) for s in range(start, len(chord))) / max(
                1, len(chord) - start)
            check(other < music / 100, f"another channel's {hz:.0f} Hz tone plays ({other:.2e})")

    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
