#!/usr/bin/env python3
"""scripts/check_switch_writers.py: the tree writes no switch past its
setter, and the check finds each form of a direct write in a scratch tree
while it lets reads, comparisons, the setter's home and a fake that defines
the variable through.

  check_switch_writers_test.py SOURCE_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1))
CHECK = os.path.join(ROOT, "scripts", "check_switch_writers.py")


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


class SwitchWriters(unittest.TestCase):
    def test_the_tree_writes_switches_through_their_setters(self):
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_scratch_cases(self):
        # (path, text, flagged)
        cases = [
            ("tests/a.cpp", "void f() { g_psx_render_pass_active = 1; }\n", True),
            ("host/a.cpp", "void f() { g_plp_cycle_diag |= 1u; }\n", True),
            ("tests/b.cpp", "void f() { ++g_shadow_mmio_watch; }\n", True),
            ("tests/c.cpp", "void f() { g_mmio_trace_active\n    = 0; }\n", True),
            ("tests/d.cpp", "bool f() { return g_psx_render_pass_active == 0; }\n", False),
            ("tests/e.cpp", "void f() { psx_render_pass_set(1); }  // g_psx_cyc_regime = 1\n",
             False),
            ("tests/fakes/f.cpp", "uint32_t g_psx_render_pass_active;\n"
             "void r() { g_psx_render_pass_active = 0; }\n", False),
            ("runtime/core/port_load_attention.h",
             "void s(int on) { g_mmio_trace_active = on; }\n", False),
        ]
        for path, text, flagged in cases:
            with self.subTest(path=path, text=text):
                with tempfile.TemporaryDirectory() as root:
                    os.makedirs(os.path.join(root, os.path.dirname(path)))
                    with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                        f.write(text)
                    result = run_check(root)
                    self.assertEqual(result.returncode, 1 if flagged else 0, result.stdout)
                    if flagged:
                        self.assertIn(f"{path}:1: writes ", result.stdout)


if __name__ == "__main__":
    unittest.main()
