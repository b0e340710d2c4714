#!/usr/bin/env python3
"""Records a game's disc set: rewrites the discs list of the [game] table of
game.toml (placed in a project as brantovex/tools/new_project_layout/).

  update_disc_set.py --game-toml game.toml DISC1 [DISC2 ...]

Discs inside the project are stored relative to it. The file is written to
a temporary file, flushed and renamed over the old one."""

import argparse
import json
import os
import re
import sys
import tomllib


def main(argv=None):
    p = argparse.ArgumentParser(prog="update_disc_set.py")
    p.add_argument("--game-toml", required=True)
    p.add_argument("discs", nargs="+")
    a = p.parse_args(argv)
    root = os.path.dirname(os.path.abspath(a.game_toml))
    entries = []
    for d in a.discs:
        full = os.path.abspath(d)
        if not os.path.isfile(full):
            print("update_disc_set: %s is not a file" % d, file=sys.stderr)
            return 1
        rel = os.path.relpath(full, root)
        entries.append(full if rel.startswith("..") else rel)
    with open(a.game_toml, encoding="utf-8") as f:
        text = f.read()
    try:
        tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        print("update_disc_set: %s: %s" % (a.game_toml, e), file=sys.stderr)
        return 1
    line = "discs = [" + ", ".join(json.dumps(e) for e in entries) + "]"
    lines = text.splitlines()
    table, start, end = None, None, None
    for i, raw in enumerate(lines):
        s = raw.strip()
        if s.startswith("["):
            table = s
            continue
        if table == "[game]" and re.match(r"discs\s*=", s):
            start = end = i
            # A list spread over lines ends at its closing bracket.
            while "]" not in re.sub(r'"[^"]*"', "", lines[end]) and end + 1 < len(lines):
                end += 1
            break
    if start is not None:
        lines[start:end + 1] = [line]
    else:
        try:
            at = next(i for i, raw in enumerate(lines) if raw.strip() == "[game]") + 1
        except StopIteration:
            lines += ["", "[game]"]
            at = len(lines)
        lines.insert(at, line)
    out = "\n".join(lines) + "\n"
    tomllib.loads(out)
    tmp = a.game_toml + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(out)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, a.game_toml)
    return 0


if __name__ == "__main__":
    sys.exit(main())
