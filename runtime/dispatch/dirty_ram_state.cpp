// State of the interpreter and dirty-RAM dispatch that diagnostics and the
// clock read. It references nothing else of the interpreter, so reading it
// never pulls the interpreter into a program.
#include "runtime/dispatch/dirty_ram.h"

#include "diagnostics/recorder_stamps.h"
#include "runtime/core/clock_restore.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dirty_ram_state.h"
#include "runtime/dispatch/interp.h"

extern "C" {

DirtyRamState g_dirty_ram = {
    .g_text_image_lo = 0x10000u,
    .g_overlay_region_floor = 0x98000u,
};
DirtyRamCoverage g_dirty_ram_coverage;

void dirty_ram_set_text_image_lo(uint32_t offset) {
    g_dirty_ram.g_text_image_lo = offset;
    code_watch_note_rule_bounds();
}

void dirty_ram_set_overlay_region_floor(uint32_t offset) {
    g_dirty_ram.g_overlay_region_floor = offset;
    code_watch_note_rule_bounds();
}

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord* record) {
    if (record == nullptr) return;
    record->reg = g_dirty_ram.s_ld_pend_rt;
    record->value = g_dirty_ram.s_ld_pend_val;
    record->age = uint32_t(g_dirty_ram.s_ld_pend_age);
    record->armed = uint32_t(g_dirty_ram.s_ld_pend_armed);
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord* record) {
    if (record == nullptr) return;
    // A record from a render-pass snapshot still names a register: keep it in range.
    g_dirty_ram.s_ld_pend_rt = record->reg & 31u;
    g_dirty_ram.s_ld_pend_val = record->value;
    g_dirty_ram.s_ld_pend_age = record->age ? 1 : 0;
    g_dirty_ram.s_ld_pend_armed = record->armed ? 1 : 0;
}

uint32_t dirty_ram_ld_delay_flush(uint32_t* registers) {
    uint32_t rt = g_dirty_ram.s_ld_pend_rt & 31u;
    if (g_dirty_ram.s_ld_pend_armed && registers != nullptr && rt != 0)
        registers[rt] = g_dirty_ram.s_ld_pend_val;
    g_dirty_ram.s_ld_pend_armed = 0;
    g_dirty_ram.s_ld_pend_age = 0;
    return rt;
}

void interp_ld_flush(CPUState* ctx) { dirty_ram_ld_delay_flush(ctx->gpr); }

}  // extern "C"

namespace {

// Code watching reads the dirty-RAM rule bounds and clears the records of
// code run on a page a store lands on; it is told where they are as soon as
// the program starts.
[[maybe_unused]] const bool attached_to_code_watch = [] {
    const CodeWatchDispatch part = {&g_dirty_ram.g_text_image_lo,
                                    &g_dirty_ram.g_overlay_region_floor,
                                    g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap,
                                    g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap,
                                    g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
                                    g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap,
                                    g_dirty_ram_coverage.g_dirty_ram_dispatch_page_bitmap};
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
