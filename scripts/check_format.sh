#!/usr/bin/env bash
# Fails when a C or C++ file is not laid out as .clang-format says.
#   scripts/check_format.sh            every tracked source file
#   scripts/check_format.sh BASE       the files changed since commit BASE
#   scripts/check_format.sh --fix ...  rewrites them in place instead
# The whole tree was formatted once, so checking every file is checking the
# changed ones; it takes seconds and needs no base a fresh clone may lack.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [[ ${1:-} == --fix ]]; then
  fix=1
  shift
fi
# The guest programs and the generated files keep their own layout.
patterns=('*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':!guest/' ':!generated/')
if (($#)); then
  mapfile -d '' files < <(git diff -z --name-only --diff-filter=d "$1" -- "${patterns[@]}")
else
  mapfile -d '' files < <(git ls-files -z -- "${patterns[@]}")
fi
if ((${#files[@]} == 0)); then
  echo "format check: no C or C++ file to check"
  exit 0
fi
if ((fix)); then
  printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n50 clang-format-14 -i
  echo "format: ${#files[@]} file(s) laid out"
  exit 0
fi
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n100 clang-format-14 --dry-run --Werror 2>&1) ||
  status=$?
bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' <<<"$report" | cut -d: -f1 | sort -u || true)
if [[ -z $bad ]] && ((status != 0)); then
  # Not a layout finding: the formatter is missing, failed or refused its style.
  echo "$report"
  echo "format check: clang-format-14 failed (status $status)"
  exit 1
fi
if [[ -n $bad ]]; then
  echo "$bad" | sed 's/^/not formatted: /'
  echo "format check: $(wc -l <<<"$bad") file(s) differ from .clang-format;" \
    "scripts/check_format.sh --fix lays them out"
  exit 1
fi
echo "format check: ${#files[@]} file(s) follow .clang-format"
