/* What the interpreter and dirty-RAM dispatch keep between dispatches: the
 * held load, the interrupt pacing, the confined span, the report of an
 * unsupported instruction and of the last abandoned run, the counters the
 * diagnostics read, the settings the program entry gives, and the evidence
 * of the code that ran. Main thread only. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_STATE_H
#define BRANTOVEX_RUNTIME_DISPATCH_DIRTY_RAM_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The last interpreted block, for the crash report and the freeze dumps. */
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, sp, frame;
} DirtyRamBlockLog;

typedef struct DirtyRamState {
    /* The held load of code in the kernel area and the BIOS ROM: a loaded
     * value reaches its register only after the next instruction. */
    int s_ld_pend_armed;
    int s_ld_pend_age;
    uint32_t s_ld_pend_val;
    uint32_t s_ld_pend_rt;

    /* Instruction count at the last interrupt check, and the entry-poll
     * counter. */
    uint64_t s_last_dirty_irq_pump_insns;
    uint32_t s_interp_entry_poll;
    /* Confined span [lo, hi) of physical addresses; hi 0 = none. */
    uint32_t s_span_lo, s_span_hi;

    /* Unsupported-instruction report, read by the dispatcher after each
     * word. */
    int g_unsupported_seen;
    uint32_t g_unsupported_pc;
    uint32_t g_unsupported_insn;
    const char* g_unsupported_reason;
    uint64_t g_dirty_ram_aborts;

    /* Instruction freeze: the nth dispatch to the physical address sets the
     * reached flag, which freezes the instruction log like g_insn_log_frozen
     * (address 0: off). Set by a debug command. */
    uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_freeze_reached;

    uint64_t g_dirty_ram_block_log_seq;
    DirtyRamBlockLog g_dirty_ram_block_log;
    /* For the crash report: the address the recursion guard tripped at. */
    uint32_t g_psx_recursion_func;

    /* Settings and state shared with the program entry and code-write
     * watching; dirty_ram_set_text_image_lo and
     * dirty_ram_set_overlay_region_floor are the bounds' only writers. */
    uint32_t g_text_image_lo;
    uint32_t g_overlay_region_floor;
    uint32_t g_dirty_interp_chain_target;
    int g_mixed_depth;
    uint32_t g_nl_exit_code;

    uint64_t g_dirty_ram_insns_run;
    uint64_t g_dirty_ram_blocks_run;
    uint64_t g_dirty_window_dispatches;
    uint64_t g_dirty_ram_native_handoffs;
    uint64_t g_dirty_ram_guard_yields;
    uint64_t g_sentinel_reach_dirty;
    uint64_t g_dirty_pump_count;
    uint64_t g_dirty_pump_max_gap_insns;
    uint64_t g_psx_bail_first;
    uint64_t g_psx_bail_resolved;

    /* The last abandoned run. */
    const char* g_dirty_ram_last_unsupported_reason;
    uint32_t g_dirty_ram_last_unsupported_insn;
    uint32_t g_dirty_ram_last_unsupported_pc;
    uint32_t g_dirty_ram_last_unsupported_insns;
    uint32_t g_dirty_ram_last_unsupported_entry_sp;
    uint32_t g_dirty_ram_last_unsupported_entry_ra;
    uint32_t g_dirty_ram_last_unsupported_entry;
    uint64_t g_dirty_ram_unsupported_midblock;

    /* Filled the first time a dispatch ends with a continuation of 0. */
    uint64_t g_pczero_count;
    uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
        g_pczero_dirty_safe;
} DirtyRamState;
extern DirtyRamState g_dirty_ram;

/* The interpreter's evidence of the code it ran, which overlay capture
 * copies and clears: one bit per RAM word, one per 4 KiB page. Apart from
 * the rest, as it is large and starts zero. */
typedef struct DirtyRamCoverage {
    uint32_t g_dirty_ram_exec_pc_bitmap[65536];
    uint32_t g_dirty_ram_exec_page_bitmap[64];
    uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
    /* For KUSEG, KSEG0 and KSEG1 addresses. */
    uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];
    /* One bit per page whose dispatched-pc or segment bits may be set:
     * every writer of those bits sets it too. */
    uint32_t g_dirty_ram_dispatch_page_bitmap[64];
} DirtyRamCoverage;
extern DirtyRamCoverage g_dirty_ram_coverage;

#ifdef __cplusplus
}
#endif

#endif
