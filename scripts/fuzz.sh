#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, ASan and UBSan) and runs
# each for a while, two at a time, from a scratch copy of its corpus in the
# tree (tests/fuzz/corpus/<name>). Crashes land in build-fuzz/findings/<name>/;
# minimise one with the target's -minimize_crash=1 and add it to the corpus.
#   scripts/fuzz.sh [seconds per target, default 1800] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-1800}"
shift || true
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBRANTOVEX_FUZZ=ON -DBRANTOVEX_BUILD_TESTS=OFF -DBRANTOVEX_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(sed -n 's/^brantovex_fuzz(\(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)
fi
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

run_one() {
  local name=$1 work=build-fuzz/findings/$1 extra=()
  # The TOML parser (and the cue sheet's line loop) gives every input
  # thousands of coverage features; the default "entropic" schedule scans its
  # rare-feature list for each of them and runs the target up to three times
  # slower.
  case "$name" in game_config | manifest | translation_table | disc_identity) extra=(-entropic=0) ;; esac
  # A save state that loads prints its timing line on standard error.
  [[ $name == savestate ]] && extra+=(-close_fd_mask=2)
  # These two free large buffers on every input (inflated sections, whole
  # disc images); ASan's quarantine holds them back and each new one faults
  # in fresh pages, which halves the rate. Freed memory is still poisoned.
  local asan=${ASAN_OPTIONS:-}
  case "$name" in disc_identity | savestate) asan=quarantine_size_mb=0${asan:+:$asan} ;; esac
  rm -rf "$work/corpus" && mkdir -p "$work/corpus"
  cp -r tests/fuzz/corpus/"$name"/. "$work/corpus/" 2>/dev/null || true
  ASAN_OPTIONS=$asan build-fuzz/bin/fuzz_"$name" "$work/corpus" -max_total_time="$seconds" -runs=10000000 \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$work/" "${extra[@]}" >"$work/log" 2>&1 || true
  echo "$name: $(grep -E '^#[0-9]+' "$work/log" | tail -1)"
  ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|  finding: $work/|" || true
}

for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run_one "${targets[i]}" &
  if ((i + 1 < ${#targets[@]})); then run_one "${targets[i + 1]}" & fi
  wait
done
