// A sandboxed render pass: the gate, the checkpoint around the plugin's
// drawing with guest time frozen, the guest-cycle watchdog that cuts a
// runaway pass off, the rollback, optional verification, fault counting
// with disabling, timing and statistics.
//
// The watchdog leaves the guest code by longjmp back into
// psx_mod_render_pass. Every frame it crosses (the plugin's callback, the
// interpreter, the bus, the clock) holds nothing to clean up, and what the
// jump skips is put back from the checkpoint. Everything the pass keeps
// across the jump lives in the static record, never in locals.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "platform/perf_counter.h"
#include "render/widescreen/wide_renderer_hooks.h"
#include "render/widescreen/render_pass.h"
#include "render/widescreen/render_pass_state.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint64_t kDefaultWatchdog = 8000000;
constexpr uint64_t kFaultLimit = 8;
constexpr int kPrintedFaults = 4;
constexpr uint64_t kPrintedMismatches = 8;

double ms(uint64_t ticks) {
    if (rp.s_ms_per_tick <= 0) rp.s_ms_per_tick = 1000.0 / double(psx_perf_frequency());
    return double(ticks) * rp.s_ms_per_tick;
}

void average(double& avg, double d) { avg = avg <= 0 ? d : 0.9 * avg + 0.1 * d; }

bool verifying() {
    if (rp.s_verify < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_VERIFY");
        rp.s_verify = v && *v && *v != '0' ? 1 : 0;
    }
    return rp.s_verify == 1;
}

uint64_t watchdog_limit() {
    if (rp.s_watchdog_limit == 0) {
        const uint64_t v = render_pass_watchdog_parse(std::getenv("PSX_RENDER_PASS_WATCHDOG"));
        if (v)
            std::fprintf(stderr,
                         "brantovex: render pass watchdog lowered to %llu guest cycles "
                         "(PSX_RENDER_PASS_WATCHDOG)\n",
                         static_cast<unsigned long long>(v));
        rp.s_watchdog_limit = v ? v : kDefaultWatchdog;
    }
    return rp.s_watchdog_limit;
}

void watchdog_overrun() {
    RenderPassStats& s = rp.s_stats;
    s.watchdog++;
    s.watchdog_fired = 1;
    if (s.watchdog <= uint64_t(kPrintedFaults)) {
        const CPUState* cpu = rp.s_pass_cpu;
        std::fprintf(stderr,
                     "brantovex: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X "
                     "last_store=0x%08X\n",
                     cpu ? cpu->pc : 0u, g_debug_current_func_addr, cpu ? cpu->gpr[31] : 0u,
                     g_debug_last_store_pc);
    }
    if (rp.s_abort_armed) {
        rp.s_abort_armed = 0;
        longjmp(rp.s_abort_jmp, 1);
    }
}

void note_fault(const char* reason) {
    RenderPassStats& s = rp.s_stats;
    s.aborted++;
    if (s.aborted <= uint64_t(kPrintedFaults)) {
        const bool detail = rp.s_abort_detail[0] != 0;
        std::fprintf(stderr, "brantovex: render pass rolled back (%s%s%s)\n", reason,
                     detail ? "; restored skipped exits: " : "", detail ? rp.s_abort_detail : "");
    }
    rp.s_abort_detail[0] = 0;
    if (s.watchdog + s.vram_leaks >= kFaultLimit && !s.disabled) {
        s.disabled = 1;
        std::fprintf(stderr, "brantovex: render passes disabled for this session after %u faults\n",
                     unsigned(kFaultLimit));
    }
}

// The nesting a pass must leave as it found it. The store and access counts
// and the last store, function and DMA registers move with every pass that
// draws, so they are put back but not held against it.
bool host_nesting_balanced() {
    RenderPassHostValues now;
    render_pass_host_values_take(now);
    const RenderPassHostValues& was = rp.s_ck.host;
    return now.dispatch_depth == was.dispatch_depth && now.call_bail == was.call_bail &&
           now.call_unit_depth == was.call_unit_depth && now.dma_exec_depth == was.dma_exec_depth &&
           now.host_store_depth == was.host_store_depth &&
           now.dirty_interp_active == was.dirty_interp_active && now.exec_phase == was.exec_phase &&
           now.precise_mode == was.precise_mode &&
           std::memcmp(&now.ld_delay, &was.ld_delay, sizeof now.ld_delay) == 0 &&
           now.span[0] == was.span[0] && now.span[1] == was.span[1] && now.bb_defer == was.bb_defer;
}

// The plugin's drawing under the watchdog's escape. Kept out of line so that
// the setjmp frame holds nothing but the static record.
__attribute__((noinline)) void draw_under_watchdog(CPUState* cpu, RenderPassDrawFn draw,
                                                   uint64_t user) {
    if (setjmp(rp.s_abort_jmp) == 0) {
        rp.s_abort_armed = 1;
        rp.s_pass_cpu = cpu;
        const int result = draw(cpu, user, rp.phase);
        rp.s_abort_armed = 0;
        rp.kept = result != 0;
        if (!result) rp.s_stats.discarded++;
        if (verifying() && !host_nesting_balanced()) {
            rp.s_stats.verify_mismatch++;
            std::fprintf(stderr,
                         "brantovex: RENDER PASS VERIFY mismatch (host nesting not balanced after "
                         "the pass)\n");
        }
        return;
    }
    // The watchdog escaped: nothing is kept, the skipped exits are listed.
    rp.kept = 0;
    if (render_pass_host_repairs(rp.s_ck.host, rp.s_abort_detail, sizeof rp.s_abort_detail))
        rp.s_stats.nesting_repairs++;
}

}  // namespace

