// The interrupt safe point, exception delivery and the escapes that leave a
// guest handler early. Every frame between a setjmp here and its longjmp holds
// nothing to clean up: plain data only, no objects with destructors, no locks.
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/safe_point.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/event_ring.h"
#include "generated/psx_runtime.h"
#include "platform/fiber.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/dispatch_entry.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp_resume.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"

extern "C" {
int g_precise_mode;
uint64_t g_exc_setjmp_epoch;
uint32_t g_exception_real_epc;
uint32_t g_rfe_escape_pending;
// 0 while no escape is known, 1 once psx_rfe_mark_escape ran in the handler, 3 when deliver had no
// usable pc and pointed EPC at the sentinel. deliver picks the registers to give back from it.
uint32_t g_exc_escape_reason;
// Status of an escape raised on a fiber that does not own the landing point, left here for the
// owner. deliver zeroes it for its own handler and puts the outer value back.
int32_t g_pending_exception_longjmp;
uint64_t g_psx_bail_anomaly;
uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
uint64_t g_psx_masked_handler_exits;
uint32_t g_psx_last_check_pc;
uint64_t g_psx_last_check_cycle = ~0ull;
}

namespace {

constexpr uint32_t kNoCycle32 = 0xFFFFFFFFu;
constexpr uint64_t kNoCycle = ~0ull;
constexpr uint32_t kMaintenanceMask = PSX_QUIET_EXIT_MAINTENANCE_MASK;  // every 16,384th
constexpr uint32_t kRingSize = PSX_IRQCTX_RING_SIZE;

uint32_t in_exception;
int32_t exception_nest_depth;
// Absolute cycle before which decide refuses to deliver; 0 means no cooldown.
uint64_t post_exception_cooldown_until;
uint32_t s_compiled_interrupt_resume_pc;
uint64_t s_quiet_exits_here;  // quiet exits that reached the runtime
uint64_t total_checks;
uint32_t s_defer_switch_pending, s_defer_switch_target, s_defer_switch_from;
// One buffer serves every nesting level, so deliver keeps the outer level's copy in its own frame
// while its handler runs.
jmp_buf exception_jmpbuf;
psx_fiber* g_exception_owner_fiber;
uint16_t s_last_refusal;
uint32_t s_last_istat;
uint32_t s_snapshot_host_call_depth;
// Negative start values here mean the environment has not been read yet. The mode below starts at
// -2 because -1 already stands for unset or out of range.
int s_clear_resume_latch = -1;
int s_str_mode_env = -2;
int s_defer_switch_env = -1;

uint64_t s_irq_path_entry, s_irq_path_fast_sr, s_irq_path_fast_none, s_irq_path_eval;
uint64_t exception_reentry_blocks, exception_entries_total;
uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;

using IrqCtx = PsxIrqCtxRecord;
IrqCtx g_irqctx_ring[kRingSize];
uint64_t g_irqctx_seq;

// ---- helpers --------------------------------------------------------------

void maintenance(CPUState* cpu, uint32_t pc);

// The part of the block-exit gate's attention word this file owns.
void refresh_exit_attention() {
    constexpr uint32_t kOwned = PSX_ATTEND_SAFE_POINT | PSX_ATTEND_RECORD_HELD;
    psx_exit_attention_store((g_psx_exit_attention & ~kOwned) |
                             (in_exception ? PSX_ATTEND_EXCEPTION : 0u) |
                             (s_defer_switch_pending ? PSX_ATTEND_DEFERRED_SWITCH : 0u) |
                             (g_ls_suppress_record > 0 ? PSX_ATTEND_SUPPRESS_RECORD : 0u) |
                             (g_ls_suppress_record != 0 ? PSX_ATTEND_RECORD_HELD : 0u));
}

void suppress_record() {
    g_ls_suppress_record++;
    psx_exit_attention_put(PSX_ATTEND_SUPPRESS_RECORD, 1);
    psx_exit_attention_note_record();
}

// A check that found nothing to deliver: counts towards the periodic
// maintenance, which the block-exit gate counts the same way.
void quiet_exit(CPUState* cpu) {
    s_quiet_exits_here++;
    if ((psx_quiet_exits_add() & kMaintenanceMask) == 0)
        maintenance(cpu, s_compiled_interrupt_resume_pc);
}

uint32_t& sr_of(CPUState* cpu) { return cpu->cop0[PSX_COP0_SR]; }
uint32_t pending_lines() { return i_stat & i_mask; }
// Cause bits 8 and 9 are the two software interrupts, and the same bits in SR enable them: Cause
// 0x100 with SR 0x200 gives 0.
uint32_t software_lines(CPUState* cpu) { return cpu->cop0[PSX_COP0_CAUSE] & sr_of(cpu) & 0x300u; }
// The safe resume pc wins over the block's pc. The answer is 0 when neither is set, which callers
// must allow for.
uint32_t check_pc() {
    return g_dirty_safe_resume_pc != 0 ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}
bool cooldown_active(uint64_t now) {
    return post_exception_cooldown_until != 0 && now < post_exception_cooldown_until;
}

bool clear_resume_latch() {
    if (s_clear_resume_latch == -1) {
        const char* v = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_resume_latch = (v == nullptr || v[0] == '\0') ? 1 : (std::atoi(v) != 0 ? 1 : 0);
    }
    return s_clear_resume_latch != 0;
}
bool defer_switch_on() {
    if (s_defer_switch_env < 0) {
        const char* v = std::getenv("PSX_DEFER_SWITCH");
        s_defer_switch_env = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch_env != 0;
}
// Values outside -1 to 3 count as unset, so 7 becomes -1. An unset mode is resolved on each call
// and follows the self-check switch at run time.
int same_thread_mode() {
    if (s_str_mode_env == -2) {
        const char* v = std::getenv("PSX_SAME_THREAD_RESTORE");
        int m = (v == nullptr || v[0] == '\0') ? -1 : std::atoi(v);
        s_str_mode_env = (m < -1 || m > 3) ? -1 : m;
    }
    if (s_str_mode_env >= 0) return s_str_mode_env;
    return g_psx_selfcheck_on ? 3 : 1;
}

// The pc and cycle kept here let psx_interrupts_checked_at_current_cycle recognise a second check
// at the same place and time.
void record_last_check() {
    psx_idle_catch_up();
    g_psx_last_check_pc = check_pc();
    g_psx_last_check_cycle = psx_get_cycle_count();
}

void note_sio_progress() {
    int32_t seq = int32_t(g_sio_routed_seq);
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void poll_subsystems(CPUState* cpu, uint32_t pc) {
    const SafePointHooks& h = g_safe_point_hooks;
    h.savestate_poll(cpu, pc);
    h.netplay_poll(cpu, pc);
    h.selfcheck_poll(cpu, pc);
    h.rewind_poll(cpu, pc);
}

void maintenance(CPUState* cpu, uint32_t pc) {
    poll_subsystems(cpu, pc);
    debug_server_poll();
}

// Logs a refusal only when its code changes, so a line held off over many checks makes one event.
// decide resets the code to 0 when nothing is pending or a delivery goes ahead. Codes: 1 nesting,
// 2 cooldown, 3 interrupts disabled in SR, 4 no enabled line.
void refuse(uint16_t code) {
    if (code != s_last_refusal) {
        event_ring_record(2, code);
        s_last_refusal = code;
    }
}

void drop_deferral() {
    s_defer_switch_pending = 0;
    s_defer_switch_target = 0;
    s_defer_switch_from = 0;
    refresh_exit_attention();
}

// Abandons the host frames up to the run loop. Those frames would have put back the resume pc, so
// it is cleared here, and the escape record is filled before the jump. Callers must have seen
// g_in_scheduler_run set.
[[noreturn]] void switch_through_run_loop(uint32_t target) {
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_sched_escape.kind = PSX_ESCAPE_SWITCH;
    g_sched_escape.target_tcb = target;
    g_sched_escape.resume_pc = 0;
    refresh_exit_attention();
    longjmp(g_scheduler_jmpbuf, 1);
}

// Returns false when the overlay loader refused and the safe point must exit.
bool try_deferred_switch(CPUState* cpu) {
    // Makes the thread switch that deliver put off. The request is dropped once the current thread
    // is no longer the one it was made from, and the check then goes on normally.
    const uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    if (from == 0 || target == 0 || psx_sched_current_tcb(cpu) != from) {
        drop_deferral();
        return true;
    }
    const uint32_t pc = check_pc();
    if (pc == 0 || (pc & 3u) || !psx_is_dispatchable(pc) || g_cosim_dirty_pump_site != 0)
        return true;  // waits for a later check
    if (g_overlay_run_loop_hooks.native_thread_switch_bail()) return false;
    drop_deferral();
    // The old thread is saved with this check's pc before the current thread changes, so that it
    // can later resume here.
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    if (!g_in_scheduler_run) return true;
    switch_through_run_loop(target);
}

// Segment bits are dropped before the range tests. 0xBFC00180 becomes 0x1FC00180, inside the 512
// KB BIOS window, and must also be dispatchable; 0x80010000 becomes 0x00010000 and only has to lie
// below the RAM size.
bool epc_acceptable(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= 0x1FC00000u && phys < 0x1FC80000u) return psx_is_dispatchable(pc) != 0;
    return phys < g_psx_ram_size;
}

uint32_t handler_address(CPUState* cpu) {
    if (sr_of(cpu) & PSX_SR_BEV) return PSX_EXC_VECTOR_BEV;
    // The vector holds LUI, ADDIU, JR: compute its target and go there.
    const uint32_t w0 = cpu->read32(PSX_EXC_VECTOR), w1 = cpu->read32(PSX_EXC_VECTOR + 4);
    // Shifting LUI's word left by 16 leaves its immediate in the high half, and ADDIU's immediate
    // is sign-extended: LUI 0x8001 with ADDIU 0x8000 gives 0x80010000 - 0x8000 = 0x80008000.
    const uint32_t handler = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFFu)));
    const uint32_t reg = (w1 >> 16) & 31u;
    // The skipped instructions would have left the target in this register; register 0 must stay
    // zero.
    if (reg != 0) cpu->gpr[reg] = handler;
    return handler;
}

