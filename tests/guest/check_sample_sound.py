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
A second run plays the intro movie with --tty-cycles: its XA sound has a
1,500 Hz tick at the start of frames 0, 5, 10, ...; the ticks of frames 10
and 20 must start within one movie frame (1/15 s) of the moment the game
reports showing those frames.
Usage: check_sample_sound.py WAV RUNNER ARG... [--xa-tone HZ [--other HZ]...] [-- PROGRAM]"""
import math
import re
import struct
import subprocess
import sys
import wave

RATE = 44100
WINDOW = RATE // 50  # 20 ms
CHORD_HZ = 437.5
TICK_HZ = 1500.0

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


HANN = {}


def power(samples, start, hz, length=WINDOW):
    """Goertzel power of one Hann-windowed stretch (other tones leak little
    into it), normalised to a full-scale sine = 1."""
    if length not in HANN:
        HANN[length] = [0.5 - 0.5 * math.cos(2 * math.pi * i / length) for i in range(length)]
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x, h in zip(samples[start:start + length], HANN[length]):
        s1, s2 = x * h + k * s1 - s2, s1
    p = s1 * s1 + s2 * s2 - k * s1 * s2
    return p / (length * length / 16) / (32768.0 ** 2)


def read_left(path):
    with wave.open(path, "rb") as w:
        check(w.getnchannels() == 2 and w.getframerate() == RATE and w.getsampwidth() == 2,
              "44,100 Hz 16-bit stereo")
        data = w.readframes(w.getnframes())
    return struct.unpack("<%dh" % (len(data) // 2), data)[0::2]


def check_movie_sync(wav, runner, run_args, program):
    """The movie's ticks against the frames the game reports shown."""
    r = subprocess.run([runner, "--wav", wav, "--tty-cycles", "--frames", "240"] + run_args +
                       program, capture_output=True, text=True, timeout=300)
    check(r.returncode == 0, f"movie run failed ({r.returncode}): {r.stderr[-400:]}")
    shown = {int(m.group(2)): int(m.group(1)) / 33868800.0 for m in
             re.finditer(r"^\[(\d+)\] sample: movie frame (\d+) shown$", r.stdout, re.M)}
    check(10 in shown and 20 in shown, f"frames 10 and 20 not reported: {r.stdout!r}")
    left = read_left(wav)
    step = RATE // 200  # 5 ms
    tick = [power(left, s, TICK_HZ, step) for s in range(0, len(left) - step, step)]
    peak = max(tick)
    check(peak > 1e-3, f"no movie sound: tick power {peak:.2e}")
    for frame in (10, 20):
        if frame not in shown:
            continue
        at = shown[frame]
        # The tick whose start (a 5 ms window turning loud) lies nearest.
        onsets = [i * step / RATE for i in range(1, len(tick))
                  if tick[i] > peak / 4 >= tick[i - 1]]
        check(bool(onsets), "no tick in the movie's sound")
        if onsets:
            near = min(onsets, key=lambda t: abs(t - at))
            print("check_sample_sound: frame %d shown at %.3f s, its tick at %.3f s" %
                  (frame, at, near))
            check(abs(near - at) < 1 / 15, f"frame {frame}'s tick is {near - at:+.3f} s off")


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
    left = read_left(wav)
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

    check_movie_sync(wav, runner, run_args, program)

    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
