#!/usr/bin/env bash
# Makes a headless runner holding a PS-X EXE translated, as the build does for
# our own programs: bx-translate, compile, link. Prints the runner's path.
#   scripts/exe-runner.sh PROGRAM.exe [BUILD_DIR]
# The build directory (default build/) must be configured already; the EXE is
# added to its BRANTOVEX_RUNNER_EXES list, so later builds keep the runner.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/exe-runner.sh PROGRAM.exe [BUILD_DIR]" >&2
  exit 2
fi
if [ ! -f "$1" ]; then
  echo "exe-runner: cannot open $1" >&2
  exit 2
fi
exe="$(realpath "$1")"
build="$(realpath "${2:-$src/build}")"
case "$exe" in *";"*) echo "exe-runner: a path with ';' cannot go in a CMake list" >&2; exit 2;; esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "exe-runner: $build is not a configured build directory" >&2
  exit 2
fi
list="$(sed -n 's/^BRANTOVEX_RUNNER_EXES:STRING=//p' "$build/CMakeCache.txt")"
case ";$list;" in
  *";$exe;"*) ;;
  *) list="${list:+$list;}$exe" ;;
esac
cmake -S "$src" -B "$build" "-DBRANTOVEX_RUNNER_EXES=$list" >/dev/null
# The target name as Runner.cmake makes it from the file name.
stem="$(basename "$exe")"
stem="${stem%%.*}"
stem="$(printf '%s' "$stem" | tr -c 'A-Za-z0-9' '_' | tr 'A-Z' 'a-z')"
case "$stem" in [0-9]*) stem="_$stem" ;; esac
cmake --build "$build" --target "brantovex-runner-exe-$stem" -j "${JOBS:-6}" >&2
echo "$build/bin/brantovex-runner-exe-$stem"
