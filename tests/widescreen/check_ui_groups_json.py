#!/usr/bin/env python3
"""Loads every answer of the "ws_ui_groups" debug command that ws_probe prints
(one per buffer size) with python3's json and checks its fields: a small
buffer drops items but stays well formed."""
import json
import subprocess
import sys


def main():
    out = subprocess.run([sys.argv[1], "ui_groups"], check=True, capture_output=True,
                         text=True).stdout
    answers = [json.loads(line) for line in out.splitlines()]
    assert len(answers) == 3, out
    full = answers[-1]
    assert full["ok"] is True and full["active"] == 1 and full["squash"] == 1, full
    assert full["n"] == 40 and len(full["items"]) == 40, full
    assert full["rank"] == 1 and full["join_gap"] == 24, full
    assert full["rejected"]["opcode"] == 1 and full["rejected"]["too_big"] == 1, full
    assert full["rejected"]["rank"] == 1 and len(full["rank_dropped"]) == 1, full
    assert full["rank_dropped"][0] == {"op": "70", "rank": 0, "x": 300, "w": 8, "y": 200,
                                       "h": 8}, full
    item = full["items"][0]
    assert item["op"] == "70" and item["family"] == 2 and item["band"] == 1, item
    assert item["anchor"] == 0 and item["src"] == "00002204", item
    assert full["items"][39]["anchor"] == 320, full["items"][39]
    assert 0 < len(answers[0]["items"]) < 40, answers[0]
    print("ok: %d, %d and %d items" % tuple(len(a["items"]) for a in answers))


if __name__ == "__main__":
    main()
