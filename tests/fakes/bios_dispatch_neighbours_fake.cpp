#include "fakes/bios_dispatch_neighbours_fake.h"

#include "runtime/core/code_watch.h"
#include "runtime/core/icache.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram_state.h"

namespace fake_bios_dispatch {

namespace {
State s;
}

State& state() { return s; }
// Every answer is new: the words the loop keeps answers under move.
void reset() {
    s = State{};
    g_code_watch_stamp++;
    g_psx_kbless_epoch++;
}

}  // namespace fake_bios_dispatch

using fake_bios_dispatch::state;

extern "C" {

int32_t g_psx_dispatch_depth;
DirtyRamState g_dirty_ram;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
uint64_t s_frame_count;
int (*g_psx_bios_hle_hook)(CPUState*, uint32_t);
uint32_t g_psx_bios_hle_shell_offer = 0xFFFFFFFFu;

// Always wanted: every dispatch reaches the recording fake below.
uint32_t g_fntrace_wanted = FNTRACE_WANT_ENTRIES;
uint32_t g_fntrace_prev_sp;
uint64_t g_fntrace_last_flat;
int g_parity_trace_armed;
PsxDispTailEntry g_disp_tail[PSX_DISP_TAIL_SIZE];
uint64_t g_disp_tail_seq;
void fntrace_record(CPUState*, uint32_t address) { state().traced.push_back(address); }
int fntrace_is_game_started(void) { return state().game_started ? 1 : 0; }
// An empty table: every miss reaches the recording fake below.
PsxSegmentMissState g_segment_miss;
void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                                  uint32_t, uint32_t kind) {
    state().misses.push_back({address, home, r31, sp, kind});
}
void debug_server_trace_dispatch(uint32_t) {}
int psx_game_address_in_text(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= state().text_lo && phys < state().text_hi ? 1 : 0;
}
int dirty_ram_text_native_ok(uint32_t phys) {
    state().dirty_asked++;
    return state().native_ok.count(phys) ? 1 : 0;
}
int dirty_ram_is_dirty(uint32_t address) {
    state().dirty_asked++;
    return state().dirty.count(address & 0x1FFFFFFFu) ? 1 : 0;
}
// The code watching faked here reads nothing its providers attach.
void code_watch_attach_dispatch(const CodeWatchDispatch*) {}
int code_watch_exec_records_are(const uint32_t*, const uint32_t*) { return 0; }
void code_watch_attach_overlay_loader(const CodeWatchOverlayLoader*) {}
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop) {
    state().dirty_dispatched.push_back(pc);
    return state().dirty_dispatch ? state().dirty_dispatch(ctx, pc, stop) : 0;
}
// The loop's fallback is the same dispatch to these tests.
int dirty_ram_dispatch_bios_loop(const BiosDispatchImage*, CPUState* ctx, uint32_t pc,
                                 uint32_t stop) {
    return dirty_ram_dispatch(ctx, pc, stop);
}
uint64_t g_code_watch_stamp = 1;
uint64_t g_psx_kbless_epoch = 1;
uint64_t g_psx_kbless_native_hits;
int psx_kernel_bless_dispatchable(uint32_t phys) {
    state().bless_asked++;
    if (!state().blessed.count(phys)) return 0;
    g_psx_kbless_native_hits++;
    return 1;
}
void psx_unknown_dispatch(CPUState* ctx, uint32_t, uint32_t key) {
    state().unknown_keys.push_back(key);
    ctx->pc = 0;  // the trap's recovery: the call returns
}
uint32_t g_rfe_escape_pending;
void psx_rfe_escape_check(CPUState*) {}
void psx_check_interrupts_at(CPUState*, uint32_t pc) { state().checked_at.push_back(pc); }
void psx_check_interrupts(CPUState*) { state().interrupt_checks++; }
// No line ever holds a fetched address, so every fetch reaches the fake.
uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
void psx_icache_fetch(CPUState*, uint32_t pc) { state().fetches.push_back(pc); }
void psx_guest_tty_putchar(int c) { state().tty += char(c); }

}  // extern "C"
