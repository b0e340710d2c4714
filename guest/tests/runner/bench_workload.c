/* The benchmark program: the shared CPU-bound workload for a fixed number
 * of rounds, its result printed as one hexadecimal word. */
#include "check.h"
#include "compute.h"
#include "bench_rounds.h"

int main(void) {
    tty_hex(compute_workload(BENCH_ROUNDS));
    tty_putc('\n');
    return 0;
}
