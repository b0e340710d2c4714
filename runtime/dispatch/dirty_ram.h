/* Dirty-RAM dispatch: decides who runs guest code whose translated routine
 * must not run (translated code after all, an overlay, or the interpreter),
 * runs the interpreter loop, performs the calls interpreted code makes, and
 * runs guest code confined to an address span. Main thread only. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_H
#define BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interp_resume.h"
#include "runtime/dispatch/dirty_ram_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1: handled, ctx->pc holds the continuation (0 = the routine returned, stop
 * = reached the caller's return address). 0: not handled here. */
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop);
/* The same for the compiled-in BIOS loop over `img` when its table knows no
 * address: clean game text then runs under that loop's token (see
 * game_dispatch.h). */
struct BiosDispatchImage;
int dirty_ram_dispatch_bios_loop(const struct BiosDispatchImage* img, CPUState* ctx, uint32_t pc,
                                 uint32_t stop);

int interp_enter_compiled(CPUState* ctx, uint32_t pc);
int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_out);
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site);

/* Call-out rule for JAL (is_jalr 0) and JALR executed by the interpreter.
 * Same results as exec_one_fetched. */
int dirty_ram_call_out(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg, int is_jalr,
                       uint32_t* next_out);
/* The call-out rule's usual outcome on its own: 1, with the context's pc the
 * target, when the rule follows the callee inside the interpreter from a kept
 * verdict and nothing else (no mod hook, no call/return watch) takes part;
 * 0, having changed nothing, when the full rule must run. */
int dirty_ram_call_follows_at_once(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg,
                                   int is_jalr);

typedef struct DirtyRamSpanFailure {
    uint32_t reason;
    uint32_t address;
    uint32_t span_start;
    uint32_t stop;
    uint32_t return_address;
    uint32_t unexpected;
    uint64_t instructions;
} DirtyRamSpanFailure;

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t stop, uint32_t budget);
void dirty_ram_span_get(uint32_t* lo_out, uint32_t* hi_out);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);

typedef struct DirtyRamLdDelayRecord {
    uint32_t reg, value, age, armed;
} DirtyRamLdDelayRecord;

void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord* record);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord* record);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
uint32_t dirty_ram_ld_delay_flush(uint32_t* registers);

int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
/* One crossing between compiled and interpreted code for the cross-call
 * probe: phase 0 before a probed call, 1 after it. */
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t return_address,
                                uint32_t phase);
uint64_t dirty_ram_xprobe_calls(uint32_t phase);
/* The recursion limit as read from "PSX_RECURSION_LIMIT". */
int dirty_ram_recursion_limit(void);
/* Lets the recursion guard trip again; tests only. */
void dirty_ram_recursion_guard_reset_for_tests(void);

/* The only writers of the rule bounds in g_dirty_ram: kept code verdicts
 * are looked at again after each. */
void dirty_ram_set_text_image_lo(uint32_t offset);
void dirty_ram_set_overlay_region_floor(uint32_t offset);

typedef struct DirtyRamPcEntry {
    uint32_t address;
    uint64_t dispatches;
    uint64_t instructions;
    uint64_t fresh_entries;
    uint32_t resident_crc;
    uint8_t crc_valid;
    uint32_t last_ra;
} DirtyRamPcEntry;

#define DIRTY_RAM_PC_TABLE_SIZE 262144u
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];

#ifdef __cplusplus
}
#endif

#endif
