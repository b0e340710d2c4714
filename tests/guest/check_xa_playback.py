#!/usr/bin/env python3
"""Boots the XA disc in the headless runner with the SPU's output written:
the guest program reports the end of its file, the sound is not silent, and
each channel carries the tone of the channel Setfilter chose (1,000 Hz left,
1,500 Hz right), not the other channel's 500 Hz.
argv: runner, disc cue, WAV path."""
import struct
import subprocess
import sys
import wave

RATE = 44100


def crossings_rate(samples):
    """The tone of the loud stretch of a channel, from the spacing of its
    rising zero crossings; spacings stretched by a gap in the sound (the
    input ran dry for a moment) are left out. Also the stretch's length."""
    loud = [i for i, v in enumerate(samples) if abs(v) > 1000]
    if not loud:
        return 0.0, 0
    first, last = loud[0], loud[-1]
    part = samples[first:last + 1]
    ups = [i - 1 + part[i - 1] / (part[i - 1] - part[i]) for i in range(1, len(part))
           if part[i - 1] < 0 <= part[i]]
    gaps = sorted(b - a for a, b in zip(ups, ups[1:]))
    if not gaps:
        return 0.0, last - first
    median = gaps[len(gaps) // 2]
    kept = [g for g in gaps if 0.8 * median < g < 1.2 * median]
    return RATE * len(kept) / sum(kept), last - first


def main():
    runner, cue, dump = sys.argv[1:4]
    run = subprocess.run([runner, "--frames", "400", "--disc", cue, "--wav", dump],
                         capture_output=True, text=True, timeout=300)
    errors = []
    if run.returncode != 0 or "xaplay: ok" not in run.stdout:
        errors.append(f"runner exit {run.returncode}: {run.stdout!r} {run.stderr!r}")
    with wave.open(dump, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, RATE):
            errors.append(f"WAV format {w.getparams()}, want 16-bit stereo at {RATE} Hz")
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    # 400 frames of the guest clock, about 6.7 s.
    if not 6.0 * RATE * 2 < len(samples) < 7.2 * RATE * 2:
        errors.append(f"{len(samples) // 2} frames written, want about {400 * 735}")
    for ch, want in ((0, 1000), (1, 1500)):
        freq, span = crossings_rate(samples[ch::2])
        print(f"channel {ch}: {freq:.1f} Hz over {span} frames")
        if span < RATE * 0.9:
            errors.append(f"channel {ch}: only {span} frames of sound, want about a second")
        if abs(freq - want) > want * 0.002:
            errors.append(f"channel {ch}: {freq:.1f} Hz, want {want}")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
