#!/usr/bin/env bash
# Plays the sample game: in a window when there is a display, with any
# arguments given passed to the program. Without a display and without
# arguments it runs the game headless for 600 frames (ten seconds of guest
# time) and keeps the last frame in build/last-frame.png.
#
# The first run sets up the machine and configures the build
# (scripts/setup.sh); later runs only bring the build up to date, which
# costs nothing when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f build/build.ninja ]; then
  cmake --build build
else
  scripts/setup.sh
fi
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cd build
  exec bin/brantovex-runner-sample --disc discs/sample.cue guest/sample.exe \
    --frames 600 --png last-frame.png
fi
exec build/bin/brantovex "$@"
