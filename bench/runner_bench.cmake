# The benchmark program run by the headless runner, translated with
# instruction counting, interpreted when the runtime has the interpreter,
# and its Linux twin under qemu-mipsel when qemu-user is installed.
brantovex_translate(runner_bench IMAGE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe
  DEPENDS guest_runner_bench COUNT_INSTRUCTIONS PARTS 1)
brantovex_runner(brantovex-runner-bench TRANSLATED bx_translated_runner_bench COUNT_INSTRUCTIONS
  EXE ${CMAKE_BINARY_DIR}/guest/runner_bench.exe)
find_program(QEMU_MIPSEL qemu-mipsel)
set(qemu "")
if(QEMU_MIPSEL AND TARGET guest_runner_bench_linux)
  set(qemu ${QEMU_MIPSEL})
  add_dependencies(runner_bench guest_runner_bench_linux)
endif()
add_dependencies(runner_bench brantovex-runner-bench guest_runner_bench)
target_compile_definitions(runner_bench PRIVATE
  BENCH_RUNNER="$<TARGET_FILE:brantovex-runner-bench>"
  BENCH_PROGRAM="${CMAKE_BINARY_DIR}/guest/runner_bench.exe"
  BENCH_LINUX_TWIN="${CMAKE_BINARY_DIR}/guest/runner_bench_linux"
  BENCH_QEMU="${qemu}")
