/* Rounds of the benchmark workload: a few seconds of console time. */
#ifndef GUEST_TESTS_RUNNER_BENCH_ROUNDS_H
#define GUEST_TESTS_RUNNER_BENCH_ROUNDS_H
#define BENCH_ROUNDS 8000u
#endif
