#!/usr/bin/env python3
"""Holds the project libraries' symbol references against their links.

Reads every lib/libbx_*.a of a build folder with nm: a symbol a library
leaves undefined and another library defines is a reference of that edge
(each symbol counted once per edge). Libraries are layered as
scripts/check_layers.py layers folders; the translated program's code
(libbx_translated_*, or its empty game tables) counts as "translated".

Fails (exit 1) when
- a reference climbs a layer, or two libraries of one layer reach each
  other, and cmake/link_groups.txt has no row for it;
- a library reaches one below it (or of its layer, one way) that it does
  not link, directly or through its links (build/link_declared.txt, written
  by CMake), or links one that climbs.
Reports, without failing, the rows of cmake/link_groups.txt whose reference
has gone (delete them), rows of one layer that now go one way only (a
declared link instead), and declared links nothing uses. -v lists the
symbols of every row's edge.

Usage: link_layers.py [-v] [BUILD_DIR]   (default: build)
"""
import collections
import glob
import os
import subprocess
import sys

LAYER_OF_LIBRARY = {
    "platform": 0, "diagnostics": 0,
    "core": 1,
    "machine": 2,
    "devices": 3, "gpu": 3, "dispatch": 3, "disc": 3, "chd": 3, "config": 3,
    "host": 4, "bindings": 4, "gl": 4, "widescreen": 4, "state": 4, "mods": 4, "overlays": 4, "netplay": 4,
    "launcher": 5, "launcher_ui": 5, "launcher_platform": 5,
    "reports": 6,
    "translated": 7,
    "program": 8,
}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "cmake", "link_groups.txt")


def library_name(path):
    name = os.path.basename(path)[len("libbx_"):-2]
    if name.startswith("translated_") or name == "no_game_tables":
        return "translated"
    return name


def symbols(archive):
    """(defined, undefined) external symbol names of one archive."""
    out = subprocess.run(["nm", "-g", "--format=posix", archive], capture_output=True,
                         text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0].endswith(":") or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind not in ("w", "v", "W", "V", "u"):
            defined.add(name)
    return defined, undefined - defined


def read_rows(path):
    """(library, library it reaches) -> line number, from the table."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if len(words) < 3 or line.startswith("#"):
                continue
            rows[(words[0], words[1])] = number
    return rows


def read_declared(path):
    """library -> the libraries it links directly, or None without the file."""
    if not os.path.exists(path):
        return None
    declared = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, deps = line.partition(":")
            declared[name.strip()] = deps.split()
    return declared


def reached(declared, lib):
    seen, todo = set(), list(declared.get(lib, []))
    while todo:
        other = todo.pop()
        if other not in seen:
            seen.add(other)
            todo.extend(declared.get(other, []))
    return seen


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    build = args[0] if args else "build"
    archives = sorted(glob.glob(os.path.join(build, "lib", "libbx_*.a")))
    if not archives:
        print(f"no libbx_*.a under {build}/lib: build first")
        return 1
    libs = collections.defaultdict(lambda: (set(), set()))
    for path in archives:
        name = library_name(path)
        if name in LAYER_OF_LIBRARY:
            defined, undefined = symbols(path)
            libs[name][0].update(defined)
            libs[name][1].update(undefined)
    owner = {}
    for name, (defined, _) in libs.items():
        for sym in defined:
            owner.setdefault(sym, name)
    edges = collections.defaultdict(set)
    for name, (defined, undefined) in libs.items():
        for sym in undefined - defined:
            other = owner.get(sym)
            if other is not None and other != name:
                edges[(name, other)].add(sym)

    rows = read_rows(TABLE)
    declared = read_declared(os.path.join(build, "link_declared.txt"))
    layer = LAYER_OF_LIBRARY
    faults = []
    for (a, b), syms in sorted(edges.items()):
        if (a, b) in rows or a == "translated":
            continue
        both_ways = layer[a] == layer[b] and (b, a) in edges
        if layer[b] > layer[a]:
            faults.append(f"{a} -> {b} climbs a layer ({len(syms)} symbols, e.g. "
                          f"{min(syms)}): remove it, or add a row to cmake/link_groups.txt")
        elif both_ways and (b, a) not in rows:
            faults.append(f"{a} <-> {b} reach each other in one layer: remove one way, "
                          f"or add a row to cmake/link_groups.txt")
        elif declared is not None and b not in reached(declared, a):
            faults.append(f"{a} uses {b} ({min(syms)}) but does not link it: "
                          f"add {b} to its LINKS")
    if declared is not None:
        for a, deps in sorted(declared.items()):
            for b in deps:
                if a in layer and b in layer and layer[b] > layer[a]:
                    faults.append(f"{a} links {b}, a layer above it")
            if a in reached(declared, a):
                faults.append(f"{a} links itself through its links: make one of them a row "
                              f"of cmake/link_groups.txt")
    up = {e: s for e, s in edges.items() if layer[e[1]] > layer[e[0]]}
    print(f"upward references: {sum(len(s) for s in up.values())} over {len(up)} library edges; "
          f"{len(rows)} rows in cmake/link_groups.txt")
    gone = [(n, a, b) for (a, b), n in rows.items() if (a, b) not in edges]
    for n, a, b in sorted(gone):
        print(f"  cmake/link_groups.txt:{n}: {a} no longer reaches {b}: delete the row")
    for (a, b), n in sorted(rows.items(), key=lambda kv: kv[1]):
        if ((a, b) in edges and layer[a] == layer[b] and (b, a) not in edges
                and declared is not None and a not in reached(declared, b)):
            print(f"  cmake/link_groups.txt:{n}: {b} no longer reaches {a}: "
                  f"add {b} to the LINKS of {a} and delete the row")
    if declared is not None:
        for a, deps in sorted(declared.items()):
            unused = [b for b in deps if (a, b) not in edges]
            if unused:
                print(f"  {a} links {' '.join(unused)} without using them")
    else:
        print(f"  no {build}/link_declared.txt (configure again): declared links not checked")
    if "-v" in sys.argv:
        for (a, b) in sorted(rows):
            print(f"{a} -> {b}:")
            for s in sorted(edges.get((a, b), ())):
                print(f"    {s}")
    for fault in faults:
        print(f"link_layers: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