struct SavedRegs {
    uint32_t gpr[32];
    uint32_t hi, lo;
};

void restore_regs(CPUState* cpu, const SavedRegs& s) {
    std::memcpy(cpu->gpr, s.gpr, sizeof s.gpr);
    cpu->hi = s.hi;
    cpu->lo = s.lo;
}

void deliver(CPUState* cpu);

// Decides whether to deliver now; report_istat is false on the interrupt path.
void decide(CPUState* cpu, bool report_istat) {
    if (report_istat && i_stat != s_last_istat) {
        event_ring_record(4, int32_t(i_stat));
        s_last_istat = i_stat;
    }
    s_irq_path_eval++;
    const uint32_t pending = pending_lines(), software = software_lines(cpu);
    const uint32_t sr = sr_of(cpu);
    if (pending == 0 && software == 0) {
        s_last_refusal = 0;
        return;
    }
    // Delivery inside a handler needs a nesting depth below 2, no escape under way and SR bit 0
    // set again. A handler at depth 1 can thus be interrupted once more, and a third level is
    // refused. The first failing test picks the counter.
    if (in_exception) {
        bool blocked = true;
        if (exception_nest_depth >= 2)
            g_nestgate_depth++;
        else if (g_rfe_escape_pending)
            g_nestgate_rfepend++;
        else if (g_exc_escape_reason != 0)
            g_nestgate_escreason++;
        else if (!(sr & 1u))
            g_nestgate_iec++;
        else
            blocked = false;
        if (blocked) {
            exception_reentry_blocks++;
            refuse(1);
            return;
        }
    }
    if (post_exception_cooldown_until != 0) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            refuse(2);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!in_exception && !(sr & 1u)) {
        refuse(3);
        return;
    }
    if (!((pending != 0 && (sr & 0x400u)) || software != 0)) {
        refuse(4);
        return;
    }
    s_last_refusal = 0;
    deliver(cpu);
}

