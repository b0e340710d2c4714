/* Test program for the translator: runs the shared integer work and a few
 * instruction corner cases, leaves the results at RESULTS and ends on a
 * BREAK, which the test harness takes as the end of the run. */
#include "guest.h"
#include "compute.h"

#define RESULTS ((volatile u32*)0x80100000u)
#define CORNER (RESULTS + COMPUTE_RESULTS)

static u32 out[COMPUTE_RESULTS];

/* Divide and multiply corner cases the C compiler would not emit. */
static void corner_cases(void) {
    u32 lo, hi;
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(7), "r"(0));
    CORNER[0] = lo; CORNER[1] = hi;
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(-7), "r"(0));
    CORNER[2] = lo; CORNER[3] = hi;
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(0x80000000u), "r"(-1));
    CORNER[4] = lo; CORNER[5] = hi;
    __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(0x12345678u), "r"(0));
    CORNER[6] = lo; CORNER[7] = hi;
    __asm__ volatile("mult %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(0x80000000u), "r"(0x80000000u));
    CORNER[8] = lo; CORNER[9] = hi;
    __asm__ volatile("multu %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(0xFFFFFFFFu), "r"(0xFFFFFFFFu));
    CORNER[10] = lo; CORNER[11] = hi;
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(lo), "=r"(hi) : "r"(-7), "r"(2));
    CORNER[12] = lo; CORNER[13] = hi;
}

void _exit(int code) {
    (void)code;
    __asm__ volatile("break 0x7");
    for (;;) {
    }
}

int main(void) {
    compute_all(out);
    for (u32 i = 0; i < COMPUTE_RESULTS; i++) RESULTS[i] = out[i];
    corner_cases();
    return 0;
}
