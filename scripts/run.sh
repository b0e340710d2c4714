#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs the program with the
# given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/bin/brantovex "$@"