// Runs the guest handler to its end inside this call, and can run inside itself for a nested
// interrupt. It sets up COP0, dispatches the handler under a setjmp, puts the host-side state
// back, and then chooses registers from the escape reason, EPC and thread. A thread switch made by
// the handler is dealt with last.
void deliver(CPUState* cpu) {
    const uint32_t tried = check_pc();
    event_ring_record_aux(1, 0, int32_t(tried));
    const uint32_t pending = pending_lines();
    g_irq_deliver_count++;
    if (pending & 1u) g_vblank_deliver_count++;
    if (pending & 4u) g_cdrom_deliver_count++;

    IrqCtx& ring = g_irqctx_ring[g_irqctx_seq % kRingSize];
    ring = IrqCtx{};
    ring.seq = g_irqctx_seq++;
    ring.cycle = psx_get_cycle_count();
    ring.frame = uint32_t(s_frame_count);
    ring.istat = i_stat;
    ring.imask = i_mask;
    ring.sr = sr_of(cpu);
    ring.game_word = cpu->read32(0x80079D44u);
    ring.line0 = pending & 1u;
    ring.dma_depth = uint32_t(g_dma_exec_depth);
    g_bus_lockstep_hooks.exception_entry();

    const uint32_t prev_in_exception = in_exception;
    const uint32_t istat_at_delivery = i_stat;
    in_exception = 1;
    refresh_exit_attention();
    exception_nest_depth++;
    exception_entries_total++;

    uint32_t& cause = cpu->cop0[PSX_COP0_CAUSE];
    // Clears the exception code, bits 2 to 6, where 0 means interrupt. IP2 then follows the
    // hardware lines, so a software interrupt alone leaves it clear.
    cause &= ~0x7Cu;
    if (istat_at_delivery & i_mask & 0x7FFu)
        cause |= PSX_CAUSE_IP2;
    else
        cause &= ~PSX_CAUSE_IP2;
    g_rfe_escape_pending = 0;

    const uint32_t sr_before = sr_of(cpu);
    sr_of(cpu) = psx_sr_push(sr_before);

    uint32_t candidate = tried;
    if (candidate == 0 && g_sched_top_level_resume) candidate = cpu->pc;
    uint32_t epc;
    if (epc_acceptable(candidate)) {
        g_exc_escape_reason = 0;
        epc = candidate;
    } else {
        psx_host_write_word(PSX_EXC_SENTINEL, 0);  // the sentinel's word is a NOP
        // Reason 3 brings a full register restore in every mode, unless psx_rfe_escape_check turns
        // it into 1 first.
        g_exc_escape_reason = 3;
        epc = PSX_EXC_SENTINEL;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    ring.tried_pc = candidate;
    ring.epc = epc;
    ring.sp = cpu->gpr[29];
    ring.site = g_cosim_dirty_pump_site;

    // Taken before handler_address writes its target register, so that a restore undoes that write
    // too.
    SavedRegs saved;
    std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
    saved.hi = cpu->hi;
    saved.lo = cpu->lo;
    const uint32_t t0 = psx_sched_current_tcb(cpu);
    const uint32_t handler = handler_address(cpu);

    // The owner, pending status, interpreter flag, landing point, phase and dispatch depth belong
    // to the interrupted level. This frame keeps them and puts them back after the handler, which
    // nesting depends on.
    psx_fiber* const prev_owner = g_exception_owner_fiber;
    const int32_t prev_pending = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_psx_call_bail = 0;
        g_psx_bail_anomaly++;
    }
    const int prev_interp = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const bool cleared_latch = clear_resume_latch();
    const uint32_t prev_safe_pc = g_dirty_safe_resume_pc;
    // check_pc prefers this value; left in place, it would give a check inside the handler the
    // interrupted code's pc.
    if (cleared_latch) psx_safe_resume_pc_set(0);

    jmp_buf prev_jmpbuf;
    std::memcpy(prev_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    const int prev_phase = g_exec_phase;
    const int32_t prev_depth = g_psx_dispatch_depth;
    g_exec_phase = 3;
    // The handler counts its depth from 0. A longjmp skips the returns that would lower it, hence
    // the reset after each escape.
    g_psx_dispatch_depth = 0;
    g_exc_setjmp_epoch++;

    // Status 2 (a state was restored inside the handler) re-arms and goes on
    // at the restored pc; status 1 (RFE or thread-load escape) ends the handler.
    volatile uint32_t target = handler;
    // Volatile because it changes between the setjmp and a longjmp, after which an ordinary local
    // would be indeterminate.
    volatile uint32_t restore_escapes = 0;
    for (;;) {
        int status = setjmp(exception_jmpbuf);
        if (status == 0) {
            psx_dispatch(cpu, target);
            break;
        }
        g_psx_dispatch_depth = 0;
        if (status != 2) break;
        restore_escapes = restore_escapes + 1;
        // The restored state brought its own pc; the loop arms the landing point again before
        // dispatching it.
        target = cpu->pc;
    }

    std::memcpy(exception_jmpbuf, prev_jmpbuf, sizeof(jmp_buf));
    g_exception_owner_fiber = prev_owner;
    g_pending_exception_longjmp = prev_pending;
    g_dirty_interp_active = prev_interp;
    if (cleared_latch) psx_safe_resume_pc_set(prev_safe_pc);
    g_exec_phase = prev_phase;
    g_psx_dispatch_depth = prev_depth;

    // Which registers the interrupted code gets back.
    const uint32_t reason = g_exc_escape_reason;
    const uint32_t after_pc = cpu->pc;
    const uint32_t t1_now = psx_sched_current_tcb(cpu);
    const bool same = t0 != 0 && t1_now == t0;
    const bool w = epc == PSX_EXC_SENTINEL && same && (reason == 1 || reason == 2);
    // LEAVE keeps what the handler left, RESTORE gives back the registers but not the pc, and
    // RESUME_AT_CHECK gives back the registers and picks a pc below.
    enum { LEAVE, RESTORE, RESUME_AT_CHECK } outcome = LEAVE;
    // Mode 0 restores for a sentinel EPC after an escape on the same thread. Mode 1 also restores
    // when the handler returned to EPC, on whatever thread; mode 2 does so only on the same
    // thread. Mode 3 restores on the same thread after reason 1 or 2 and otherwise acts as mode 0.
    // Reason 3 restores in all four.
    const int mode = same_thread_mode();
    const bool mode0_like = mode == 0 || (mode == 3 && reason != 1 && reason != 2);
    if (mode == 3 && (reason == 1 || reason == 2)) {
        outcome = !same ? LEAVE : (epc == PSX_EXC_SENTINEL ? RESUME_AT_CHECK : RESTORE);
    } else if (reason == 3) {
        outcome = RESTORE;
    } else if (mode0_like) {
        outcome = w ? RESUME_AT_CHECK : LEAVE;
    } else if (epc == 0) {
        outcome = LEAVE;
    } else if (w) {
        outcome = RESUME_AT_CHECK;
    } else if ((after_pc & 0x1FFFFFFFu) == (epc & 0x1FFFFFFFu) && (mode == 1 || same)) {
        // Segments do not matter in this comparison: EPC 0x80010000 matches a handler that left at
        // 0x00010000.
        outcome = RESTORE;
    }
    if (outcome != LEAVE) restore_regs(cpu, saved);
    if (outcome == RESUME_AT_CHECK) {
        // At top level the block's resume pc comes first, then the last check's pc; with neither,
        // the handler's pc stays.
        if (g_sched_top_level_resume) {
            if (s_compiled_interrupt_resume_pc != 0)
                cpu->pc = s_compiled_interrupt_resume_pc;
            else if (g_psx_last_check_pc != 0)
                cpu->pc = g_psx_last_check_pc;
        } else {
            cpu->pc = 0;
        }
    }
    ring.exit_pc = after_pc;
    ring.reason = reason;
    ring.restored = outcome != LEAVE;
    ring.same_thread = ring.restored && reason != 3;
    ring.v0_exit = cpu->gpr[2];
    ring.v0_saved = saved.gpr[2];
    ring.v1_exit = cpu->gpr[3];
    ring.v1_saved = saved.gpr[3];
    ring.ra_exit = cpu->gpr[31];
    ring.ra_saved = saved.gpr[31];
    ring.restore_escapes = restore_escapes;

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    // A handler that did not return through RFE: pop the stack as RFE would.
    if (!(sr_of(cpu) & 1u)) sr_of(cpu) = psx_sr_pop(sr_of(cpu));
    in_exception = prev_in_exception;
    if (exception_nest_depth > 0) exception_nest_depth--;
    refresh_exit_attention();

    const uint64_t now = psx_get_cycle_count();
    // Bit 7 is the controller and memory card line: 0x81 at delivery and 0x01 now means the
    // handler acknowledged it.
    const bool sio_acked = (istat_at_delivery & ~i_stat & 0x80u) != 0;
    // A line nobody acknowledged would interrupt again at once. If one is pending and I_STAT has
    // not changed, delivery rests for 8192 cycles: a handler ending at 1000 holds it off until
    // 9192. Otherwise it rests for 128, or not at all when the controller line was acknowledged or
    // is pending.
    if (pending_lines() != 0 && i_stat == istat_at_delivery)
        post_exception_cooldown_until = now + 8192;
    else if (!(sio_acked || (pending_lines() & 0x80u)))
        post_exception_cooldown_until = now + 128;
    else
        post_exception_cooldown_until = 0;

    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
    refresh_exit_attention();

    // A thread switch made by the outermost handler.
    if (prev_in_exception || !psx_hle_scheduler_enabled()) return;
    const uint32_t t1 = psx_sched_current_tcb(cpu);
    // The new thread must differ from the old and be marked in use in the first word of its
    // control block.
    if (t0 == 0 || t1 == 0 || t0 == t1 || cpu->read32(t1 & 0x1FFFFFFFu) != PSX_TCB_IN_USE) return;
    if (g_overlay_run_loop_hooks.native_thread_switch_bail()) return;
    // With dispatches or call units open, a jump to the run loop would discard host frames the
    // interrupted code still returns through.
    const bool stacked = g_call_unit_depth != 0 || g_psx_dispatch_depth != 0;
    // A switch is put off only where the interrupted code can go on from EPC. The mask rejects the
    // low 64 KB: 0x8000C000 fails it, 0x80010000 passes.
    if (defer_switch_on() && (epc & 0x1FFF0000u) && stacked && epc != 0 && !(epc & 3u) &&
        epc != PSX_EXC_SENTINEL && psx_is_dispatchable(epc)) {
        // Registers, SR, pc and current thread go back to the interrupted code as if the handler
        // had not switched. The request then waits until try_deferred_switch finds a check it can
        // use.
        restore_regs(cpu, saved);
        sr_of(cpu) = sr_before;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, t0);
        s_defer_switch_from = t0;
        s_defer_switch_target = t1;
        s_defer_switch_pending = 1;
        refresh_exit_attention();
        s_compiled_interrupt_resume_pc = 0;
        return;
    }
    if (g_in_scheduler_run) switch_through_run_loop(t1);
}

