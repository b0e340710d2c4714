// Function-entry tracing on the dispatch path: the mod and text hooks, the
// recent-dispatch and stack-domain rings, bail notes, the one-time game
// start, and the function-entry ring of armed or all entries.
#include "runtime/dispatch/fntrace.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "diagnostics/debug_globals.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/fntrace_internal.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/lockstep.h"

using fntrace_detail::s_game_entry_phys;

namespace {

// Only the first s_arm_count entries are valid, without duplicates. They are compared as full
// addresses, so a target armed as 0x80010000 does not match a dispatch of 0x00010000.
uint32_t s_arm_targets[PSX_FNTRACE_ARM_MAX];
uint32_t s_arm_count;
int s_arm_record_all;
// -1 is unread, 0 off, 1 on.
int s_trace_all = -1;  // "PSX_FNTRACE_ALL", read at the first dispatch

constexpr const char* kSeparators = "\t\n\r ,;";

// Entry tracing may record while the switch is unread or on, or anything
// is armed.
void publish_entries() {
    // Must run after each change to these three variables: with the bit clear,
    // fntrace_record_inline may take the short record and never look at the armed targets.
    fntrace_want(FNTRACE_WANT_ENTRIES, s_trace_all != 0 || s_arm_record_all || s_arm_count != 0);
}

bool trace_all() {
    if (s_trace_all < 0) {
        const char* v = std::getenv("PSX_FNTRACE_ALL");
        // Only the first character counts: "01" leaves tracing off, "yes" turns it on. The result
        // is kept, so later changes to the environment have no effect.
        s_trace_all = v != nullptr && v[0] != '0' ? 1 : 0;
        publish_entries();
    }
    return s_trace_all != 0;
}

bool armed(uint32_t address) {
    for (uint32_t i = 0; i < s_arm_count; i++)
        if (s_arm_targets[i] == address) return true;
    return false;
}

[[gnu::noinline]] void record_stack_domain(CPUState* ctx, uint32_t address, uint32_t sp) {
    // Follows a guest pointer: the word at 0x80000108, then the word it points to, stored as the
    // thread. A null pointer records thread 0 instead of reading address 0.
    const uint32_t pcb = psx_read_word(0x80000108u);
    PsxSpDomainEntry& e = g_spdom_ring[g_spdom_seq & (PSX_SPDOM_RING_SIZE - 1)];
    e = PsxSpDomainEntry{g_spdom_seq,
                         psx_get_cycle_count(),
                         g_fntrace_prev_sp,
                         sp,
                         address,
                         ctx->gpr[31],
                         pcb != 0 ? psx_read_word(pcb) : 0,
                         uint32_t(s_frame_count)};
    g_spdom_seq++;
}

void note_stack_domain(CPUState* ctx, uint32_t address) {
    const uint32_t sp = ctx->gpr[29];
    // Only the upper 16 bits matter: 0x801FFF00 to 0x801FE000 is no change, 0x801FFF00 to
    // 0x8000F000 is one. A previous sp of 0 means there is nothing to compare with yet.
    if (g_fntrace_prev_sp != 0 && ((sp ^ g_fntrace_prev_sp) & 0xFFFF0000u) != 0)
        record_stack_domain(ctx, address, sp);
    // Updated on every dispatch, as the short record does too, so the comparison is always with
    // the dispatch just before.
    g_fntrace_prev_sp = sp;
}

bool game_start_condition(uint32_t address) {
    if (s_game_entry_phys == 0) return false;
    // Compared as physical addresses, so the entry is recognised through any segment.
    if ((address & 0x1FFFFFFFu) == s_game_entry_phys) return true;
    // The start also counts when a dispatch lands elsewhere in the game's text, provided the image
    // is registered and the text guard accepts the address.
    return dirty_ram_text_image_registered() && psx_game_address_in_text(address) &&
           psx_game_text_native_ok(address);
}

void game_start_steps(CPUState* ctx) {
    // Raised before the other steps; callers test it first, so the steps run once until
    // fntrace_set_game_range or fntrace_restore_game_started lowers it.
    g_psx_game_started = 1;
    // Without this the wanted word would stay non-zero and every later dispatch would take the
    // full record.
    fntrace_want(FNTRACE_WANT_GAME_START, 0);
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    g_fntrace_hooks.game_started(ctx);
}

// The ring is about 150 MB: it exists only once something is traced. A
// failed allocation drops the record, as a full ring would.
bool ring_ready() {
    if (g_fntrace_ring == nullptr)
        g_fntrace_ring = static_cast<PsxFnTraceRecord*>(
            std::calloc(PSX_FNTRACE_RING_SIZE, sizeof(PsxFnTraceRecord)));
    return g_fntrace_ring != nullptr;
}

// The rarer steps of a dispatch, out of line so that the common one stays
// short.
[[gnu::noinline]] void parity_record(CPUState* ctx, uint32_t address) {
    parity_trace_record(0, address, ctx->gpr[31], ctx->gpr[29], address, parity_rw_cb, ctx);
}

[[gnu::noinline]] void bail_note(uint32_t address, uint32_t ra, uint32_t sp) {
    // Latching the count gives one note per change, not per bail: a rise from 3 to 5 between
    // dispatches is noted once. It also lets fntrace_record_is_short hold again.
    g_fntrace_last_flat = g_psx_bail_flattened;
    psx_bail_record(g_debug_current_func_addr, sp, address, ra);
}

[[gnu::noinline]] void maybe_start_game(CPUState* ctx, uint32_t address) {
    if (game_start_condition(address)) game_start_steps(ctx);
}

[[gnu::noinline]] void ring_record(CPUState* ctx, uint32_t address) {
    if (!ring_ready()) return;
    g_fntrace_ring[g_fntrace_seq & (PSX_FNTRACE_RING_SIZE - 1)] =
        PsxFnTraceRecord{uint32_t(s_frame_count),
                         address,
                         ctx->gpr[31],
                         ctx->gpr[4],
                         ctx->gpr[5],
                         ctx->gpr[6],
                         ctx->gpr[7],
                         ctx->gpr[19],
                         ctx->gpr[29]};
    g_fntrace_seq++;
}

}  // namespace

