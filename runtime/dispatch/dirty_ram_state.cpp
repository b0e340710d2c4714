// State of the interpreter and dirty-RAM dispatch that diagnostics and the
// clock read. It references nothing else of the interpreter, so reading it
// never pulls the interpreter into a program.
#include "runtime/dispatch/dirty_ram.h"

#include "diagnostics/recorder_stamps.h"
#include "runtime/core/clock_restore.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/interp.h"

extern "C" {

int s_ld_pend_armed;
int s_ld_pend_age;
uint32_t s_ld_pend_val;
uint32_t s_ld_pend_rt;

uint64_t s_last_dirty_irq_pump_insns;
uint32_t s_interp_entry_poll;
uint32_t s_span_lo, s_span_hi;

int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char* g_unsupported_reason;
uint64_t g_dirty_ram_aborts;

uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_freeze_reached;

// The last interpreted block, for the crash report and the freeze dumps.
uint64_t g_dirty_ram_block_log_seq;
DirtyRamBlockLog g_dirty_ram_block_log;
// Read by the crash report; nothing in this runtime records into them.
uint32_t g_psx_recursion_func;
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;

// The interpreter's evidence of the code it ran, which overlay capture
// copies and clears.
uint32_t g_dirty_ram_exec_pc_bitmap[65536];
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];
uint32_t g_dirty_ram_dispatch_page_bitmap[64];

uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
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

const char* g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_insn;
uint32_t g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insns;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry;
uint64_t g_dirty_ram_unsupported_midblock;

uint64_t g_pczero_count;
uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
    g_pczero_dirty_safe;

void dirty_ram_set_text_image_lo(uint32_t offset) {
    g_text_image_lo = offset;
    code_watch_note_rule_bounds();
}

void dirty_ram_set_overlay_region_floor(uint32_t offset) {
    g_overlay_region_floor = offset;
    code_watch_note_rule_bounds();
}

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord* record) {
    if (record == nullptr) return;
    record->reg = s_ld_pend_rt;
    record->value = s_ld_pend_val;
    record->age = uint32_t(s_ld_pend_age);
    record->armed = uint32_t(s_ld_pend_armed);
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord* record) {
    if (record == nullptr) return;
    // A record from a render-pass snapshot still names a register: keep it in range.
    s_ld_pend_rt = record->reg & 31u;
    s_ld_pend_val = record->value;
    s_ld_pend_age = record->age ? 1 : 0;
    s_ld_pend_armed = record->armed ? 1 : 0;
}

uint32_t dirty_ram_ld_delay_flush(uint32_t* registers) {
    uint32_t rt = s_ld_pend_rt & 31u;
    if (s_ld_pend_armed && registers != nullptr && rt != 0) registers[rt] = s_ld_pend_val;
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    return rt;
}

void interp_ld_flush(CPUState* ctx) { dirty_ram_ld_delay_flush(ctx->gpr); }

}  // extern "C"

namespace {

// Code watching reads the dirty-RAM rule bounds and clears the records of
// code run on a page a store lands on; it is told where they are as soon as
// the program starts.
[[maybe_unused]] const bool attached_to_code_watch = [] {
    const CodeWatchDispatch part = {&g_text_image_lo,
                                    &g_overlay_region_floor,
                                    g_dirty_ram_exec_page_bitmap,
                                    g_dirty_ram_exec_pc_bitmap,
                                    g_dirty_ram_dispatch_pc_bitmap,
                                    g_dirty_ram_dispatch_seg_bitmap,
                                    g_dirty_ram_dispatch_page_bitmap};
    code_watch_attach_dispatch(&part);
    return true;
}();

// A restore of the clock drops the held load and restarts the interrupt
// pacing.
[[maybe_unused]] const bool attached_to_clock = [] {
    const ClockRestoreHooks part = {dirty_ram_ld_delay_discard,
                                    dirty_ram_irq_ambient_resync_after_restore};
    psx_clock_attach_restore_hooks(&part);
    return true;
}();

// The event ring tells records made while the interpreter runs apart.
[[maybe_unused]] const bool attached_to_recorders = [] {
    RecorderStamps part = {};
    part.interpreter_active = &g_dirty_interp_active;
    recorder_stamps_attach(&part);
    return true;
}();

}  // namespace
