#!/usr/bin/env python3
"""Our project command-line tool against the build: its disc reader against
isoinfo on the sample disc, generate from the sample disc into a scratch
project (the same C as the build's), a disc of another game refused with
exit 3, the disc-set script, rebuild with a fake cmake, the profile-guided
rebuild of a small project with gcc, ensure-toolchain.

  check_project_cli.py BUILD_DIR SOURCE_DIR"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import tomllib
import unittest

BUILD = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.abspath(sys.argv.pop(1))
CLI_DIR = os.path.join(BUILD, "brantovex")
CLI = os.path.join(CLI_DIR, "brantovex_cli.py")
DISC_SET = os.path.join(CLI_DIR, "tools", "new_project_layout", "update_disc_set.py")
sys.path.insert(0, CLI_DIR)
import discread  # noqa: E402
import brantovex_cli  # noqa: E402


def events(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


def run_cli(*args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([sys.executable, CLI, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=full_env)


def make_project(root):
    shutil.copy(os.path.join(BUILD, "game.toml"), os.path.join(root, "game.toml"))
    os.makedirs(os.path.join(root, "guest"))
    shutil.copy(os.path.join(BUILD, "guest", "sample.seeds"), os.path.join(root, "guest"))


def write_disc(folder, files, out_stem):
    """A disc made by our writer from `files` (name -> bytes)."""
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    cue = out_stem + ".cue"
    subprocess.run([os.path.join(BUILD, "bin", "bx-discwriter"), "--folder", folder,
                    "--out", out_stem + ".bin", "--cue", cue, "--volume", "OTHER"], check=True,
                   stdout=subprocess.DEVNULL)
    return cue


class Reader(unittest.TestCase):
    def test_matches_isoinfo_on_the_sample_disc(self):
        disc = discread.Disc(os.path.join(BUILD, "discs", "sample.cue"))
        with tempfile.TemporaryDirectory() as tmp:
            iso = os.path.join(tmp, "sample.iso")
            count = disc.size // discread.RAW
            with open(iso, "wb") as f:
                for lba in range(count):
                    f.write(disc.sector(lba))
            listing = subprocess.run(["isoinfo", "-f", "-i", iso], stdout=subprocess.PIPE,
                                     text=True, check=True).stdout.split()
            ours = [p for p, _ in disc.walk()]
            self.assertEqual(sorted(ours), sorted(listing))
            for path in ("/SYSTEM.CNF;1", "/SAMPLE.EXE;1", "/LEVEL2.BIN;1"):
                want = subprocess.run(["isoinfo", "-i", iso, "-x", path], stdout=subprocess.PIPE,
                                      check=True).stdout
                self.assertEqual(disc.read_file(disc.find(path)), want, path)
        self.assertEqual(disc.boot_path(), "SAMPLE.EXE;1")
        self.assertEqual(disc.volume_id, "BXSAMPLE")
        with self.assertRaises(discread.DiscError):
            disc.sector(disc.size // discread.RAW)
        disc.close()

    def test_boot_serial_shapes(self):
        for boot, serial in (("SLUS_012.34;1", "SLUS-01234"), ("BIN\\SCES_000.01", "SCES-00001"),
                             ("SAMPLE.EXE;1", ""), ("AB12_345.67", "")):
            self.assertEqual(discread.boot_serial(boot), serial, boot)


class Generate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "proj")
        os.makedirs(self.root)
        make_project(self.root)
        self.env = {"BRANTOVEX_TRANSLATE": os.path.join(BUILD, "bin", "bx-translate")}

    def tearDown(self):
        self.tmp.cleanup()

    def generate(self, disc):
        return run_cli("generate", "--project-root", self.root, "--config",
                       os.path.join(self.root, "game.toml"), "--disc", disc, "--gen-marker",
                       "sample_dispatch.c", "--json-progress", env=self.env)

    def test_sample_disc_gives_the_builds_sources(self):
        r = self.generate(os.path.join(BUILD, "discs", "sample.cue"))
        self.assertEqual(r.returncode, 0, r.stdout)
        got_dir = os.path.join(self.root, "generated", "sample")
        want_dir = os.path.join(BUILD, "generated", "sample")
        want = sorted(n for n in os.listdir(want_dir) if n.endswith((".c", ".h")))
        self.assertEqual(sorted(os.listdir(got_dir)), want)
        for name in want:
            with open(os.path.join(got_dir, name), "rb") as a, open(os.path.join(want_dir, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "generated", "openbios",
                                                    "openbios_dispatch.c")))
        evs = events(r.stdout)
        self.assertIn("result", [e["event"] for e in evs])
        phases = [e for e in evs if e["event"] == "phase"]
        self.assertEqual(phases[-1]["pct"], 1.0)
        # Compact form: the host finds members by '"key":"'.
        self.assertTrue(all('"event":"' in line for line in r.stdout.splitlines() if line.startswith("{")))

    def test_another_games_disc_exits_3(self):
        with open(os.path.join(BUILD, "guest", "sample.exe"), "rb") as f:
            exe = f.read()
        cue = write_disc(os.path.join(self.tmp.name, "other"),
                         {"SYSTEM.CNF": b"BOOT = cdrom:\\SLUS_012.34;1\r\n", "SLUS_012.34": exe},
                         os.path.join(self.tmp.name, "other"))
        r = self.generate(cue)
        self.assertEqual(r.returncode, 3, r.stdout)
        last = events(r.stdout)[-1]
        self.assertEqual(last["event"], "error")
        self.assertIn("SLUS-01234", last["message"])
        self.assertFalse(os.path.exists(os.path.join(self.root, "generated", "sample")))
        # The same disc passes where the configuration lists its serial.
        disc = discread.Disc(cue)
        self.assertEqual(brantovex_cli.check_disc(disc, {"disc_serials": ["slus-01234"]}),
                         "SLUS_012.34;1")
        with self.assertRaises(brantovex_cli.ToolError) as e:
            brantovex_cli.check_disc(disc, {"disc_serials": ["SLUS-09999"]})
        self.assertEqual(e.exception.code, 3)
        disc.close()

    def test_unreadable_disc_exits_1(self):
        junk = os.path.join(self.tmp.name, "junk.bin")
        with open(junk, "wb") as f:
            f.write(b"\0" * 4096)
        r = self.generate(junk)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(events(r.stdout)[-1]["event"], "error")


class DiscSet(unittest.TestCase):
    def test_rewrites_the_game_discs_list(self):
        with tempfile.TemporaryDirectory() as tmp:
            toml = os.path.join(tmp, "game.toml")
            with open(toml, "w") as f:
                f.write('[game]\nname = "X"\ndiscs = [\n  "old1.cue", # first\n  "old2.cue",\n]\n\n'
                        '[recompiler]\ndiscs = "keep"\n')
            for n in ("a.cue", "b.cue"):
                open(os.path.join(tmp, n), "w").close()
            outside = tempfile.NamedTemporaryFile(suffix=".cue", delete=False)
            outside.close()
            r = subprocess.run([sys.executable, DISC_SET, "--game-toml", toml, os.path.join(tmp, "a.cue"),
                                os.path.join(tmp, "b.cue"), outside.name])
            self.assertEqual(r.returncode, 0)
            with open(toml, "rb") as f:
                data = tomllib.load(f)
            self.assertEqual(data["game"]["discs"], ["a.cue", "b.cue", outside.name])
            self.assertEqual(data["game"]["name"], "X")
            self.assertEqual(data["recompiler"]["discs"], "keep")
            os.unlink(outside.name)
            r = subprocess.run([sys.executable, DISC_SET, "--game-toml", toml, os.path.join(tmp, "none.cue")],
                               stderr=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 1)


class RebuildAndToolchain(unittest.TestCase):
    def test_rebuild_runs_cmake_and_publishes_the_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "args.txt")
            cmake = os.path.join(tmp, "cmake")
            with open(cmake, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\nexit ${FAKE_EXIT:-0}\n' % log)
            os.chmod(cmake, 0o755)
            args = ["rebuild", "--project-root", tmp, "--config", "game.toml", "--build-dir", tmp,
                    "--target", "brantovex", "--exe-basename", "brantovex"]
            r = run_cli(*args, "--no-pgo", env={"CMAKE": cmake})
            self.assertEqual(r.returncode, 0, r.stdout)
            with open(log) as f:
                self.assertEqual(f.read().split("\n")[:4], ["--build", tmp, "--target", "brantovex"])
            with open(os.path.join(tmp, "brantovex_exe_name-brantovex.txt")) as f:
                self.assertEqual(f.read(), "brantovex\n")
            # Training needs a disc that is there; nothing is built without one.
            os.remove(log)
            r = run_cli(*args, "--disc", os.path.join(tmp, "x.cue"), "--force-pgo", "--pgo-video",
                        env={"CMAKE": cmake})
            self.assertEqual(r.returncode, 1)
            self.assertEqual(events(r.stdout)[-1]["message"],
                             "profile training needs the disc to play (--disc)")
            self.assertFalse(os.path.exists(log))
            r = run_cli(*args, "--no-pgo", env={"CMAKE": cmake, "FAKE_EXIT": "2"})
            self.assertEqual(r.returncode, 1)
            self.assertEqual(events(r.stdout)[-1]["message"], "cmake --build failed (exit 2)")

    def test_profile_guided_rebuild_trains_and_builds_with_the_profile(self):
        cmake = shutil.which("cmake")
        fixture = os.path.join(SOURCE, "tests", "tools", "fixtures", "pgo_project")
        with tempfile.TemporaryDirectory() as tmp:
            build = os.path.join(tmp, "build")
            subprocess.run([cmake, "-S", fixture, "-B", build, "-DBRANTOVEX_SOURCE_DIR=" + SOURCE],
                           check=True, stdout=subprocess.DEVNULL)
            disc = os.path.join(tmp, "game.cue")
            with open(disc, "w") as f:
                f.write("FILE \"game.bin\" BINARY\n")
            with open(os.path.join(tmp, "game.toml"), "w") as f:
                f.write("[game]\n")
            stale = os.path.join(build, "pgo", "stale.gcda")
            os.makedirs(os.path.dirname(stale))
            open(stale, "w").close()
            r = run_cli("rebuild", "--project-root", tmp, "--config", os.path.join(tmp, "game.toml"),
                        "--build-dir", build, "--target", "game", "--exe-basename", "game",
                        "--disc", disc, "--force-pgo", "--pgo-video", env={"CMAKE": cmake})
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertEqual([e["phase"] for e in events(r.stdout) if e["event"] == "phase"],
                             ["instrument", "train", "build", "done"])
            self.assertIn("game: trained", r.stdout)
            # The training run wrote the profile, the old data went first.
            profile = [n for n in os.listdir(os.path.join(build, "pgo")) if n.endswith(".gcda")]
            self.assertEqual(len(profile), 1, profile)
            self.assertNotEqual(profile[0], "stale.gcda")
            with open(os.path.join(build, "CMakeCache.txt")) as f:
                self.assertIn("BRANTOVEX_PGO:STRING=use\n", f.read())
            with open(os.path.join(build, "compile_commands.json")) as f:
                command = json.load(f)[0]["command"]
            self.assertIn("-fprofile-use", command)
            self.assertIn("-fprofile-dir=" + os.path.join(build, "pgo"), command)
            # The optimised build found its data: without it gcc says so.
            self.assertNotIn("missing-profile", r.stdout)
            os.remove(os.path.join(build, "pgo", profile[0]))
            os.remove(os.path.join(build, "CMakeFiles", "game.dir", "game.c.o"))
            again = subprocess.run([cmake, "--build", build, "--target", "game"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertIn("missing-profile", again.stdout)
            with open(os.path.join(build, "brantovex_exe_name-game.txt")) as f:
                self.assertEqual(f.read(), "game\n")

    def test_ensure_toolchain_finds_the_system_pack(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run_cli("ensure-toolchain", "--project-root", tmp)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertEqual(events(r.stdout)[-1]["toolchain_bin"],
                             os.path.join(BUILD, "toolchain", "bin"))
            r = run_cli("ensure-toolchain", "--project-root", tmp,
                        env={"ZELTRIN_TOOLCHAIN_DIR": os.path.join(tmp, "none")})
            self.assertEqual(r.returncode, 0)  # passed over: the system pack still answers


if __name__ == "__main__":
    unittest.main()
