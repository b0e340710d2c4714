#!/usr/bin/env bash
# The sanitizer job: a second build in build-asan/ with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer at -O1 -g, running every label but the long
# guest runs (label guest, not built here, and the headless runs of the sample
# game), the fuzz corpus replay included. The translated routines are built
# without instrumentation. Arguments go to ctest, e.g.
# `scripts/sanitize.sh -R Memcard`. Last, the BIOS registry alone under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined"

CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DBRANTOVEX_BUILD_BENCH=OFF -DBRANTOVEX_GUEST_TESTS=OFF \
  -DBRANTOVEX_GENERATED_FLAGS=-fno-sanitize=all
cmake --build build-asan

supp="$PWD/tests/sanitize"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allow_user_segv_handler=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan -LE '^(guest|gl)$' \
  -E '^(host\.sample_game_headless.*|host\.launcher_handoff_window|frontend_.*|launcher_ui_imgui_window|launcher_window_.*|launcher_run_smoke)$' \
  --output-on-failure -j"$(nproc)" "$@"

# The window and OpenGL tests: SDL opens libdbus and the Mesa drivers (GLX,
# and EGL for the offscreen context) with dlopen and closes them again before
# the leak check, which then cannot name libdbus's leak and takes blocks that
# Mesa's data still points to for leaks. Loaded from the start, they stay
# until the check. The game-sound checks measure a pitch in real time, which
# the instrumented program is too slow to keep; they run in the plain suite.
libdir="/usr/lib/$(gcc -print-multiarch)"
keep=()
for lib in libdbus-1.so.3 libGLX_mesa.so.0 libEGL_mesa.so.0 dri/swrast_dri.so; do
  [ -e "$libdir/$lib" ] && keep+=("$libdir/$lib")
done
LD_PRELOAD="$(IFS=:; echo "${keep[*]}")" \
  ctest --test-dir build-asan -R '^(host\.launcher_handoff_window|frontend_.*|launcher_ui_imgui_window|launcher_window_.*|launcher_run_smoke)$' \
  -E '^frontend_game_sound_.*$' --output-on-failure "$@"
LD_PRELOAD="$(IFS=:; echo "${keep[*]}")" \
  ctest --test-dir build-asan -L '^gl$' --output-on-failure -j"$(nproc)" "$@"

# The BIOS registry is written on the launcher's job thread while its UI
# thread reads it: the registry alone under ThreadSanitizer.
mkdir -p build-asan/tsan
clang++-14 -std=c++20 -g -O1 -fsanitize=thread -I. tests/sanitize/bios_registry_race.cpp \
  runtime/dispatch/bios_backend.cpp runtime/core/bios_image.cpp tests/fakes/kernel_bless_note_fake.cpp \
  -o build-asan/tsan/bios_registry_race
TSAN_OPTIONS=halt_on_error=1 build-asan/tsan/bios_registry_race
