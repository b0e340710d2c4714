#!/usr/bin/env python3
"""The program with its launcher, under a virtual display: a run whose
launcher script quits saves settings.toml beside the program and exits 0
without starting the game, also after the renderer was changed in Settings
(settings.toml then names the new one); with the launcher switched off
(PSX_NO_LAUNCHER, --no-launcher) the game plays and settings.toml stays as
it was; PLAY boots the disc the launcher shows and remembers it in disc.cfg.

Usage: check_launcher_handoff.py PROGRAM GAME_TOML OUT_DIR
The program is linked into OUT_DIR/bin so the files it keeps beside itself
land there, not beside the build's own program, and runs with a copy of
GAME_TOML in OUT_DIR, which the launcher's quit may write to."""
import os
import shutil
import subprocess
import sys

from program_folder import make_program_folder


def fail(message, run=None):
    if run is not None:
        message += "\n--- stdout\n" + run.stdout[-4000:] + "\n--- stderr\n" + run.stderr[-4000:]
    print("FAIL: " + message)
    sys.exit(1)


def main():
    program, game_toml, out = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(out, ignore_errors=True)
    bin_dir = os.path.join(out, "bin")
    os.makedirs(os.path.join(out, "cards"))
    exe = make_program_folder(program, bin_dir)
    # The launcher's quit writes the controller settings into the game.toml it
    # ran with: a copy of the build's, which later tests translate and play by.
    # Beside the build tree's game.toml its paths stay relative to the same root.
    shutil.copy2(game_toml, os.path.join(out, "game.toml"))
    game_toml = os.path.join(out, "game.toml")
    settings = os.path.join(bin_dir, "settings.toml")
    shot = os.path.join(out, "launcher.png")

    def run(extra_env, args=(), frames="90"):
        env = dict(os.environ)
        env.pop("PSX_NO_LAUNCHER", None)
        env.pop("PSX_HEADLESS", None)
        env["SDL_AUDIODRIVER"] = "dummy"
        env["BRANTOVEX_TEST_STOP_FRAMES"] = frames
        env.update(extra_env)
        return subprocess.run([exe, "--game", game_toml, "--memcard-dir",
                               os.path.join(out, "cards"), *args],
                              cwd=out, env=env, capture_output=True, text=True, timeout=150)

    # The launcher opens first; its script takes a picture and quits.
    r = run({"ZIR_SCRIPT": "wait:5;shot:" + shot + ";quit"})
    if r.returncode != 0:
        fail("a quit from the launcher exited %d" % r.returncode, r)
    if "brantovex: launcher closed; exiting.\n" not in r.stdout:
        fail("no closing line after the launcher quit", r)
    if "tty: " in r.stderr:
        fail("the game started after the launcher quit", r)
    if not os.path.isfile(settings):
        fail("the quit did not save settings.toml beside the program", r)
    if not os.path.isfile(shot) or os.path.getsize(shot) < 1000:
        fail("the launcher's picture was not taken", r)
    with open(settings, "rb") as f:
        saved = f.read()
    if b"[video]" not in saved or b"renderer" not in saved:
        fail("settings.toml holds no video settings:\n" + saved.decode(errors="replace"))

    # Without the launcher the game plays and the settings stay untouched.
    for name, env, args in (("PSX_NO_LAUNCHER", {"PSX_NO_LAUNCHER": ""}, ()),
                            ("--no-launcher", {}, ("--no-launcher",))):
        r = run(env, args)
        if r.returncode != 0:
            fail("%s: the game exited %d" % (name, r.returncode), r)
        if "tty: openbios: kernel ready" not in r.stderr:
            fail("%s: the game did not start" % name, r)
        if "launcher closed" in r.stdout:
            fail("%s: the launcher ran" % name, r)
        with open(settings, "rb") as f:
            if f.read() != saved:
                fail("%s: settings.toml changed" % name)
    # Settings (left of the Mods button), the renderer changed with two
    # clicks, then quit: the new renderer is saved and the game does not start.
    r = run({"ZIR_SCRIPT": "wait:3;click:904,47;wait:5;click:420,232;wait:5;click:400,282;"
                           "wait:5;quit"})
    if r.returncode != 0 or "brantovex: launcher closed; exiting.\n" not in r.stdout:
        fail("the settings run did not quit cleanly", r)
    if "tty: " in r.stderr:
        fail("the game started after the settings run", r)
    with open(settings, "rb") as f:
        changed = f.read()
    if b'renderer          = "software"' not in changed:
        fail("the renderer chosen in Settings was not saved:\n" + changed.decode(errors="replace"))

    # PLAY boots the disc the launcher shows and remembers it in disc.cfg.
    disc_cfg = os.path.join(bin_dir, "disc.cfg")
    r = run({"ZIR_SCRIPT": "wait:5;click:970,818;wait:30;quit"})
    if r.returncode != 0:
        fail("PLAY: the game exited %d" % r.returncode, r)
    if "tty: openbios: kernel ready" not in r.stderr or "launcher closed" in r.stdout:
        fail("PLAY did not start the game", r)
    if not os.path.isfile(disc_cfg):
        fail("PLAY did not remember the disc", r)
    with open(disc_cfg) as f:
        if not f.read().strip().endswith("sample.cue"):
            fail("disc.cfg does not name the sample disc")
    print("launcher hand-off: quit saves and exits, the switches skip the launcher, "
          "Settings saves a new renderer, PLAY boots the disc")


if __name__ == "__main__":
    main()
