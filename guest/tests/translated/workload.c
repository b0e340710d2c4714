/* Benchmark program: the shared workload, run for the number of rounds the
 * host leaves at ROUNDS, its result left at RESULT. */
#include "guest.h"
#include "compute.h"

#define ROUNDS (*(volatile u32*)0x80100000u)
#define RESULT (*(volatile u32*)0x80100004u)

void _exit(int code) {
    (void)code;
    __asm__ volatile("break 0x7");
    for (;;) {
    }
}

int main(void) {
    RESULT = compute_workload(ROUNDS);
    return 0;
}
