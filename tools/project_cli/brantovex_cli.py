#!/usr/bin/env python3
"""The game project's command-line tool, placed in a project as
brantovex/brantovex_cli.py:

  generate --project-root R --config game.toml --disc D [--bios B]
           --gen-marker NAME [--json-progress]
  ensure-toolchain --project-root R
  rebuild --project-root R --config game.toml --build-dir B --target T
          --exe-basename E [--disc D] [--no-pgo] [--force-pgo] [--pgo-video]
          [--prune-after WHAT]

Progress goes out as compact JSON events, one per line ("phase", "log",
"error", "result"). Exit codes: 0 success, 3 the disc is not the one the game
configuration describes, 1 any other failure."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import discread  # noqa: E402


class ToolError(Exception):
    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def emit(event, **members):
    members = {"event": event, **members}
    print(json.dumps(members, separators=(",", ":"), ensure_ascii=False), flush=True)


def phase(name, pct, message=""):
    emit("phase", phase=name, pct=pct, message=message)


def beside_tool(*parts):
    """A path in the build tree the tool was placed in (brantovex/ sits at its root)."""
    return os.path.join(os.path.dirname(HERE), *parts)


def find_program(env_name, *candidates, name=None):
    value = os.environ.get(env_name, "")
    if value and os.path.isfile(value):
        return value
    for c in candidates:
        if os.path.isfile(c) and os.access(c, os.X_OK):
            return c
    found = shutil.which(name) if name else None
    if found:
        return found
    raise ToolError("%s not found (set %s)" % (name or candidates[0], env_name))


def load_config(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise ToolError("cannot read %s: %s" % (path, e))


def check_disc(disc, game):
    """The boot file's name, after checking the disc is the configured game's."""
    boot = disc.boot_path()
    serial = discread.boot_serial(boot)
    wanted = [s.upper() for s in game.get("disc_serials", [])]
    if wanted:
        if serial not in wanted:
            raise ToolError("disc serial %s is not one of %s" % (serial or "(none)", ", ".join(wanted)), 3)
        return boot
    exe_name = os.path.basename(str(game.get("exe", ""))).upper()
    boot_name = boot.replace("\\", "/").split("/")[-1].split(";")[0].upper()
    if exe_name and boot_name != exe_name:
        raise ToolError("the disc boots %s, not %s" % (serial or boot_name, exe_name), 3)
    volume = str(game.get("id", ""))
    if volume and disc.volume_id and disc.volume_id.upper() != volume.upper():
        raise ToolError("the disc's volume is %s, not %s" % (disc.volume_id, volume), 3)
    return boot


def active_toolchain_bin():
    root = os.environ.get("ZELTRIN_TOOLCHAIN_DIR", "")
    bin_dir = os.path.join(root, "bin") if root else ""
    return bin_dir if bin_dir and os.path.isdir(bin_dir) else ""


def copy_bundled_backend(project_root):
    source = os.environ.get("BRANTOVEX_OPENBIOS_GENERATED") or beside_tool("generated", "openbios")
    target = os.path.join(project_root, "generated", "openbios")
    if not os.path.isfile(os.path.join(source, "openbios_dispatch.c")):
        raise ToolError("bundled BIOS backend sources not found in %s" % source)
    if os.path.abspath(source) == os.path.abspath(target):
        return
    shutil.copytree(source, target, dirs_exist_ok=True)


def cmd_generate(a):
    root = os.path.abspath(a.project_root)
    config = load_config(a.config)
    game, rec = config.get("game", {}), config.get("recompiler", {})
    phase("disc", 0.05, "Reading the disc…")
    try:
        disc = discread.Disc(a.disc)
    except (OSError, discread.DiscError) as e:
        raise ToolError("cannot read the disc: %s" % e)
    try:
        boot = check_disc(disc, game)
        exe_bytes = disc.read_file(disc.find(boot))
    except discread.DiscError as e:
        raise ToolError("cannot read the disc: %s" % e)
    finally:
        disc.close()
    emit("log", message="Boot executable %s (%d bytes)" % (boot, len(exe_bytes)))

    translate = find_program("BRANTOVEX_TRANSLATE", beside_tool("bin", "bx-translate"),
                             name="bx-translate")
    out_dir = os.path.join(root, rec.get("out_dir", "generated/game"))
    stem = rec.get("out_stem", "game")
    # The boot executable goes where game.toml names it, inside the project.
    exe_path = os.path.normpath(os.path.join(root, str(game.get("exe", "game.exe"))))
    if os.path.commonpath([root, exe_path]) != root:
        raise ToolError("the game executable path leaves the project: %s" % game.get("exe"))
    os.makedirs(os.path.dirname(exe_path), exist_ok=True)
    tmp = exe_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(exe_bytes)
    os.replace(tmp, exe_path)
    args = [translate, "--exe", exe_path, "--out", out_dir, "--stem", stem,
            "--parts", str(int(rec.get("parts", 4))), "--config", os.path.abspath(a.config)]
    if rec.get("seeds"):
        args += ["--seeds", os.path.join(root, rec["seeds"])]
    if rec.get("discovery"):
        args += ["--discovery", rec["discovery"]]
    phase("translate", 0.30, "Translating the game…")
    run = subprocess.run(args, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in run.stdout.splitlines():
        emit("log", message=line)
    if run.returncode != 0:
        raise ToolError("bx-translate failed (exit %d)" % run.returncode)
    if not os.path.isfile(os.path.join(out_dir, a.gen_marker)):
        raise ToolError("the translation wrote no %s" % a.gen_marker)

    phase("bios", 0.80, "Preparing the BIOS backend…")
    if a.bios:
        # Translating a player's BIOS needs the user-BIOS module mode of the
        # translator; until it exists the bundled backend is used.
        emit("log", message="BIOS image translation is not available; using the bundled open BIOS")
    copy_bundled_backend(root)
    emit("result", toolchain_bin=active_toolchain_bin())
    phase("done", 1.0, "Generated sources are ready.")
    return 0


def find_pack(project_root):
    candidates = []
    if os.environ.get("ZELTRIN_TOOLCHAIN_DIR"):
        candidates.append(os.environ["ZELTRIN_TOOLCHAIN_DIR"])
    pointer = os.path.join(project_root, "toolchain", ".brantovex-bin")
    if os.path.isfile(pointer):
        with open(pointer, encoding="utf-8", errors="replace") as f:
            candidates.append(os.path.dirname(f.readline().strip()))
    candidates += [os.path.join(project_root, "toolchain"), beside_tool("toolchain")]
    for c in candidates:
        if c and os.path.isfile(os.path.join(c, "bin", "cmake")):
            return c
    return ""


def cmd_ensure_toolchain(a):
    pack = find_pack(os.path.abspath(a.project_root))
    if not pack:
        raise ToolError("no portable toolchain found")
    cmake = os.path.join(pack, "bin", "cmake")
    if subprocess.run([cmake, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise ToolError("%s --version failed" % cmake)
    emit("result", toolchain_bin=os.path.join(os.path.abspath(pack), "bin"))
    return 0


# Frames of the profile training run: the intro movie and the title after
# it, at the guest's 60 frames a second.
TRAIN_FRAMES = 1800


def run_cmake(cmake, args, what):
    run = subprocess.run([cmake, *args])
    if run.returncode != 0:
        raise ToolError("cmake %s failed (exit %d)" % (what, run.returncode))


def build_target(cmake, a):
    run_cmake(cmake, ["--build", a.build_dir, "--target", a.target], "--build")


def configure_profile(cmake, a, mode, profile_dir):
    run_cmake(cmake, ["-DBRANTOVEX_PGO=" + mode, "-DBRANTOVEX_PGO_DIR=" + profile_dir, a.build_dir],
              "configure (BRANTOVEX_PGO=%s)" % mode)


def profile_files(profile_dir):
    found = []
    for folder, _, names in os.walk(profile_dir):
        found += [os.path.join(folder, n) for n in names if n.endswith(".gcda")]
    return found


def train(a, profile_dir):
    """Runs the instrumented program headless on the disc; its exit writes
    the profile data."""
    exe = os.path.join(a.build_dir, "bin", a.exe_basename)
    if not os.path.isfile(exe):
        raise ToolError("the instrumented program is missing: %s" % exe)
    env = dict(os.environ, BRANTOVEX_TEST_STOP_FRAMES=str(TRAIN_FRAMES))
    args = [exe, "--headless", "--no-launcher", "--game", os.path.abspath(a.config),
            "--disc", os.path.abspath(a.disc)]
    run = subprocess.run(args, cwd=os.path.abspath(a.project_root), env=env)
    if run.returncode != 0:
        raise ToolError("the training run failed (exit %d)" % run.returncode)
    if not profile_files(profile_dir):
        raise ToolError("the training run wrote no profile data in %s" % profile_dir)


def cmd_rebuild(a):
    pack = find_pack(os.path.abspath(a.project_root))
    cmake = find_program("CMAKE", os.path.join(pack, "bin", "cmake") if pack else "", name="cmake")
    if a.force_pgo:
        if not a.disc or not os.path.isfile(a.disc):
            raise ToolError("profile training needs the disc to play (--disc)")
        # Data of an older build would not match the instrumented objects.
        profile_dir = os.path.join(os.path.abspath(a.build_dir), "pgo")
        shutil.rmtree(profile_dir, ignore_errors=True)
        os.makedirs(profile_dir)
        phase("instrument", 0.10, "Building an instrumented %s…" % a.target)
        configure_profile(cmake, a, "generate", profile_dir)
        build_target(cmake, a)
        phase("train", 0.40, "Training on the disc's intro movie…")
        train(a, profile_dir)
        emit("log", message="Profile data: %d files" % len(profile_files(profile_dir)))
        phase("build", 0.70, "Building %s with the profile…" % a.target)
        configure_profile(cmake, a, "use", profile_dir)
    else:
        phase("build", 0.10, "Building %s…" % a.target)
    build_target(cmake, a)
    name_file = os.path.join(a.build_dir, "brantovex_exe_name-%s.txt" % a.target)
    tmp = name_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(a.exe_basename + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, name_file)
    phase("done", 1.0, "Build complete.")
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(prog="brantovex_cli.py")
    sub = p.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios", default="")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--json-progress", action="store_true")
    e = sub.add_parser("ensure-toolchain")
    e.add_argument("--project-root", required=True)
    r = sub.add_parser("rebuild")
    for name in ("--project-root", "--config", "--build-dir", "--target", "--exe-basename"):
        r.add_argument(name, required=True)
    r.add_argument("--disc", default="")
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--prune-after", default="")
    a = p.parse_args(argv)
    handlers = {"generate": cmd_generate, "ensure-toolchain": cmd_ensure_toolchain, "rebuild": cmd_rebuild}
    try:
        return handlers[a.command](a)
    except ToolError as err:
        emit("error", message=str(err))
        return err.code


if __name__ == "__main__":
    sys.exit(main())