// The check's main path: every input looked at, an interrupt delivered when
// one is due.
void main_check(CPUState* cpu) {
    record_last_check();
    suppress_record();
    // Only the debug server is polled here, since the subsystem polls run below for checks outside
    // a handler.
    if ((++total_checks & kMaintenanceMask) == 0) debug_server_poll();
    note_sio_progress();
    if (in_exception) {
        if (pending_lines() == 0) psx_idle_note_check(cpu, check_pc());
        decide(cpu, true);
        return;
    }
    // Servicing may raise a line, so the pending lines are read after it.
    interrupts_service_scheduled_events();
    if (pending_lines() == 0) psx_idle_note_check(cpu, check_pc());
    if (!in_exception) {
        const uint32_t pc = check_pc();
        poll_subsystems(cpu, pc);
        if (s_defer_switch_pending && psx_hle_scheduler_enabled() && !try_deferred_switch(cpu))
            return;
        dispatch_count++;
    }
    decide(cpu, true);
}

// A line is pending and SR lets it interrupt: deliver it.
void pending_check(CPUState* cpu) {
    record_last_check();
    suppress_record();
    // This path makes no subsystem polls of its own; the periodic maintenance brings them.
    if ((++total_checks & kMaintenanceMask) == 0) maintenance(cpu, check_pc());
    decide(cpu, false);
}

