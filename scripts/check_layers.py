#!/usr/bin/env python3
"""Fails when a project include climbs a layer.

Layers, bottom up:
  0 platform, diagnostics/ (the recorders: rings and traces take values as
    arguments and read nothing of the program)
  1 runtime/core (memory, clock, interrupts, root counters, icache, traps, GTE),
    generated/ (the runtime header every translated routine includes)
  2 the machine layer, runtime/core/machine
  3 runtime/devices, runtime/gpu, runtime/dispatch, runtime/disc, config
  4 host, render/gl, render/widescreen, state, mods, overlays, netplay
  5 launcher
  6 reports/, the reports and the debug server
  7 program/, the program's entry, which hands start-up the layers above it
A file may include headers of its own layer and below. tools/, tests/,
bench/ and guest/ stand outside the layers and are not checked.

Within layer 4 the folders stand in one order too, bottom up:
  netplay   the session and its "is a session running" queries, which every
            other folder asks and which asks none of them (it reaches the
            rest through the callbacks it declares)
  render    the renderers (render/gl, render/widescreen): they draw what the
            GPU hands them and take mod texture banks through declarations
            of their own that the mod runtime defines
  mods      the mod runtime and its plugins, which hook the render pass and
            widescreen and choose the frontend's options through setters
            they declare (mods/mod_frontend_setters.h)
  overlays  loaded code overlays, which publish widescreen sites and read
            mod archives
  state     save states, rewind and the self-check, which capture and put
            back everything below; what they ask of the frontend comes
            through the record it fills (state/savestate_notices.h)
  host      the frontend, settings, input and start-up, which bring up and
            install everything else
A file of one of these folders may include its own folder's headers and those
of the folders below it; an include the other way fails the check.

Every entry of scripts/layer_exceptions.txt allows one include that climbs
("file -> header  # why"); an entry without a reason, or one that no longer
matches a climbing include, fails the check too.

TOML is read one way: product code (the layers and tools/) that calls the
parser anywhere but config/toml_text.cpp fails the check, since that file
screens the text the parser would misread.

Usage: check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

LAYER_NAMES = ["platform / recorders", "runtime/core", "machine layer",
               "devices, GPU, dispatch, disc, config", "host, renderers, subsystems",
               "launcher", "reports, debug server", "program entry"]
CHECKED = ("platform/", "diagnostics/", "runtime/", "generated/", "config/", "host/", "render/",
           "state/", "mods/", "overlays/", "netplay/", "launcher/", "reports/", "program/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer of a source-root relative path, or None when unchecked."""
    top = path.split("/", 1)[0]
    if top in ("platform", "diagnostics"):
        return 0
    if path.startswith("runtime/core/machine/"):
        return 2
    if path.startswith("runtime/core/") or top == "generated":
        return 1
    if path.startswith(("runtime/devices/", "runtime/gpu/", "runtime/dispatch/", "runtime/disc/")) \
            or top == "config":
        return 3
    if top in ("host", "render", "state", "mods", "overlays", "netplay"):
        return 4
    if top == "launcher":
        return 5
    if top == "reports":
        return 6
    if top == "program":
        return 7
    return None


# The layer-4 folders, bottom up (see the docstring for why this order).
LAYER4_ORDER = ("netplay", "render", "mods", "overlays", "state", "host")


def layer4_rank(path):
    """The place of a path's folder in LAYER4_ORDER, or None outside layer 4."""
    top = path.split("/", 1)[0]
    return LAYER4_ORDER.index(top) if top in LAYER4_ORDER else None


def layer4_climbing_includes(includes):
    """(file, line number, header) for every include of project_includes that
    climbs within layer 4."""
    found = []
    for rel, number, header in includes:
        own, theirs = layer4_rank(rel), layer4_rank(header)
        if own is not None and theirs is not None and theirs > own:
            found.append((rel, number, header))
    return found


def layer4_problem(rel, number, header):
    own = rel.split("/", 1)[0]
    theirs = header.split("/", 1)[0]
    return (f"{rel}:{number}: includes {header}, but {own}/ sits below {theirs}/ in layer 4 "
            f"(bottom up: {', '.join(LAYER4_ORDER)}); declare what {own}/ needs in {own}/ "
            f"and let {theirs}/ define or install it")


def read_exceptions(root):
    """{(file, header): reason} and a list of malformed lines."""
    allowed, bad = {}, []
    path = os.path.join(root, "scripts", "layer_exceptions.txt")
    if not os.path.exists(path):
        return allowed, bad
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            m = re.match(r"^(\S+)\s*->\s*(\S+)\s*#\s*(\S.*)$", text)
            if not m:
                bad.append(f"scripts/layer_exceptions.txt:{number}: wants 'file -> header  # why'")
                continue
            allowed[(m.group(1), m.group(2))] = m.group(3)
    return allowed, bad


def climbing_includes(includes):
    """(file, line number, header, file layer, header layer) for every include
    of project_includes that climbs a layer."""
    found = []
    for rel, number, header in includes:
        own, theirs = layer_of(rel), layer_of(header)
        if own is not None and theirs is not None and theirs > own:
            found.append((rel, number, header, own, theirs))
    return found


def project_includes(root):
    """(file, line number, header) for every include of a project header by a
    file of the layers."""
    found = []
    for base, dirs, files in os.walk(root):
        rel_base = os.path.relpath(base, root)
        if rel_base == ".":
            dirs[:] = [d for d in dirs if (d + "/").startswith(CHECKED)]
            continue
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
                continue
            rel = os.path.join(rel_base, name).replace(os.sep, "/")
            if layer_of(rel) is None:
                continue
            with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    if not os.path.exists(os.path.join(root, header)):
                        continue  # a header beside the file or a system one
                    found.append((rel, number, header))
    return found


TOML_READER = "config/toml_text.cpp"
TOML_PARSE = re.compile(r"\btoml\s*::\s*parse\s*[<(]")


def direct_toml_parses(root):
    """(file, line number) of every call of the TOML parser outside its one reader."""
    found = []
    for top in CHECKED + ("tools/",):
        for base, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
                    continue
                rel = os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")
                if rel == TOML_READER:
                    continue
                with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if TOML_PARSE.search(line.split("//", 1)[0]):
                            found.append((rel, number))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    allowed, problems = read_exceptions(root)
    used = set()
    includes = project_includes(root)  # one walk for both checks
    for rel, number, header, own, theirs in climbing_includes(includes):
        if (rel, header) in allowed:
            used.add((rel, header))
            continue
        problems.append(f"{rel}:{number}: includes {header}, which climbs from "
                        f"{LAYER_NAMES[own]} to {LAYER_NAMES[theirs]}")
    for rel, number, header in layer4_climbing_includes(includes):
        if (rel, header) in allowed:
            used.add((rel, header))
            continue
        problems.append(layer4_problem(rel, number, header))
    for rel, number in direct_toml_parses(root):
        problems.append(f"{rel}:{number}: calls the TOML parser; read TOML through "
                        f"{TOML_READER[:-4]}.h")
    for key in sorted(set(allowed) - used):
        problems.append(f"scripts/layer_exceptions.txt: '{key[0]} -> {key[1]}' no longer climbs; "
                        "remove the entry")
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} problem(s)")
        return 1
    print(f"layer check: no include climbs a layer ({len(allowed)} allowed, each with its reason)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
