/* Rounds of the benchmark workload: over two minutes of console time, so a
 * translated run takes over a second and start-up stays a small share. */
#ifndef GUEST_TESTS_RUNNER_BENCH_ROUNDS_H
#define GUEST_TESTS_RUNNER_BENCH_ROUNDS_H
#define BENCH_ROUNDS 320000u
#endif