// deliver may have lowered the hold already, so the count is tested and stops at 0.
void finish_check() {
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
    refresh_exit_attention();
}

// With idle skip on, every block exit comes here although nothing but the
// skip asks for it: no exception, deferred switch, held recording, render
// pass, slicer, pending or software line, the switch on and no self-check
// (the attention word holds only the skip's bit), nothing batched.
bool idle_exit_only() {
    return g_psx_exit_attention == PSX_ATTEND_IDLE_SKIP && g_psx_cyc_batch == 0 &&
           g_psx_cyc_local_acc == nullptr;
}

// Such an exit as the full check makes it, without its general steps: the
// check is recorded, the idle observation made, the exit counted. When the
// observation's skip made a line pending, the full check takes it here (the
// observation is not made twice).
void idle_quiet_exit(CPUState* cpu, uint32_t pc) {
    s_irq_path_entry++;
    const uint32_t at = g_dirty_safe_resume_pc != 0 ? g_dirty_safe_resume_pc : pc;
    const uint64_t now = psx_cycle_count;
    psx_idle_catch_up();
    g_psx_last_check_pc = at;
    g_psx_last_check_cycle = now;
    idle_note_outside_exception(cpu, at, now);
    if (pending_lines() != 0) {
        const uint32_t prev = s_compiled_interrupt_resume_pc;
        s_compiled_interrupt_resume_pc = pc;
        pending_check(cpu);
        finish_check();
        s_compiled_interrupt_resume_pc = prev;
        return;
    }
    s_irq_path_fast_none++;
    s_quiet_exits_here++;
    if ((psx_quiet_exits_add() & kMaintenanceMask) == 0) maintenance(cpu, pc);
}

}  // namespace

