// Native overlay dispatch as diagnostics, tests and set-up reach it: the
// switches, the native block list, the probe of one pc and the counters.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_DISPATCH_H
#define BRANTOVEX_OVERLAYS_OVERLAY_DISPATCH_H

#include <cstdint>

#include "runtime/core/cpu_state.h"

struct OverlayDispatchCounters {
    uint64_t s_disp_native, s_disp_interp, s_would_run_native, s_native_calls_total,
        s_diffgate_interp, s_segment_native, s_segment_alias_interp, s_native_block_hits, s_lookups;
    uint32_t s_selfmod, s_last_write_addr, s_last_write_size, s_last_write_pc;
};

extern "C" {
// Dirty-RAM dispatch and the interpreter's call-outs: nonzero when the
// address or the called function ran natively. Attached to dispatch's
// record by overlay_loader_init.
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
// What code-write watching calls: every RAM store, a store into watched
// code, and the end of a RAM restore.
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
void overlay_loader_note_code_write(void);
void overlay_loader_resync_validation_after_restore(void);
int overlay_loader_dispatch_seg(CPUState* cpu, uint32_t pc);
int overlay_find_by_range(uint32_t segment, uint32_t physical_pc);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int n);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_clear_lazy_miss(void);
// The candidate-selection probe: arming it on a 29-bit address resets its
// results (count 0, outcome -2, chosen values -1); each range lookup for
// that address records the candidate it chose and what became of it.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint32_t* count, int32_t* chosen_addr,
                                  int32_t* ci, int32_t* chosen_nranges, int32_t* cands_in_range,
                                  int32_t* crc_matched, int32_t* outcome);
}
const OverlayDispatchCounters& overlay_dispatch_counters();
// The ring of recent native calls: 16,384 entries, the next written at
// *next modulo the size; an entry never written has sequence 0.
struct OverlayNativeRingEntry {
    uint32_t address, crc, frame;
    uint64_t seq;
    int32_t returned;
};
constexpr int kOverlayNativeRing = 16384;
const OverlayNativeRingEntry* overlay_native_ring(uint32_t* next);
// Back to a fresh dispatcher: empty caches, native execution on (tests).
void overlay_dispatch_reset();
// Every entry of the range lookup's pc cache stale: the next lookup of any
// pc walks the range index again.
void overlay_range_pc_cache_stale();

#endif
