/* The GTE (coprocessor 2) as translated code, the interpreter and overlay
 * libraries see it: one command entry and the four register moves. Its
 * registers live in the CPU context; plain C, generated code includes it. */
#ifndef BRANTOVEX_RUNTIME_CORE_GTE_H
#define BRANTOVEX_RUNTIME_CORE_GTE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* COP2 command: word is the instruction's low 25 bits. Runs the command on
 * the context's GTE words and charges its latency to the clock. */
void gte_execute(CPUState* cpu, uint32_t word);

/* MFC2 / CFC2 (and the register side of SWC2). reg is taken modulo 256;
 * indexes past the register file read 0. */
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);

/* MTC2 / CTC2 (and LWC2). reg is taken modulo 256; indexes past the
 * register file are ignored. */
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);

/* Brings all 64 GTE words to their canonical form and drops precision data
 * recorded for the old words; called after a save state is loaded. */
void gte_canonicalize_cpu_state(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
