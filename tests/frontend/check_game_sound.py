#!/usr/bin/env python3
"""The sample game's sound reaches the host: the gamepad window check plays
the game (a crate is collected on the way, which sounds the 880 Hz pick-up
beep on voice 0) with SDL's disk audio driver writing what the program sends
to the audio device; the file must hold the beep at its pitch. A machine too
busy to keep the game at full speed starves the device, so gaps are only
reported here; the gap rule is tested where the buffer's underrun count is
known (tests/host/guest_sound_test.cpp).

Usage: check_game_sound.py <gamepad_window_check> <work dir> <game.toml> pull|push
Exit codes: 0 pass, 77 skipped (no display), others fail."""
import array
import os
import subprocess
import sys

BEEP_HZ = 880.0
RATE = 44100  # both paths hand SDL 44,100 Hz stereo 16-bit frames


def fail(text):
    print("check_game_sound: " + text, file=sys.stderr)
    sys.exit(1)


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
    left = samples[0::2]
    if len(left) < RATE:
        fail("less than a second of sound was written (%d frames)" % len(left))

    # The beep: among the loud 50 ms windows whose tone lies near the beep's
    # (the game also plays music and chords), the one whose rising zero
    # crossings are the most regular, its period the median (a starved
    # device's gap spoils one interval, not the median).
    win = RATE // 20
    best = None
    for start in range(0, len(left) - win, win // 4):
        part = left[start:start + win]
        if max(abs(v) for v in part) < 1000:
            continue
        crossings = [i + (-part[i - 1]) / (part[i] - part[i - 1])
                     for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
        if len(crossings) < 10:
            continue
        periods = sorted(b - a for a, b in zip(crossings, crossings[1:]))
        median = periods[len(periods) // 2]
        quarter = periods[len(periods) * 3 // 4] - periods[len(periods) // 4]
        if abs(RATE / median - BEEP_HZ) > BEEP_HZ * 0.05:
            continue
        if best is None or quarter < best[0]:
            best = (quarter, start, median)
    if best is None:
        fail("no loud tone near %.0f Hz anywhere in %d frames" % (BEEP_HZ, len(left)))
    quarter, start, period = best
    hz = RATE / period
    # The resampler's control loop moves the pitch by 0.5 % at most.
    if abs(hz - BEEP_HZ) > BEEP_HZ * 0.01:
        fail("the most regular tone is %.1f Hz at frame %d, not %.0f Hz" % (hz, start, BEEP_HZ))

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
          "%d frames" % (mode, hz, (hi - lo) / RATE, longest))
    os.remove(raw)


if __name__ == "__main__":
    main()