extern "C" {

uint64_t render_pass_watchdog_parse(const char* value) {
    if (!value || !*value) return 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (end == value || *end != 0 || *value == '-') return 0;
    return n >= 1000 && n <= 7999999 ? n : 0;
}

int psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, int32_t* phases, int capacity) {
    if (!phases || capacity <= 0 || frames < 1 || frames > 8 || offset > 8 ||
        psx_mod_render_pass_status() != 0) {
        rp.s_open_generation = 0;
        return 0;
    }
    uint32_t wanted = 0;
    const uint32_t n = g_wide_renderer.pass_plan(frames, offset, phases, capacity, &wanted);
    RenderPassStats& s = rp.s_stats;
    s.wanted += wanted;
    if (n) {
        rp.s_plan_serial++;
        rp.s_plan_period = frames;
        rp.s_open_generation = 1;
        s.plans++;
        s.planned += n;
    } else if (wanted) {
        s.refused++;
    }
    return int(n);
}

int psx_mod_render_pass(CPUState* cpu, const RenderPassDesc* pass, RenderPassDrawFn draw,
                        uint64_t user) {
    if (!cpu || !pass || !draw || pass->size < 16 || pass->width == 0 || pass->height == 0 ||
        pass->phase < 1 || pass->phase > 65535 || psx_mod_render_pass_status() != 0)
        return 0;
    RenderPassStats& s = rp.s_stats;
    rp.phase = pass->phase;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    rp.t_start = psx_perf_counter();

    const int reuse = rp.s_restored_valid && rp.s_plan_serial == rp.s_restored_plan &&
                      psx_get_cycle_count() == rp.s_restored_cycle &&
                      g_guest_store_count == rp.s_restored_stores;
    if (!g_wide_renderer.pass_begin(pass->x, pass->y, pass->width, pass->height,
                                    rp.s_open_generation, rp.s_plan_period, reuse))
        return 0;
    rp.s_open_generation = 0;
    rp.s_leaks_before = g_wide_renderer.pass_leaks();
    if (!render_pass_checkpoint_buffers(rp.s_ck) || !gpu_pass_checkpoint_save()) {
        g_wide_renderer.pass_end(0, 0);
        return 0;
    }
    gte_precision_checkpoint_begin();
    render_pass_checkpoint_take(rp.s_ck, cpu);
    const bool verify = verifying();
    if (verify) rp.hash_before = render_pass_state_hash(cpu, rp.s_ck);

    rp.cycle_start = psx_get_cycle_count();
    rp.t_begun = psx_perf_counter();
    rp.s_nesting = 1;
    if (!psx_cycle_freeze_begin(&rp.s_freeze, watchdog_limit(), watchdog_overrun)) {
        // Cannot happen while the gate holds; nothing ran, so only undo.
        render_pass_checkpoint_rollback(rp.s_ck, cpu);
        rp.s_nesting = 0;
        g_wide_renderer.pass_end(0, 0);
        return 0;
    }

    draw_under_watchdog(cpu, draw, user);

    rp.t_drawn = psx_perf_counter();
    s.guest_cycles_last = psx_get_cycle_count() - rp.cycle_start;
    rp.s_pass_cpu = nullptr;
    const uint32_t leaks = g_wide_renderer.pass_leaks();
    const bool leaked = leaks > rp.s_leaks_before;
    if (leaked) {
        s.vram_leaks += leaks - rp.s_leaks_before;
        rp.kept = 0;
    }
    g_wide_renderer.pass_end(rp.kept ? rp.phase : 0, rp.kept);
    rp.t_ended = psx_perf_counter();

    render_pass_checkpoint_rollback(rp.s_ck, cpu);
    psx_cycle_freeze_end(&rp.s_freeze);
    rp.s_nesting = 0;
    rp.s_restored_valid = 1;
    rp.s_restored_plan = rp.s_plan_serial;
    rp.s_restored_stores = g_guest_store_count;
    rp.s_restored_cycle = psx_get_cycle_count();

    const uint64_t t_done = psx_perf_counter();
    average(s.avg_begin_ms, ms(rp.t_begun - rp.t_start));
    average(s.avg_guest_ms, ms(rp.t_drawn - rp.t_begun));
    average(s.avg_end_ms, ms(rp.t_ended - rp.t_drawn));
    average(s.avg_restore_ms, ms(t_done - rp.t_ended));
    s.last_pass_ms = ms(t_done - rp.t_start);
    average(s.avg_pass_ms, s.last_pass_ms);
    g_wide_renderer.pass_note_cost(t_done - rp.t_start);

    if (verify) {
        const uint64_t after = render_pass_state_hash(cpu, rp.s_ck);
        s.verify_checks++;
        if (after != rp.hash_before || !g_wide_renderer.pass_verify_vram()) {
            s.verify_mismatch++;
            if (s.verify_mismatch <= kPrintedMismatches)
                std::fprintf(stderr,
                             "brantovex: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(rp.hash_before),
                             static_cast<unsigned long long>(after));
        }
    }
    const int kept = rp.kept;
    if (kept)
        s.passes++;
    else if (leaked)
        note_fault("VRAM write outside the pass rect");
    else if (s.watchdog_fired)
        note_fault("guest-cycle watchdog");
    s.watchdog_fired = 0;
    g_wide_renderer.pass_service_presents();
    return kept;
}

}  // extern "C"

namespace {
// Only a pass begun here sandboxes stores: the bus hands them to its rule.
[[maybe_unused]] const bool store_attached = [] {
    g_render_pass_store_to = render_pass_store_to;
    return true;
}();
}  // namespace
