#!/usr/bin/env python3
"""Counts the symbol references between project libraries that climb a layer.

Reads every lib/libbx_*.a of a build folder with nm: a symbol a library
leaves undefined and a library of a higher layer defines is one upward
reference of that edge (each symbol counted once per edge). Libraries are
layered as scripts/check_layers.py layers folders. Edges inside one layer
that go both ways are listed too: such libraries can only link as a group.

A report, not a check: it always exits 0 unless the build folder is missing.

Usage: link_layers.py [BUILD_DIR]   (default: build)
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
    "host": 4, "gl": 4, "widescreen": 4, "state": 4, "mods": 4, "overlays": 4, "netplay": 4,
    "launcher": 5, "launcher_ui": 5, "launcher_platform": 5,
    "reports": 6,
}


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
        elif kind not in ("w", "v"):
            defined.add(name)
    return defined, undefined - defined


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    archives = sorted(glob.glob(os.path.join(build, "lib", "libbx_*.a")))
    if not archives:
        print(f"no libbx_*.a under {build}/lib: build first")
        return 1
    libs = {}
    for path in archives:
        name = os.path.basename(path)[len("libbx_"):-2]
        if name in LAYER_OF_LIBRARY:
            libs[name] = symbols(path)
    owner = {}
    for name, (defined, _) in libs.items():
        for sym in defined:
            owner.setdefault(sym, name)
    edges = collections.defaultdict(set)
    for name, (_, undefined) in libs.items():
        for sym in undefined:
            other = owner.get(sym)
            if other is not None and other != name:
                edges[(name, other)].add(sym)
    up = {e: s for e, s in edges.items() if LAYER_OF_LIBRARY[e[1]] > LAYER_OF_LIBRARY[e[0]]}
    print(f"upward references: {sum(len(s) for s in up.values())} over {len(up)} library edges")
    for (a, b), syms in sorted(up.items(), key=lambda kv: (-len(kv[1]), kv[0])):
        print(f"  {len(syms):4d}  {a} -> {b}")
    both = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges
                  and LAYER_OF_LIBRARY[a] == LAYER_OF_LIBRARY[b])
    if both:
        print("same-layer libraries that reference each other both ways:")
        for a, b in both:
            print(f"  {a} <-> {b}  ({len(edges[(a, b)])} / {len(edges[(b, a)])})")
    if "-v" in sys.argv:
        for (a, b), syms in sorted(up.items()):
            print(f"{a} -> {b}:")
            for s in sorted(syms):
                print(f"    {s}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
