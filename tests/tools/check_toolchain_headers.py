#!/usr/bin/env python3
"""The overlay tool chain's include folder is whole: every header it holds
includes only headers that it holds too, so a BIOS module or an overlay
library compiled against it alone finds all it names. The entry headers a
generated file includes must be there as well.

Usage: check_toolchain_headers.py BUILD_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ENTRIES = ("overlays/overlay_library_runtime.h", "runtime/dispatch/bios_module_runtime.h",
           "runtime/dispatch/bios_dispatch_loop.h")


def main():
    root = os.path.join(sys.argv[1], "bin", "overlay_toolchain", "include")
    staged = set()
    for base, _, files in os.walk(root):
        for name in files:
            staged.add(os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/"))
    fails = [f"{entry}: not in {root}" for entry in ENTRIES if entry not in staged]
    for header in sorted(staged):
        with open(os.path.join(root, header), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and m.group(1) not in staged:
                    fails.append(f"{header}:{number}: includes {m.group(1)}, which is not staged")
    for fail in fails:
        print("FAIL:", fail)
    print(f"{len(staged)} headers staged")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