extern "C" {

void psx_check_interrupts(CPUState* cpu) {
    if (g_psx_render_pass_active) return;
    psx_cyc_batch_flush();
    s_irq_path_entry++;
    const uint32_t sr = sr_of(cpu);
    // A handler with SR bit 0 clear cannot be interrupted; only one that enabled interrupts again
    // gets the full check.
    if (in_exception) {
        if (sr & 1u) main_check(cpu);
        finish_check();
        return;
    }
    const uint32_t pending = pending_lines();
    const bool deferred = s_defer_switch_pending != 0;
    // SR needs both bit 0 and bit 10 for a hardware line, so 0x400 or 0x1 alone makes this a quiet
    // exit. A deferred switch still takes the main path.
    if (pending && !deferred && (sr & 0x401u) != 0x401u) {
        s_irq_path_fast_sr++;
        quiet_exit(cpu);
    } else if (!pending && !software_lines(cpu) && !deferred) {
        if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()) {
            record_last_check();
            // The observation may skip time and so make a line pending, which is then taken at
            // this check.
            idle_note_outside_exception(cpu, check_pc(), g_psx_last_check_cycle);
            if (pending_lines() != 0) {
                pending_check(cpu);
                finish_check();
                return;
            }
        }
        s_irq_path_fast_none++;
        quiet_exit(cpu);
    } else if (deferred || !pending) {
        main_check(cpu);
    } else {
        pending_check(cpu);
    }
    finish_check();
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc) {
    if (idle_exit_only()) {
        idle_quiet_exit(cpu, pc);
        return;
    }
    // Checks can nest through a handler, so the outer block's pc is kept and put back. A switch
    // through the run loop skips that step.
    const uint32_t prev = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = prev;
}

