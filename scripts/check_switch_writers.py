#!/usr/bin/env python3
"""Fails where code writes one of the switches a known port's load folds into
g_psx_port_load_attention other than through the switch's setter: a write
that skips the setter leaves the word's bit behind, and the load would take
its usual case past the switch.

A switch may be written only in the statement that defines it and inside the
body of one of its setters, named below with the file that holds it. A write
is an assignment of any kind, an increment or decrement, the address taken
(stored or passed), a reference bound to it, or the switch handed to
std::exchange, std::swap, memset, memcpy or memmove.

  check_switch_writers.py SOURCE_DIR"""

import re
import subprocess
import sys

SETTERS = "runtime/core/port_load_attention.h"
STORE = "runtime/core/store_attention.cpp"
SWITCHES = {
    "g_psx_render_pass_active": ((SETTERS, "psx_render_pass_set"),),
    "g_plp_cycle_diag": ((SETTERS, "psx_cycle_diag_set"),),
    "g_mmio_trace_active": ((SETTERS, "psx_mmio_trace_set"),),
    "g_shadow_mmio_watch": ((SETTERS, "psx_shadow_mmio_watch_set"),),
    "g_psx_load_attention": ((SETTERS, "psx_load_attention_put"),),
    "g_psx_load_switches": (("runtime/core/timed_load.cpp", "psx_load_switches_set"),),
    # A device service's window sets the regime with its bit and puts both back.
    "g_psx_cyc_regime": ((SETTERS, "psx_device_service_enter"),
                         (SETTERS, "psx_device_service_leave"),
                         (SETTERS, "psx_cyc_regime_update")),
    "g_ls_mode": ((STORE, "psx_ls_mode_set"),),
    "g_ds_recording": ((STORE, "psx_ds_recording_set"),
                       ("tests/fakes/data_shard_neighbours_fake.cpp", "psx_ds_recording_set")),
}
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")

# String and character literals first, so that a "//" or "/*" inside one
# starts no comment; each is left empty, every newline kept.
LEXEMES = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|/\*.*?\*/|//[^\n]*', re.S)


def strip_literals_and_comments(text):
    def blank(m):
        s = m.group(0)
        if s[0] in "\"'":
            return s[0] * 2
        return "\n" * s.count("\n")
    return LEXEMES.sub(blank, text)


def writes(name):
    n = re.escape(name)
    lhs = rf"(?<![\w.>]){n}\s*(?:\)\s*)*"
    return re.compile(
        rf"{lhs}(?:(?:[-+*/%&|^]|<<|>>)?=(?!=)|\+\+|--)"
        rf"|(?:\+\+|--)\s*(?:\(\s*)*{n}\b"
        rf"|&\s*\w+\s*(?:=|\{{)\s*(?:\(\s*)*{n}\b"
        rf"|\b(?:exchange|swap|memset|memcpy|memmove)\s*\([^;]*?(?<![\w.>]){n}\b")


def address_taken(name):
    return re.compile(rf"&\s*(?:\(\s*)*{re.escape(name)}\b")


def defines(name):
    return re.compile(rf"^[ \t]*(?:extern\s+\"C\"\s+)?(?:(?:static|volatile)\s+)*"
                      rf"(?:u?int(?:8|16|32|64)?_t|int|unsigned|bool)\s+"
                      rf"{re.escape(name)}\b(?!\s*\()[^;]*;", re.M)


def body_spans(text, function):
    """Where the bodies of `function`'s definitions in `text` stand."""
    spans = []
    for m in re.finditer(rf"\b{re.escape(function)}\s*\([^;{{)]*\)\s*\{{", text):
        depth, i = 0, m.end() - 1
        while i < len(text):
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        spans.append((m.end(), i))
    return spans


def is_binary_and(text, at):
    """The '&' at `at` stands between two operands (a read), not before one."""
    before = text[:at].rstrip()
    if not before:
        return False
    if re.search(r"\b(?:return|case|sizeof)$", before):
        return False
    return before[-1] in ")]&" or re.match(r"\w", before[-1]) is not None


def listed_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"], stdout=subprocess.PIPE, check=True).stdout
    return sorted(set(p for p in out.decode("utf-8", "replace").split("\0") if p))


def check(root):
    found = []
    for rel in listed_files(root):
        if not rel.endswith(SOURCES):
            continue
        try:
            with open(f"{root}/{rel}", encoding="utf-8", errors="replace") as fh:
                text = strip_literals_and_comments(fh.read())
        except FileNotFoundError:  # deleted, not yet staged
            continue
        for name, setters in SWITCHES.items():
            if name not in text:
                continue
            allowed = [m.span() for m in defines(name).finditer(text)]
            for path, function in setters:
                if path == rel:
                    allowed += body_spans(text, function)
            hits = [m.start() for m in writes(name).finditer(text)]
            hits += [m.start() for m in address_taken(name).finditer(text)
                     if not is_binary_and(text, m.start())]
            for at in sorted(set(hits)):
                if any(a <= at < b for a, b in allowed):
                    continue
                line = text.count("\n", 0, at) + 1
                found.append(f"{rel}:{line}: writes {name} directly; use its setter")
    return found


def main():
    found = check(sys.argv[1] if len(sys.argv) > 1 else ".")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
