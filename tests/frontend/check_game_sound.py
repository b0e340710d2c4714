#!/usr/bin/env python3
"""The sample game's sound reaches the host: the gamepad window check plays
the game (the first crate of a round sounds the 880 Hz pick-up beep on
voice 0, over the level's XA music) with SDL's disk audio driver writing
what the program sends to the audio device; the file must hold the beep at
its pitch. A machine too busy to keep the game at full speed starves the
device; its gaps are only reported here (and cut out of the push path's
sound before the pitch is measured); the gap rule is tested where the
buffer's underrun count is known (tests/host/guest_sound_test.cpp).

Usage: check_game_sound.py <gamepad_window_check> <work dir> <game.toml> pull|push
Exit codes: 0 pass, 77 skipped (no display), others fail."""
import array
import math
import os
import subprocess
import sys

BEEP_HZ = 880.0
RATE = 44100  # both paths hand SDL 44,100 Hz stereo 16-bit frames
GAP_FRAMES = 32  # this much exact silence in both channels is a device gap


def fail(text):
    print("check_game_sound: " + text, file=sys.stderr)
    sys.exit(1)


def without_gaps(samples):
    """The left channel with the device's gaps cut out. A starved device
    fills the rest of its buffer with exact silence and the queued sound
    resumes where it stopped, so a tone cut by a gap would resume out of
    phase and move its measured pitch; without the gaps it is whole again."""
    left, right = samples[0::2], samples[1::2]
    kept = array.array("h")
    gaps = 0
    i = 0
    while i < len(left):
        j = i
        while j < len(left) and left[j] == 0 and right[j] == 0:
            j += 1
        if j - i < GAP_FRAMES:
            kept.extend(left[i:j])
        else:
            gaps += 1
        kept.extend(left[j:j + 1])
        i = j + 1
    return kept, gaps


def main():
    check, work, toml, mode = sys.argv[1:5]
    raw = work + ".audio.raw"
    if os.path.exists(raw):
        os.remove(raw)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    env.pop("BRANTOVEX_AUDIO_LEGACY", None)
    if mode == "push":
        env["BRANTOVEX_AUDIO_LEGACY"] = "1"
    run = subprocess.run([check, work, toml], env=env)
    if run.returncode == 77:
        sys.exit(77)
    if run.returncode != 0:
        fail("the game run failed (%d)" % run.returncode)
    if not os.path.exists(raw):
        fail("SDL's disk driver wrote no file")
    with open(raw, "rb") as f:
        data = f.read()
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    # Only the push path's gaps are pure delay: the pull path's buffer
    # drops frames when it overflows after a stall, and there the gaps keep
    # the dropped stretches' time.
    if mode == "push":
        left, gaps = without_gaps(samples)
    else:
        left, gaps = samples[0::2], 0
    if len(left) < RATE:
        fail("less than a second of sound was written (%d frames)" % len(left))

    # The beep: the 100 ms stretch where a tone near 880 Hz is strongest
    # (the game also plays XA music, CD audio and chords, so zero crossings
    # alone would mix them), then the frequency of its strongest component
    # near the beep, found on a 0.5 Hz grid.
    win = RATE // 10
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / win) for i in range(win)]

    def power(start, hz):
        k = 2 * math.cos(2 * math.pi * hz / RATE)
        s1 = s2 = 0.0
        for x, h in zip(left[start:start + win], hann):
            s1, s2 = x * h + k * s1 - s2, s1
        return s1 * s1 + s2 * s2 - k * s1 * s2

    best = None
    for start in range(0, len(left) - win, win // 2):
        if max(abs(v) for v in left[start:start + win]) < 1000:
            continue
        p = power(start, BEEP_HZ)
        if best is None or p > best[0]:
            best = (p, start)
    if best is None or best[0] < (win * 500 / 4) ** 2:
        fail("no loud tone near %.0f Hz anywhere in %d frames" % (BEEP_HZ, len(left)))
    start = best[1]
    hz = max((BEEP_HZ * 0.95 + 0.5 * i for i in range(int(BEEP_HZ * 0.2))),
             key=lambda f: power(start, f))
    # The resampler's control loop moves the pitch by 0.5 % at most. SDL's
    # disk driver sleeps a whole buffer after each write, so its clock runs
    # behind by the wake-up latency (~1 % on a quiet machine, more on a busy
    # one); on the pull path the buffer then drops what the control loop
    # cannot take up, and the recorded tone is sharp by the rest (884.5 Hz
    # quiet, 889-895 Hz busy). A wrong rate anywhere would be 8.8 % off
    # (48,000 for 44,100) or more.
    tolerance = 0.01 if mode == "push" else 0.03
    if abs(hz - BEEP_HZ) > BEEP_HZ * tolerance:
        fail("the strongest tone near the beep is %.1f Hz at frame %d, not %.0f Hz" %
             (hz, start, BEEP_HZ))
    # The longest silence inside the beep, for the record.
    lo = start
    while lo > 0 and max(abs(v) for v in left[max(0, lo - win):lo]) >= 1000:
        lo -= win
    hi = start + win
    while hi < len(left) and max(abs(v) for v in left[hi:hi + win]) >= 1000:
        hi += win
    quiet = longest = 0
    for v in left[lo + win:hi - win]:
        quiet = quiet + 1 if abs(v) < 64 else 0
        longest = max(longest, quiet)
    print("check_game_sound: %s path: beep at %.1f Hz over %.2f s, longest silence inside "
          "%d frames, %d device gaps cut" % (mode, hz, (hi - lo) / RATE, longest, gaps))
    os.remove(raw)


if __name__ == "__main__":
    main()