// Compares without the segment bits, so 0x80010000 and 0xA0010000 count as the same place.
int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    // The pc first: it rules out most calls without reading the clock.
    return (g_psx_last_check_pc & 0x1FFFFFFFu) == (pc & 0x1FFFFFFFu) &&
           g_psx_last_check_cycle == psx_get_cycle_count();
}

// Drops a check already made at this pc and cycle, then asks the block-exit gate, but only while
// no cycles wait to be charged.
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    // Quiet as a block exit is, once the check's flush would charge nothing.
    const bool nothing_open =
        g_psx_cyc_batch == 0 && (g_psx_cyc_local_acc == nullptr || *g_psx_cyc_local_acc == 0);
    if (nothing_open && psx_exit_gate_pass(cpu)) return;
    psx_check_interrupts_at(cpu, pc);
}

// Answers without delivering or ending a cooldown. The order of the tests fixes which counter
// takes the call; a deferred switch comes first because it needs a check even with no line
// pending.
int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_render_pass_active) return 0;
    if (s_defer_switch_pending) {
        s_need_defer++;
        return 1;
    }
    if (pending_lines() == 0) {
        s_skip_none++;
        return 0;
    }
    if ((sr_of(cpu) & 0x401u) != 0x401u) {
        s_skip_sr++;
        return 0;
    }
    if (cooldown_active(psx_get_cycle_count())) {
        s_skip_cooldown++;
        return 0;
    }
    if (in_exception &&
        (exception_nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason)) {
        s_skip_nested++;
        return 0;
    }
    s_need_irq++;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return;
    s_compiled_interrupt_resume_pc = pc;
    psx_idle_catch_up();
    g_psx_last_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    psx_idle_catch_up();
    g_psx_last_check_pc = 0;
    g_psx_last_check_cycle = kNoCycle;
}

// Outside a handler nothing is marked and the answer is 0. Reason 3 is kept, so the sentinel EPC
// stays known until psx_rfe_escape_check jumps.
uint32_t psx_rfe_mark_escape(void) {
    if (!in_exception) return 0;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    return in_exception;
}

// Leaves the handler once RFE has run and the pc has left the sentinel. At the sentinel it returns
// without jumping, and on a fiber that does not own the landing point it returns with the mark
// still set.
void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending || !in_exception || cpu->pc == PSX_EXC_SENTINEL) return;
    if (g_exception_owner_fiber != nullptr && g_exception_owner_fiber != psx_fiber_current())
        return;
    g_rfe_escape_pending = 0;
    // With reason 1, deliver resumes a sentinel EPC at the check in every mode, provided the
    // thread is the same.
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    g_overlay_run_loop_hooks.escape_fixup(g_exc_setjmp_epoch, in_exception);
    longjmp(exception_jmpbuf, 1);
}

// Status 1 ends the handler in deliver, status 2 sends it on at cpu->pc. Control does not come
// back to the caller.
void deferred_exception_longjmp(int status, uint32_t pc) {
    g_overlay_run_loop_hooks.escape_fixup(g_exc_setjmp_epoch, pc);
    if (!in_exception) trap_crash("exception escape outside a guest exception");
    psx_fiber* const owner = g_exception_owner_fiber;
    if (owner != nullptr && owner != psx_fiber_current()) {
        // The delivery point lies on the owner's stack: hand the escape over.
        g_pending_exception_longjmp = status;
        // The owner has to act on the status left for it; nothing may switch back to this frame.
        psx_fiber_switch(owner);
        trap_crash("exception escape came back to a fiber that does not own it");
    }
    longjmp(exception_jmpbuf, status);
}

void psx_exception_longjmp(void) {
    deferred_exception_longjmp(1, debug_cpu_ptr != nullptr ? debug_cpu_ptr->pc : 0);
}