extern "C" {

void fntrace_record(CPUState* ctx, uint32_t address) {
    // One snapshot serves the whole call, so a bit that a hook changes here takes effect at the
    // next dispatch.
    const uint32_t wanted = __atomic_load_n(&g_fntrace_wanted, __ATOMIC_RELAXED);
    if (wanted & FNTRACE_WANT_MOD) g_fntrace_hooks.mod_dispatch(address);
    // ra and sp are read where they are used, so that little stays live
    // across the calls: no hook here changes them.
    uint64_t cycle = psx_cycle_count + g_psx_cyc_batch;  // psx_get_cycle_count, inline
    // Cycles still held in a local accumulator are not yet in the global count; without them the
    // stamp would lag.
    if (g_psx_cyc_local_acc != nullptr) cycle += *g_psx_cyc_local_acc;
    g_disp_tail[g_disp_tail_seq & (PSX_DISP_TAIL_SIZE - 1)] =
        PsxDispTailEntry{cycle, address, ctx->gpr[31], ctx->gpr[29]};
    g_disp_tail_seq++;
    note_stack_domain(ctx, address);
    if (wanted & FNTRACE_WANT_TEXT) g_fntrace_hooks.text_dispatch(ctx, address);
    if (g_parity_trace_armed) parity_record(ctx, address);
    if (g_psx_bail_flattened != g_fntrace_last_flat) bail_note(address, ctx->gpr[31], ctx->gpr[29]);
    if (!g_psx_game_started) maybe_start_game(ctx, address);

    // Sampled before the freeze below, so the dispatch that reaches the first 0x40 bytes is still
    // recorded and those after it are not.
    const bool was_frozen = g_insn_log_frozen != 0;
    if ((address & 0x1FFFFFFFu) < 0x40) g_insn_log_frozen = 1;
    // Tests the raw switch to leave without a call when tracing is off; -1 passes, so that
    // trace_all on the next line reads the environment.
    if (s_trace_all == 0 && !s_arm_record_all && s_arm_count == 0) return;
    if (!trace_all() && !s_arm_record_all && !armed(address)) return;
    if (!was_frozen) ring_record(ctx, address);
}

void fntrace_mark_game_started(CPUState* ctx) {
    if (!g_psx_game_started) game_start_steps(ctx);
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address) {
    if (!g_psx_game_started && game_start_condition(address)) game_start_steps(ctx);
}

void fntrace_arm(uint32_t target) {
    if (target == 0) {
        fntrace_arm_clear();
    } else if (target == 0xFFFFFFFFu) {
        // Record-all is a flag beside the list: existing targets stay, and fntrace_arm_count does
        // not show it.
        s_arm_record_all = 1;
    } else if (!armed(target) && s_arm_count < PSX_FNTRACE_ARM_MAX) {
        // A duplicate, or a new target once 32 are armed, is dropped silently.
        s_arm_targets[s_arm_count++] = target;
    }
    publish_entries();
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    publish_entries();
}

int fntrace_arm_count(void) { return int(s_arm_count); }

uint32_t fntrace_arm_get(int index) {
    // 0 can only mean out of range, because arming 0 clears the list instead of storing it.
    return index >= 0 && uint32_t(index) < s_arm_count ? s_arm_targets[index] : 0;
}

// Resets only the sequence; the allocation and the old records stay in place until overwritten.
void fntrace_clear(void) { g_fntrace_seq = 0; }

void fntrace_arm_from_env(const char* name) {
    const char* p = name != nullptr ? std::getenv(name) : nullptr;
    if (p == nullptr) return;
    while (*p != 0) {
        p += std::strspn(p, kSeparators);
        if (*p == 0) break;
        const size_t len = std::strcspn(p, kSeparators);
        // The length check keeps a longer word that merely begins with ALL from matching.
        if (len == 3 && strncasecmp(p, "ALL", 3) == 0) {
            fntrace_arm(0xFFFFFFFFu);
        } else {
            char* end = nullptr;
            // Base 0 accepts 0x80010000 as hex, and reads a leading 0 as octal. A token of 0
            // clears what earlier tokens armed.
            const unsigned long v = std::strtoul(p, &end, 0);
            if (end != p) fntrace_arm(uint32_t(v));
        }
        // Skips the whole token, not just the digits parsed, so "0x10zz" arms 0x10 and the rest is
        // ignored.
        p += len;
    }
}

}  // extern "C"
