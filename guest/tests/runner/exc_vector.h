/* What programs with their own exception handler (exc_handler.S) share: SR
 * access and the vector stub that jumps to the handler. */
#ifndef GUEST_TESTS_RUNNER_EXC_VECTOR_H
#define GUEST_TESTS_RUNNER_EXC_VECTOR_H

#include "guest.h"

extern volatile u32 exc_log[7];
void exc_handler(void);
u32 syscall_return(void);

static inline u32 get_sr(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static inline void set_sr(u32 v) { __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(v)); }

/* lui k0, hi; addiu k0, k0, lo; jr k0; nop */
static inline void install_vector(void) {
    const u32 h = (u32)exc_handler;
    volatile u32* v = (volatile u32*)0x80000080u;
    v[0] = 0x3C1A0000u | ((h + 0x8000u) >> 16);
    v[1] = 0x275A0000u | (h & 0xFFFFu);
    v[2] = 0x03400008u;
    v[3] = 0;
}

#endif
