/* Linux twin of the benchmark program for qemu-mipsel: the same workload and
 * rounds, its result printed the same way. */
#include <stdio.h>

#include "bench_rounds.h"
#include "compute.h"

int main(void) {
    printf("0x%08X\n", compute_workload(BENCH_ROUNDS));
    return 0;
}
