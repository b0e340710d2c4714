#!/usr/bin/env python3
"""scripts/check_layers.py over small scratch trees: the order of the layer-4
folders holds one way only, an include that climbs a whole layer still fails,
and an entry of the exceptions file lets one include through.

  check_layer_order.py SOURCE_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.abspath(sys.argv.pop(1)), "scripts", "check_layers.py")


def run_check(files, exceptions=None):
    """Writes {path: included header or None} into a scratch tree and checks it."""
    with tempfile.TemporaryDirectory() as root:
        for path, header in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(f'#include "{header}"\n' if header else "int x;\n")
        if exceptions:
            os.makedirs(os.path.join(root, "scripts"))
            with open(os.path.join(root, "scripts", "layer_exceptions.txt"), "w",
                      encoding="utf-8") as f:
                f.write(exceptions)
        return subprocess.run([sys.executable, CHECK, root], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)


class LayerFourOrder(unittest.TestCase):
    def test_each_pair_goes_one_way(self):
        # (including file, header, passes): every pair the folders once had both ways.
        cases = [
            ("host/frontend/a.cpp", "state/s.h", True),
            ("state/a.cpp", "host/bindings/k.h", False),
            ("host/startup/a.cpp", "mods/m.h", True),
            ("mods/plugins/a.cpp", "host/frontend/f.h", False),
            ("mods/a.cpp", "render/widescreen/w.h", True),
            ("render/gl/a.cpp", "mods/m.h", False),
            ("overlays/a.cpp", "render/widescreen/w.h", True),
            ("render/widescreen/a.cpp", "overlays/o.h", False),
            ("overlays/a.cpp", "mods/m.h", True),
            ("mods/a.cpp", "overlays/o.h", False),
            ("state/a.cpp", "netplay/n.h", True),
            ("netplay/a.cpp", "render/gl/g.h", False),
            ("render/gl/a.cpp", "render/widescreen/w.h", True),
        ]
        for path, header, passes in cases:
            with self.subTest(path=path, header=header):
                result = run_check({path: header, header: None})
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout)
                if not passes:
                    own, theirs = path.split("/")[0], header.split("/")[0]
                    self.assertIn(f"{path}:1: includes {header}, but {own}/ sits below "
                                  f"{theirs}/ in layer 4", result.stdout)

    def test_a_whole_layer_climb_still_fails(self):
        result = run_check({"state/a.cpp": "launcher/l.h", "launcher/l.h": None})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("state/a.cpp:1: includes launcher/l.h, which climbs", result.stdout)

    def test_an_exception_lets_one_include_through(self):
        files = {"state/a.cpp": "host/h.h", "host/h.h": None}
        allowed = run_check(files, "state/a.cpp -> host/h.h  # waiting for its record\n")
        self.assertEqual(allowed.returncode, 0, allowed.stdout)
        stale = run_check({"host/a.cpp": "state/s.h", "state/s.h": None},
                          "host/a.cpp -> state/s.h  # goes down already\n")
        self.assertEqual(stale.returncode, 1, stale.stdout)
        self.assertIn("no longer climbs", stale.stdout)


if __name__ == "__main__":
    unittest.main()
