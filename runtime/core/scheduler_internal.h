/* Shared between the run loop and the fiber regime of the thread scheduler.
 * Internal to runtime/core. */
#ifndef BRANTOVEX_RUNTIME_CORE_SCHEDULER_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_SCHEDULER_INTERNAL_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

void sched_note_switch(CPUState* cpu, uint32_t kind, uint32_t from, uint32_t to);
[[noreturn]] void sched_crash(const char* fmt, uint32_t a, uint32_t b, const char* where);
void sched_load_regs_and_pop(CPUState* cpu, uint32_t tcb, bool with_k0);
uint32_t sched_return_into_current(CPUState* cpu);
uint32_t sched_change_thread_hle(CPUState* cpu, uint32_t target);
uint32_t sched_change_thread_fiber(CPUState* cpu, uint32_t target);

#endif
