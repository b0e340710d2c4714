#!/usr/bin/env python3
"""Fails where code writes one of the switches a known port's load folds into
g_psx_port_load_attention other than through the switch's setter: a write
that skips the setter leaves the word's bit behind, and the load would take
its usual case past the switch.

A file may write a switch where it defines it (the variable's owner, or a
fake standing in for it) or where it is listed below as the setter's home.

  check_switch_writers.py SOURCE_DIR"""

import os
import re
import sys

SETTERS = "runtime/core/port_load_attention.h"
SWITCHES = {
    "g_psx_render_pass_active": (SETTERS,),
    "g_plp_cycle_diag": (SETTERS,),
    "g_mmio_trace_active": (SETTERS,),
    "g_shadow_mmio_watch": (SETTERS,),
    "g_psx_load_attention": (SETTERS,),
    "g_psx_load_switches": (),
    # A device service's window sets the regime with its bit and puts both back.
    "g_psx_cyc_regime": (SETTERS,),
}
SKIP_DIRS = {".git", "build", "third_party"}
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def writes(name):
    n = re.escape(name)
    return re.compile(rf"(?<![\w.>]){n}\s*(?:=(?!=)|[|&^+-]=|\+\+|--)|(?:\+\+|--)\s*{n}\b")


def defines(name):
    return re.compile(rf"^\s*(?:extern\s+\"C\"\s+)?(?:u?int(?:32_t)?)\s+{re.escape(name)}\b(?!\s*\()",
                      re.M)


def check(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for f in sorted(files):
            if not f.endswith(SOURCES):
                continue
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as fh:
                text = strip_comments(fh.read())
            for name, homes in SWITCHES.items():
                if name not in text or rel in homes or defines(name).search(text):
                    continue
                for m in writes(name).finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{rel}:{line}: writes {name} directly; use its setter")
    return found


def main():
    found = check(os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ".")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
