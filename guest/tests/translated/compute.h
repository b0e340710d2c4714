/* Integer work shared by the translated-code test program, its Linux twin
 * run under qemu and the host that computes the expected values. Plain C
 * without undefined behaviour, so every compiler agrees on the results. */
#ifndef GUEST_TESTS_TRANSLATED_COMPUTE_H
#define GUEST_TESTS_TRANSLATED_COMPUTE_H

#define COMPUTE_RESULTS 16

/* Fills out[0..COMPUTE_RESULTS-1]. */
void compute_all(unsigned int* out);

/* A CPU-bound workload for the benchmark: loops, memory traffic and calls. */
unsigned int compute_workload(unsigned int rounds);

#endif