// Returns only outside a handler. Inside one, deliver dispatches cpu->pc, so the restored
// registers must be in place before the call.
int psx_restore_state_escape(void) {
    if (!in_exception) return 0;
    deferred_exception_longjmp(2, debug_cpu_ptr != nullptr ? debug_cpu_ptr->pc : 0);
}

uint32_t psx_get_in_exception(void) { return in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
void* psx_exception_owner_fiber(void) { return g_exception_owner_fiber; }

void psx_snapshot_host_call_begin(void) { s_snapshot_host_call_depth++; }
uint32_t psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_call_depth > 0) s_snapshot_host_call_depth--;
    return s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

// With no pump site open, only a host call or an active mod function entry forbids a snapshot.
// Otherwise pc must match the safe resume pc, outside a handler and any call unit, and the site
// must be 1 to 4 or 6.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (g_safe_point_hooks.mod_function_entry_active() || s_snapshot_host_call_depth != 0) return 0;
    const uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || in_exception || g_call_unit_depth != 0 || (pc & 3u))
        return 0;
    const uint32_t safe = g_dirty_safe_resume_pc;
    if (safe == 0 || (safe & 0x1FFFFFFFu) != (pc & 0x1FFFFFFFu)) return 0;
    return (site >= 1 && site <= 4) || site == 6;
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    const uint64_t seq = g_irqctx_seq;
    for (uint64_t back = 1; back <= seq && back <= kRingSize; back++) {
        const IrqCtx& e = g_irqctx_ring[(seq - back) % kRingSize];
        if (!e.line0) continue;
        std::fprintf(stderr,
                     "brantovex: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u "
                     "reason=%u exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x "
                     "v1_saved=%08x\n",
                     tag != nullptr ? tag : "?", (unsigned long long)e.seq,
                     (unsigned long long)e.cycle, e.restored, e.same_thread, e.reason, e.exit_pc,
                     e.epc, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved);
        std::fflush(stderr);
        return;
    }
}

void psx_safe_point_reset_for_boot(void) {
    in_exception = 0;
    exception_nest_depth = 0;
    g_psx_dispatch_depth = 0;
    total_checks = 0;
    post_exception_cooldown_until = 0;
    exception_entries_total = 0;
    exception_reentry_blocks = 0;
    drop_deferral();
    psx_irq_clear_resume_latches();
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_quiet_exits_set(0);
    s_quiet_exits_here = 0;
    psx_safe_resume_pc_set(0);
    refresh_exit_attention();
}

// Drops any exception, deferred switch or cooldown from before the restore, so that none acts on
// the restored guest.
void psx_safe_point_resync_after_restore(void) {
    post_exception_cooldown_until = 0;
    in_exception = 0;
    exception_nest_depth = 0;
    drop_deferral();
    psx_safe_resume_pc_set(0);
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_irq_clear_resume_latches();
    psx_quiet_exits_set(0);
    s_quiet_exits_here = 0;
    total_checks = 0;
    g_ls_suppress_record = 0;
    refresh_exit_attention();
}

uint32_t psx_last_irq_check_pc(void) { return g_psx_last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_psx_last_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return uint32_t(psx_quiet_exits()); }

void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, uint32_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* blocked) {
    const uint64_t now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (dispatches) *dispatches = dispatch_count;
    if (in_exc) *in_exc = in_exception;
    if (cooldown_left)
        *cooldown_left = cooldown_active(now) ? post_exception_cooldown_until - now : 0;
    if (entries) *entries = exception_entries_total;
    if (blocked) *blocked = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown,
                                 uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total, uint64_t* eval, uint64_t* delivered) {
    // Quiet exits the block-exit gate kept from the runtime took a fast path
    // (counted here as the one without pending lines).
    // Exits of a masked handler the gate kept only count as entries.
    const uint64_t gated = psx_quiet_exits() - s_quiet_exits_here;
    // The subtraction leaves the exits the gate handled alone: a shared count of 100 with 30 made
    // here gives 70.
    if (entry) *entry = s_irq_path_entry + gated + g_psx_masked_handler_exits;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none + gated;
    if (total) *total = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (delivered) *delivered = g_irq_deliver_count;
}

uint64_t psx_irqctx_seq(void) { return g_irqctx_seq; }

int psx_irqctx_get(uint64_t seq, PsxIrqCtxRecord* out) {
    // Only the last kRingSize numbers are held. Were the ring 64 long and the next number 100, 36
    // would still be there and 35 overwritten.
    if (!out || seq >= g_irqctx_seq || g_irqctx_seq - seq > kRingSize) return 0;
    *out = g_irqctx_ring[seq % kRingSize];
    return 1;
}

}  // extern "C"
