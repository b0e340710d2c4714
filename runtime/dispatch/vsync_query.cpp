// VSync-query acceleration. The native sequence follows the configured
// routine instruction by instruction: the same fetches, steps, stores, timed
// loads and block-exit checks as its translated form, except that the two
// device reads through the pointer variables are timed only and yield 0.
#include "runtime/dispatch/vsync_query.h"

#include <cstdio>

#include "generated/psx_runtime.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/dispatch/game_dispatch.h"

namespace {

// The pointer variables must hold exactly these values. A mirror such as 0xBF801814 does not match
// and sends the call back to the guest's routine.
constexpr uint32_t kGpuStat = 0x1F801814u, kTimer1Count = 0x1F801110u;
constexpr uint32_t kSkipMin = 65, kSkipMax = 1200000;
constexpr uint32_t kSp = 29, kRa = 31, kV0 = 2, kA0 = 4, kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11,
                   kT4 = 12, kS0 = 16;

struct SiteList {
    uint32_t sites[PSX_VSYNC_QUERY_MAX_SITES];
    uint32_t count;
};

struct HorizonCounters {
    uint64_t hits, cycles;
};

// Where the routine and its variables are.
struct VsyncQueryConfig {
    uint32_t func, counter, gpustat_ptr, timer1_ptr, timer1_cache;
};

// The switches start on, yet nothing is accelerated through psx_vsync_query_hle_try until a
// routine is configured, since cfg.func starts at 0.
struct VsyncQueryState {
    VsyncQueryConfig cfg;
    uint32_t enabled = 1, horizon_enabled = 1, extra_horizon_enabled = 1, horizon_any = 0;
    SiteList horizon_sites, extra_horizon_sites;
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
    HorizonCounters horizon, extra_horizon;
};

VsyncQueryState s_vq;

bool in_list(const SiteList& l, uint32_t address) {
    for (uint32_t i = 0; i < l.count; ++i)
        if (l.sites[i] == address) return true;
    return false;
}

void add_site(SiteList& l, uint32_t address) {
    // Zero, a repeated address and an address beyond the list's capacity are dropped silently, so
    // the count in the statistics is the way to see what was kept.
    if (address == 0 || l.count >= PSX_VSYNC_QUERY_MAX_SITES || in_list(l, address)) return;
    l.sites[l.count++] = address;
}

int set_switch(uint32_t& field, int on) {
    // Values other than 0 and 1 change nothing, so a call with -1 just reads the switch.
    if (on == 0 || on == 1) field = uint32_t(on);
    return int(field);
}

// While a load runs, a call from a horizon site lets the clock jump to the
// next event instead of polling towards it.
void horizon_skip(uint32_t ret_addr) {
    // An address in both lists counts as class 1, so switching the extra sites off does not stop
    // it.
    const int cls = in_list(s_vq.horizon_sites, ret_addr)         ? 1
                    : in_list(s_vq.extra_horizon_sites, ret_addr) ? 2
                                                                  : 0;
    if (!s_vq.horizon_enabled || !cdrom_load_in_progress()) return;
    // With horizon_any set, the caller's address no longer matters, and a call from outside both
    // lists is counted under horizon.
    if (!(s_vq.horizon_any || cls == 1 || (cls == 2 && s_vq.extra_horizon_enabled))) return;
    uint32_t k = cycles_to_next_event();
    // An event at most 64 cycles away is too near to be worth a jump, so the drive's own interrupt
    // is tried instead. If k is 50 and the drive answers 5000, the clock moves by 5000; if it
    // answers 40, nothing happens.
    if (k <= 64) k = cdrom_cycles_to_irq(255);
    if (k < kSkipMin || k > kSkipMax) return;
    psx_advance_cycles(k);
    HorizonCounters& c = cls == 2 ? s_vq.extra_horizon : s_vq.horizon;
    c.hits++;
    c.cycles += k;
}

void store_word(CPUState* ctx, uint32_t address, uint32_t value, uint32_t pc) {
    // Set before the write so that whatever observes the store sees the address of the instruction
    // it stands for.
    g_debug_last_store_pc = pc;
    ctx->write32(address, value);
}

// The upper half that LUI loads when the low half is added as a signed offset: 0x8001A954 gives
// 0x80020000, because 0xA954 counts as negative, while 0x80011234 gives 0x80010000.
uint32_t hi_part(uint32_t address) { return (address + 0x8000u) & 0xFFFF0000u; }

// The routine for a0 = -1 from its entry f. The stack pointer and the
// variable addresses are word aligned (checked by the caller), so none of
// the routine's alignment traps can fire.
void run_sequence(CPUState* ctx, const VsyncQueryConfig& c) {
    const uint32_t f = c.func;
    // Paired with psx_cyc_bb_defer_end at the end; a return added in between would leave the count
    // raised.
    g_psx_cyc_bb_defer++;
    uint32_t* r = ctx->gpr;
    // Fetches are charged once per 16 bytes of the routine, the size of an instruction-cache line,
    // and again at f + 0x34, where the second block starts.
    psx_rt_icache_fetch(ctx, f);
    // Bit n of the mask stands for register n used by the instruction: 0x20000000 is sp, and
    // 0xA0000000 below is ra and sp.
    psx_cyc_step(ctx, 0x20000000u);
    r[kSp] -= 8;
    psx_cyc_step(ctx, 0x20010000u);
    store_word(ctx, r[kSp], r[kS0], f + 0x04);
    psx_cyc_step(ctx, 0xA0000000u);
    store_word(ctx, r[kSp] + 4, r[kRa], f + 0x08);
    psx_cyc_step(ctx, 0x00000100u);
    psx_rt_icache_fetch(ctx, f + 0x10);
    r[kT0] = psx_cyc_load_word(ctx, c.gpustat_ptr, kT0, 0x00000100u);
    psx_cyc_step(ctx, 0x00000200u);
    r[kT1] = psx_cyc_load_word(ctx, c.timer1_ptr, kT1, 0x00000200u);
    psx_cyc_load_word_timing_only(ctx, kGpuStat, kT2, 0x00000100u);
    // The register is set although it is overwritten later, because the exit check between the
    // blocks can expose it to a handler.
    r[kT2] = 0;
    psx_rt_icache_fetch(ctx, f + 0x20);
    psx_cyc_load_word_timing_only(ctx, kTimer1Count, kT3, 0x00000200u);
    r[kT3] = 0;
    psx_cyc_step(ctx, 0x00001000u);
    r[kS0] = psx_cyc_load_word(ctx, c.timer1_cache, kS0, 0x00001000u);
    // bgez a0 (not taken) and its delay slot close the first block.
    psx_cyc_step(ctx, 0x00000010u);
    psx_rt_icache_fetch(ctx, f + 0x30);
    psx_cyc_step(ctx, 0x00000001u);
    // The batched cycles go into the clock first, so the exit check judges interrupts by the
    // current time.
    psx_cyc_batch_flush();
    psx_exit_check(ctx, f + 0x34);
    psx_rt_icache_fetch(ctx, f + 0x34);
    psx_cyc_step(ctx, 0x00001000u);
    // The routine leaves this address half in t4, so it is kept for a caller that looks at the
    // register.
    r[kT4] = hi_part(c.counter);
    // The routine's result: v0 gets the guest's own counter variable.
    r[kV0] = psx_cyc_load_word(ctx, c.counter, kV0, 0x00001000u);
    psx_cyc_step(ctx, 0x00010401u);
    r[kT2] = r[kS0];
    psx_rt_icache_fetch(ctx, f + 0x40);
    psx_cyc_step(ctx, 0x00000801u);
    r[kT3] = 0;
    r[kS0] = psx_cyc_load_word(ctx, r[kSp], kS0, 0x20000000u);
    r[kRa] = psx_cyc_load_word(ctx, r[kSp] + 4, kRa, 0x20000000u);
    // The jump takes its target from ra before its delay slot releases the stack frame.
    const uint32_t target = r[kRa];
    psx_cyc_step(ctx, 0x80000000u);
    psx_rt_icache_fetch(ctx, f + 0x50);
    psx_cyc_step(ctx, 0x20000000u);
    r[kSp] += 8;
    psx_cyc_batch_flush();
    psx_exit_check(ctx, target);
    ctx->pc = target;
    psx_cyc_bb_defer_end();
}

int perform(CPUState* ctx, const VsyncQueryConfig& c) {
    // OR-ing the addresses lets one test cover all five: a low bit set in any of them survives
    // into the result.
    const uint32_t aligned =
        ctx->gpr[kSp] | c.counter | c.timer1_cache | c.gpustat_ptr | c.timer1_ptr;
    if ((aligned & 3u) != 0 || ctx->read32(c.gpustat_ptr) != kGpuStat ||
        ctx->read32(c.timer1_ptr) != kTimer1Count) {
        // Up to here no register or guest memory has been written, so the guest's routine can
        // still run from its entry.
        s_vq.fallback_layout++;
        return 0;
    }
    s_vq.handled++;
    // The jump comes before the sequence, so the exit checks inside it already see the advanced
    // clock.
    horizon_skip(ctx->gpr[kRa]);
    run_sequence(ctx, c);
    return 1;
}

int offer(CPUState* ctx) {
    // Each offered call ends in exactly one other counter, so calls equals handled plus the three
    // fallback counts.
    s_vq.calls++;
    // Only a0 = -1, the query for the counter, is handled; other modes and a disabled switch both
    // count as fallback_mode.
    if (!s_vq.enabled || ctx->gpr[kA0] != 0xFFFFFFFFu) {
        s_vq.fallback_mode++;
        return 0;
    }
    if (g_precise_mode) {
        s_vq.fallback_diagnostic++;
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// The routine's address, or while none is configured an odd one that no
// routine entry has.
uint32_t g_vsync_query_offer_key = 1;

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache) {
    s_vq.cfg = {func, counter, gpustat_ptr, timer1_ptr, timer1_cache};
    g_vsync_query_offer_key = func != 0 ? func : 1u;
    psx_game_verdicts_mark_offer();
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t address) {
    // The second test matters while nothing is configured: the key is then 1, and an address of 1
    // would match it. Calls refused here are not counted.
    if (address != g_vsync_query_offer_key || s_vq.cfg.func == 0) return 0;
    return offer(ctx) ? perform(ctx, s_vq.cfg) : 0;
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    if (!offer(ctx)) return 0;
    // Works on the addresses passed in and leaves the stored configuration and the offer key as
    // they are.
    return perform(ctx, {func, counter, gpustat_ptr, timer1_ptr, timer1_cache});
}

int psx_vsync_query_hle_set_enabled(int on) { return set_switch(s_vq.enabled, on); }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return set_switch(s_vq.horizon_enabled, on); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    return set_switch(s_vq.extra_horizon_enabled, on);
}
int psx_vsync_query_hle_set_horizon_any(int on) { return set_switch(s_vq.horizon_any, on); }

// The site is the value of ra at the call, that is the address after the call's delay slot, not
// that of the call itself.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ret_addr) {
    add_site(s_vq.horizon_sites, ret_addr);
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ret_addr) {
    add_site(s_vq.extra_horizon_sites, ret_addr);
}

int psx_vsync_query_hle_stats_json(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    using ull = unsigned long long;
    // Writes members without the outer braces. The result is the length of the full text, so a
    // value of capacity or more means it was cut off.
    return std::snprintf(
        buffer, size_t(capacity),
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
        "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
        "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,"
        "\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,"
        "\"extra_horizon_cycles\":%llu",
        int(s_vq.enabled), int(s_vq.horizon_enabled), int(s_vq.extra_horizon_enabled),
        int(s_vq.horizon_any), ull(s_vq.calls), ull(s_vq.handled), ull(s_vq.fallback_mode),
        ull(s_vq.fallback_diagnostic), ull(s_vq.fallback_layout), s_vq.horizon_sites.count,
        ull(s_vq.horizon.hits), ull(s_vq.horizon.cycles), s_vq.extra_horizon_sites.count,
        ull(s_vq.extra_horizon.hits), ull(s_vq.extra_horizon.cycles));
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    // Either pointer may be null when the caller wants just one of the sums.
    if (hits != nullptr) *hits = s_vq.horizon.hits + s_vq.extra_horizon.hits;
    if (cycles != nullptr) *cycles = s_vq.horizon.cycles + s_vq.extra_horizon.cycles;
}

}  // extern "C"
