/* Widescreen classification of interpreted code: whether a compare or a
 * BLTZ belongs to a routine that culls against the screen edge, and whether
 * an add places a backdrop layer by the camera. Translated routines carry
 * these decisions from their generation; interpreted code is classified at
 * run time from the guest RAM around the instruction, once per address and
 * code generation. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_WS_CLASSIFY_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_WS_CLASSIFY_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

/* One remembered classification: it answers while the address, the code
 * generation and the word in RAM are still those it was made for. */
typedef struct WsMemoEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    uint8_t result;
    int32_t param; /* backdrop magnitude, kept at full width */
} WsMemoEntry;

#define WS_MEMO_ENTRIES 8192u
#define WS_WINDOW_WORDS 264

typedef struct InterpWsState {
    WsMemoEntry cull_memo[WS_MEMO_ENTRIES];
    WsMemoEntry bltz_memo[WS_MEMO_ENTRIES];
    WsMemoEntry backdrop_memo[WS_MEMO_ENTRIES];
    uint32_t cull_window[WS_WINDOW_WORDS];
    uint32_t bltz_window[WS_WINDOW_WORDS];
    uint32_t backdrop_window[WS_WINDOW_WORDS];
} InterpWsState;
extern InterpWsState interp_ws;

#ifdef __cplusplus
extern "C" {
#endif

/* Backdrop kind (0, 1 or 2) of the add at pc in a window of count words
 * read from window_start; the magnitude goes through parameter. */
int psx_ws_backdrop_kind_at(int count, uint32_t window_start, uint32_t pc, int32_t* parameter);
/* The analyses over the backdrop window: the constant a register holds
 * before index (searching no lower than lower), and whether it holds the
 * camera half-word. */
int psx_ws_bd_constant(int index, int lower, uint32_t reg, int depth, uint32_t* value_out);
int psx_ws_bd_camera(int index, int lower, uint32_t reg, int depth);

#ifdef __cplusplus
}
#endif

namespace interp {

/* Nonzero when the routine around pc culls against the screen. */
int ws_cull_site(uint32_t pc);
/* Nonzero when the BLTZ at pc is a screen-cull test. */
int ws_cull_bltz_site(uint32_t pc);

/* The automatic decisions of the executor, asked only while an automatic
 * mode is on. The result SLTI or SLTIU writes, given its plain result. */
uint32_t ws_auto_compare(const uint32_t* gpr, uint32_t pc, uint32_t insn, uint32_t plain);
/* Whether the BLTZ at pc is taken, given its plain decision. */
bool ws_auto_bltz(const uint32_t* gpr, uint32_t pc, uint32_t insn, bool taken);
/* ADDI, ADDIU, ADDU or OR at a classified backdrop add: writes the
 * replacement and returns true; false leaves the instruction to run. */
bool ws_backdrop_rewrite(CPUState* ctx, uint32_t pc, uint32_t insn);

}  // namespace interp

#endif
