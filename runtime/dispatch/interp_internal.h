/* Pieces of the interpreter shared by its files: field decoding, the
 * exception and report paths, and the per-group executors. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_INTERNAL_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_INTERNAL_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

namespace interp {

inline uint32_t op_of(uint32_t i) { return i >> 26; }
inline uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t rd_of(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t sa_of(uint32_t i) { return (i >> 6) & 31u; }
inline uint32_t fn_of(uint32_t i) { return i & 63u; }
inline uint32_t simm_of(uint32_t i) { return uint32_t(int32_t(int16_t(i & 0xFFFFu))); }
inline uint32_t imm_of(uint32_t i) { return i & 0xFFFFu; }

/* The word at a guest address known to lie in RAM. */
inline uint32_t ram_word(uint32_t address) {
    const uint8_t* p = g_psx_ram + (address & 0x1FFFFFFCu & g_psx_ram_mask);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/* Exception codes of CAUSE. */
constexpr uint32_t kExcAdEL = 4;
constexpr uint32_t kExcAdES = 5;

/* Records an instruction the interpreter does not run; returns 1. */
int report_unsupported(uint32_t pc, uint32_t insn, const char* reason);
/* Enters the address-error exception for the instruction at pc; returns 1. */
int address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code);

/* Stores (SB, SH, SWL, SW, SWR), after the cycle step. */
int exec_store(CPUState* ctx, uint32_t pc, uint32_t insn);
/* COP0 and COP2 moves and commands, LWC2 and SWC2, after the cycle step. */
int exec_cop0(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
int exec_cop2(CPUState* ctx, uint32_t pc, uint32_t insn);
int exec_lwc2(CPUState* ctx, uint32_t insn);
int exec_swc2(CPUState* ctx, uint32_t pc, uint32_t insn);
/* SYSCALL and BREAK and the overflow trap. */
int exec_syscall(CPUState* ctx, uint32_t pc, uint32_t* next_out);
int exec_break(CPUState* ctx, uint32_t pc, uint32_t insn);
int overflow_trap(CPUState* ctx, uint32_t pc);
/* Lowers the register of a draw-distance clamp site at pc in the game's text
 * to the site's maximum before the instruction runs (clamps live only). */
__attribute__((cold)) void clamp_draw_distance(uint32_t* gpr, uint32_t pc, uint32_t insn);

}  // namespace interp

#endif
