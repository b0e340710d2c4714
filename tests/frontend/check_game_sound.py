#!/usr/bin/env python3
"""The sample game's sound reaches the host: the gamepad window check plays
the game (a crate is collected on the way, which sounds the 880 Hz pick-up
beep on voice 0) with SDL's disk audio driver writing what the program sends
to the audio device; the file must hold the beep at its pitch, with no gap
inside it.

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
    with open(raw, "rb") as f:
        data = f.read()
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    if len(left) < RATE:
        fail("less than a second of sound was written (%d frames)" % len(left))

    # The beep: the 50 ms window whose rising zero crossings are the most
    # regular among the loud ones.
    win = RATE // 20
    best = None
    for start in range(0, len(left) - win, win // 2):
        part = left[start:start + win]
        if max(abs(v) for v in part) < 1000:
            continue
        crossings = [i + (-part[i - 1]) / (part[i] - part[i - 1])
                     for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
        if len(crossings) < 10:
            continue
        periods = [b - a for a, b in zip(crossings, crossings[1:])]
        mean = sum(periods) / len(periods)
        spread = max(periods) - min(periods)
        if best is None or spread < best[0]:
            best = (spread, start, mean)
    if best is None:
        fail("no loud tone anywhere in %d frames" % len(left))
    spread, start, period = best
    hz = RATE / period
    # The resampler's control loop moves the pitch by 0.5 % at most.
    if abs(hz - BEEP_HZ) > BEEP_HZ * 0.01:
        fail("the most regular tone is %.1f Hz at frame %d, not %.0f Hz" % (hz, start, BEEP_HZ))

    # No gap inside the beep: from the window found, outwards while loud,
    # no run of silence longer than half a period.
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
    if longest > period / 2:
        fail("a gap of %d frames inside the beep" % longest)
    print("check_game_sound: %s path: beep at %.1f Hz over %.2f s" % (mode, hz, (hi - lo) / RATE))
    os.remove(raw)


if __name__ == "__main__":
    main()
