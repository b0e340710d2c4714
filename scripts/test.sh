#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), checks that no include climbs a
# layer, that the libraries' links cover their references and that the
# sources follow .clang-format (scripts/check_format.sh), then runs the
# whole test suite and, for a whole-suite run, the sanitizer job
# (scripts/sanitize.sh; set BRANTOVEX_SANITIZE=0 to skip it).
# Arguments go to ctest, e.g. `scripts/test.sh -L gpu` for one subsystem.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
python3 scripts/check_layers.py
python3 scripts/link_layers.py build
scripts/check_format.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
if (($# == 0)) && [ "${BRANTOVEX_SANITIZE:-1}" != 0 ]; then
  scripts/sanitize.sh
fi
