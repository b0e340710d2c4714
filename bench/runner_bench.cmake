# The benchmark program run by the headless runner translated as the game's
# code is (without instruction counting), interpreted when the runtime has
# the interpreter, and its Linux twin under qemu-mipsel when qemu-user is
# installed. A second translation counts the instructions of every block
# entered; it runs once for the guest instruction count and is not timed.
brantovex_translate(runner_bench IMAGE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe
  DEPENDS guest_runner_bench PARTS 1)
brantovex_runner(brantovex-runner-bench TRANSLATED bx_translated_runner_bench
  EXE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe)
brantovex_translate(runner_bench_counted IMAGE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe
  DEPENDS guest_runner_bench COUNT_INSTRUCTIONS PARTS 1)
brantovex_runner(brantovex-runner-bench-counted TRANSLATED bx_translated_runner_bench_counted
  COUNT_INSTRUCTIONS EXE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe)
find_program(QEMU_MIPSEL qemu-mipsel)
set(qemu "")
if(QEMU_MIPSEL AND TARGET guest_runner_bench_linux)
  set(qemu ${QEMU_MIPSEL})
  add_dependencies(runner_bench guest_runner_bench_linux)
endif()
add_dependencies(runner_bench brantovex-runner-bench brantovex-runner-bench-counted
  guest_runner_bench)
target_compile_definitions(runner_bench PRIVATE
  BENCH_RUNNER="$<TARGET_FILE:brantovex-runner-bench>"
  BENCH_COUNTED_RUNNER="$<TARGET_FILE:brantovex-runner-bench-counted>"
  BENCH_PROGRAM="${CMAKE_BINARY_DIR}/guest/runner_bench.exe"
  BENCH_LINUX_TWIN="${CMAKE_BINARY_DIR}/guest/runner_bench_linux"
  BENCH_QEMU="${qemu}")
