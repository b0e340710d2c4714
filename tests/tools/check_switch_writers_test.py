#!/usr/bin/env python3
"""scripts/check_switch_writers.py: the tree writes no switch past its
setter, and the check finds each form of a direct write in a scratch tree
(in a fake and in the owner's file too) while it lets reads, comparisons,
strings, the definition itself and the setter's body through.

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
        # (path, text, line flagged or 0)
        setter = ("void psx_mmio_trace_set(int on) {\n    if (on) { g_mmio_trace_active = 1; }\n"
                  "    else g_mmio_trace_active = 0;\n}\n")
        cases = [
            ("tests/a.cpp", "void f() { g_psx_render_pass_active = 1; }\n", 1),
            ("host/a.cpp", "void f() { g_plp_cycle_diag |= 1u; }\n", 1),
            ("tests/b.cpp", "void f() { ++g_shadow_mmio_watch; }\n", 1),
            ("tests/c.cpp", "void f() { g_mmio_trace_active\n    = 0; }\n", 1),
            ("tests/d.cpp", "bool f() { return g_psx_render_pass_active == 0; }\n", 0),
            ("tests/e.cpp", "void f() { psx_render_pass_set(1); }  // g_psx_cyc_regime = 1\n", 0),
            # Every compound assignment, a parenthesised left side.
            ("tests/f.cpp", "void f() { g_plp_cycle_diag *= 2; }\n", 1),
            ("tests/f.cpp", "void f() { g_plp_cycle_diag /= 2; }\n", 1),
            ("tests/f.cpp", "void f() { g_plp_cycle_diag %= 2; }\n", 1),
            ("tests/f.cpp", "void f() { g_plp_cycle_diag <<= 1; }\n", 1),
            ("tests/f.cpp", "void f() { g_plp_cycle_diag >>= 1; }\n", 1),
            ("tests/f.cpp", "void f() { (g_plp_cycle_diag) = 1; }\n", 1),
            ("tests/f.cpp", "void f() { (g_plp_cycle_diag)--; }\n", 1),
            # The address stored or passed, a reference bound, the library's writers.
            ("tests/g.cpp", "uint32_t* const p[] = {&g_ls_mode};\n", 1),
            ("tests/g.cpp", "void f() { put(1, &g_ds_recording); }\n", 1),
            ("tests/g.cpp", "void f() { uint32_t& r = g_psx_load_attention; r = 1; }\n", 1),
            ("tests/g.cpp", "void f() { std::exchange(g_ls_mode, 1u); }\n", 1),
            ("tests/g.cpp", "void f(uint32_t v) { std::swap(v, g_ls_mode); }\n", 1),
            ("tests/g.cpp", "void f() { memset(&g_ds_recording, 0, 4); }\n", 1),
            ("tests/g.cpp", "void f(uint32_t v) { std::memcpy(std::addressof(g_ls_mode), &v, 4); }\n", 1),
            # Reads: a binary and, a logical and, comparisons, a string.
            ("tests/h.cpp", "bool f(uint32_t m) { return (m & g_ls_mode) && g_ds_recording; }\n", 0),
            ("tests/h.cpp", "bool f() { return x&&g_ls_mode >= 1 && g_ls_mode <= 2; }\n", 0),
            ("tests/h.cpp", "bool f() { return g_ls_mode != 0 || !g_ds_recording; }\n", 0),
            ("tests/h.cpp", "void f() { puts(\"g_ls_mode = 1\"); }\n", 0),
            # A comment opener inside a string hides nothing after it.
            ("tests/i.cpp", "void f() { puts(\"//\"); g_ls_mode = 1; }\n", 1),
            ("tests/i.cpp", "void f() { puts(\"/*\"); g_ls_mode = 1; puts(\"*/\"); }\n", 1),
            # A fake that defines a switch still writes it only through a setter.
            ("tests/fakes/f.cpp", "uint32_t g_psx_render_pass_active;\n"
             "void r() { g_psx_render_pass_active = 0; }\n", 2),
            ("tests/fakes/f.cpp", "int g_psx_load_switches = -1;\n", 0),
            # The owner's definition passes, a write elsewhere in its file does not.
            ("runtime/core/timed_load.cpp", "int g_psx_load_switches = -1;\n"
             "void psx_load_switches_set(int on) { g_psx_load_switches = on; }\n"
             "void reset() { g_psx_load_switches = -1; }\n", 3),
            # The setter's body is its home; the rest of its file is not.
            ("runtime/core/port_load_attention.h", setter, 0),
            ("runtime/core/port_load_attention.h", setter + "void g() { g_mmio_trace_active = 1; }\n",
             5),
            ("runtime/core/port_load_attention.h",
             "void psx_cycle_diag_set(uint32_t on) { g_mmio_trace_active = on; }\n", 1),
            # Every listed file counts, whatever its folder is called.
            ("buildings/a.cpp", "void f() { g_ls_mode = 1; }\n", 1),
            ("build/a.cpp", "void f() { g_ls_mode = 1; }\n", 0),
        ]
        for path, text, flagged in cases:
            with self.subTest(path=path, text=text):
                with tempfile.TemporaryDirectory() as root:
                    subprocess.run(["git", "init", "-q", root], check=True)
                    with open(os.path.join(root, ".gitignore"), "w", encoding="utf-8") as f:
                        f.write("/build/\n")
                    os.makedirs(os.path.join(root, os.path.dirname(path)))
                    with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                        f.write(text)
                    result = run_check(root)
                    self.assertEqual(result.returncode, 1 if flagged else 0, result.stdout)
                    if flagged:
                        self.assertIn(f"{path}:{flagged}: writes ", result.stdout)

if __name__ == "__main__":
    unittest.main()
