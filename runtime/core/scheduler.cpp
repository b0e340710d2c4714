// The guest run loop, guest thread contexts in TCBs and the SYSCALL trap.
// Every frame a longjmp to the run loop crosses holds nothing to clean up:
// plain data only, no objects with destructors, no locks.
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/scheduler.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_globals.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch_entry.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/scheduler_internal.h"
#include "runtime/core/traps.h"

extern "C" {
// Why the run loop starts its next pass. Whoever jumps fills this before the longjmp, because the
// loop ignores setjmp's return value.
PsxSchedEscape g_sched_escape;
jmp_buf g_scheduler_jmpbuf;
// Non-zero while g_scheduler_jmpbuf belongs to a live frame; the functions here test it before
// they jump there.
uint32_t g_in_scheduler_run;
uint32_t g_sched_top_level_resume;
// The TCB that made the latest run-loop thread switch, to go back to when the new thread's routine
// returns; 0 once used.
uint32_t g_sched_return_tcb;
uint32_t g_return_to_lobby_req;
}

namespace {

constexpr uint32_t kRing = PSX_THREAD_CTX_RING_SIZE;

uint32_t s_hle_sched_default = 1;
// -1 until the first psx_hle_scheduler_enabled call settles the mode as 0 or 1.
int32_t s_mode = -1;

using CtxRingEntry = PsxThreadCtxRecord;
struct SwitchRingEntry {
    uint32_t seq, frame, kind, from, to, zero, pc, ra, sp;
};
CtxRingEntry g_thread_ctx_ring[kRing];
// Keeps counting past the ring size; the slot is the count modulo 256, so record 256 overwrites
// record 0.
uint64_t g_thread_ctx_ring_seq;
SwitchRingEntry g_sched_escape_ring[kRing];
uint64_t g_sched_escape_seq;

CPUState* s_cpu;

uint32_t rd(CPUState* cpu, uint32_t a) { return cpu->read32(a); }
void wr(CPUState* cpu, uint32_t a, uint32_t v) { cpu->write32(a, v); }

void note_ctx(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t pc) {
    CtxRingEntry& e = g_thread_ctx_ring[g_thread_ctx_ring_seq % kRing];
    e = CtxRingEntry{uint32_t(g_thread_ctx_ring_seq),
                     uint32_t(s_frame_count),
                     kind,
                     tcb,
                     pc,
                     cpu->gpr[29],
                     cpu->gpr[31],
                     cpu->cop0[PSX_COP0_SR],
                     cpu->cop0[PSX_COP0_EPC]};
    g_thread_ctx_ring_seq++;
}

}  // namespace

void sched_note_switch(CPUState* cpu, uint32_t kind, uint32_t from, uint32_t to) {
    SwitchRingEntry& e = g_sched_escape_ring[g_sched_escape_seq % kRing];
    e = SwitchRingEntry{uint32_t(g_sched_escape_seq),
                        uint32_t(s_frame_count),
                        kind,
                        from,
                        to,
                        0,
                        cpu->pc,
                        cpu->gpr[31],
                        cpu->gpr[29]};
    g_sched_escape_seq++;
}

[[noreturn]] void sched_crash(const char* fmt, uint32_t a, uint32_t b, const char* where) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b, where);
    trap_crash(text);
}

void sched_load_regs_and_pop(CPUState* cpu, uint32_t tcb, bool with_k0) {
    // Register r lies at tcb + 8 + 4r, so r31 is at 0x84, just below the resume PC at 0x88. r0 is
    // skipped because it is hardwired to zero.
    for (uint32_t r = 1; r < 32; r++)
        if (with_k0 || r != 26) cpu->gpr[r] = rd(cpu, tcb + 0x08 + 4 * r);
    cpu->hi = rd(cpu, tcb + 0x8C);
    cpu->lo = rd(cpu, tcb + 0x90);
    cpu->cop0[PSX_COP0_SR] = psx_sr_pop(rd(cpu, tcb + 0x94));
}

// Leaves ChangeThread without switching: the calling thread goes on from its TCB.
uint32_t sched_return_into_current(CPUState* cpu) {
    const uint32_t cur = psx_sched_current_tcb(cpu);
    // With no current TCB there is nothing to load, so execution goes on at EPC with the status
    // popped, as at the end of an exception.
    if (cur == 0) {
        cpu->cop0[PSX_COP0_SR] = psx_sr_pop(cpu->cop0[PSX_COP0_SR]);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
        return 1;
    }
    sched_load_regs_and_pop(cpu, cur, true);
    cpu->pc = rd(cpu, cur + 0x88);
    // Inside an exception the native handler frames are left by a jump, so the escape reason and
    // the pending flag must be settled first.
    if (psx_get_in_exception()) {
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

extern "C" {

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

// Takes two steps: the word at 0x108 points to the PCB, whose first word is the current TCB. Gives
// 0 while there is no PCB.
uint32_t psx_sched_current_tcb(CPUState* cpu) {
    const uint32_t pcb = rd(cpu, PSX_PCB_PTR_ADDR);
    return pcb != 0 ? rd(cpu, pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    const uint32_t pcb = rd(cpu, PSX_PCB_PTR_ADDR);
    if (pcb != 0) wr(cpu, pcb, tcb);
}

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb) {
    const uint32_t table = rd(cpu, PSX_TCB_TABLE_ADDR), size = rd(cpu, PSX_TCB_TABLE_SIZE_ADDR);
    if (table == 0 || size == 0) return 0;
    // A TCB below the table wraps to a huge offset and fails the size test. With a table at 0x1000
    // of 768 bytes, 0x10C0 gives 192 and passes, while 0x10C4 gives 196 and is no multiple of 192.
    const uint32_t off = tcb - table;
    return off < size && off % PSX_TCB_BYTES == 0;
}

// Stores what psx_restore_context_from_tcb needs to go on at resume_pc. k0 is left out, since that
// restore overwrites it with the resume PC.
void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == PSX_EXC_SENTINEL)
        sched_crash("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                    resume_pc, tcb, "save_context_to_tcb");
    for (uint32_t r = 1; r < 32; r++)
        if (r != 26) wr(cpu, tcb + 0x08 + 4 * r, cpu->gpr[r]);
    wr(cpu, tcb + 0x88, resume_pc);
    wr(cpu, tcb + 0x8C, cpu->hi);
    wr(cpu, tcb + 0x90, cpu->lo);
    // Stored pushed because sched_load_regs_and_pop pops it; one without the other would bring the
    // thread back with the wrong interrupt-enable bits.
    wr(cpu, tcb + 0x94, psx_sr_push(cpu->cop0[PSX_COP0_SR]));
    wr(cpu, tcb + 0x98, cpu->cop0[PSX_COP0_CAUSE]);
    note_ctx(cpu, 0, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    const uint32_t resume_pc = rd(cpu, tcb + 0x88);
    if (resume_pc == PSX_EXC_SENTINEL)
        sched_crash("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                    resume_pc, tcb, "restore_context_from_tcb");
    sched_load_regs_and_pop(cpu, tcb, false);
    uint32_t cause = rd(cpu, tcb + 0x98);
    // The saved pending bit is stale by now, so it is worked out again from the interrupt lines:
    // i_stat 4 with i_mask 1 clears IP2, i_stat 4 with i_mask 5 sets it.
    cause = (i_stat & i_mask & 0x7FFu) ? (cause | PSX_CAUSE_IP2) : (cause & ~PSX_CAUSE_IP2);
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    psx_exit_attention_note_cause(cpu);
    cpu->gpr[26] = resume_pc;
    note_ctx(cpu, 1, tcb, resume_pc);
    return resume_pc;
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

// Has an effect only before the first psx_hle_scheduler_enabled call, which caches the mode, and
// only if PSX_HLE_SCHEDULER is unset or empty.
void psx_hle_scheduler_set_default(uint32_t on) { s_hle_sched_default = on != 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_mode < 0) {
        // The first character alone decides: 0 selects fibers, anything else the run loop.
        const char* v = std::getenv("PSX_HLE_SCHEDULER");
        if (v == nullptr || v[0] == '\0')
            s_mode = int32_t(s_hle_sched_default);
        else
            s_mode = v[0] == '0' ? 0 : 1;
    }
    return s_mode;
}

// Each pass resets the host-side state, picks what to run from g_sched_escape or the current TCB,
// and dispatches it. A pass ends either by a longjmp back to the setjmp or by the dispatch
// returning, which means the guest routine ran out. On entry the kind is NONE, so the first pass
// starts from the current TCB, or from cpu->pc if there is no valid one.
void psx_scheduler_run(CPUState* cpu) {
    s_cpu = cpu;
    g_in_scheduler_run = 1;
    g_sched_escape.kind = PSX_ESCAPE_NONE;
    for (;;) {
        // Set again on each pass, and both a fresh pass and a jump run the resets below. cpu is
        // not changed after this point, so its value stays defined after a longjmp.
        setjmp(g_scheduler_jmpbuf);
        // Whatever the native frames above held is gone: reset what they kept.
        psx_snapshot_host_call_reset();
        g_overlay_run_loop_hooks.scheduler_escape_fixup();
        g_psx_call_bail = 0;
        g_psx_dispatch_depth = 0;
        psx_in_device_service = 0;
        g_call_unit_depth = 0;
        if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_cyc_regime_update();
        g_psx_cyc_bb_defer = 0;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;

        const uint32_t kind = g_sched_escape.kind;
        // The flag is cleared before returning, since a later longjmp would land in a dead frame.
        // The kind stays set after the return.
        if (kind == PSX_ESCAPE_EXIT || kind == PSX_ESCAPE_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        if (kind == PSX_ESCAPE_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        // A resume takes the CPU registers as they stand and loads nothing from a TCB. With a
        // resume PC of 0 it falls through to the current thread's TCB instead.
        if (kind == PSX_ESCAPE_RESUME && g_sched_escape.resume_pc != 0) {
            const uint32_t pc = g_sched_escape.resume_pc;
            // Cleared before the dispatch, because the guest may set a new reason and jump out,
            // and a clear after it would then be skipped.
            g_sched_escape.kind = PSX_ESCAPE_NONE;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            psx_dispatch(cpu, pc);
        } else {
            // A switch finds its thread through the PCB, not through target_tcb, so the switching
            // code must set the current TCB before it jumps.
            const uint32_t tcb = psx_sched_current_tcb(cpu);
            if (psx_sched_tcb_valid(cpu, tcb)) {
                const uint32_t pc = psx_restore_context_from_tcb(cpu, tcb);
                if (!psx_is_dispatchable(pc))
                    sched_crash("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb,
                                pc, "");
                g_sched_escape.kind = PSX_ESCAPE_NONE;
                cpu->pc = pc;
                psx_dispatch(cpu, pc);
            } else {
                g_sched_escape.kind = PSX_ESCAPE_NONE;
                psx_dispatch(cpu, cpu->pc);
            }
        }

        // The thread's top-level routine returned.
        const uint32_t back = g_sched_return_tcb, cur = psx_sched_current_tcb(cpu);
        // If thread A switched to B and B's routine returns, back is A and cur is B: A becomes
        // current and the next pass restores it from its TCB.
        if (back != cur && psx_sched_tcb_valid(cpu, back)) {
            // Used up here, so that when this thread's routine returns as well the loop does not
            // go back to the same TCB again.
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, back);
            g_sched_escape.kind = PSX_ESCAPE_SWITCH;
            g_sched_escape.target_tcb = back;
            sched_note_switch(cpu, PSX_ESCAPE_SWITCH, cur, back);
            continue;
        }
        uint32_t pc = 0;
        // The default hook answers 0, so without a rollback PC the run ends here as a normal exit.
        if (g_safe_point_hooks.netplay_recover_null_pc(cpu, &pc) && pc != 0) {
            g_sched_escape.kind = PSX_ESCAPE_RESUME;
            g_sched_escape.resume_pc = pc;
            continue;
        }
        g_sched_escape.kind = PSX_ESCAPE_EXIT;
        g_in_scheduler_run = 0;
        return;
    }
}

// For use after the guest state has been put back: it drops all native frames above the run loop
// and dispatches pc there. A bad pc or a stopped loop crashes before any escape state is written.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char text[96];
        std::snprintf(text, sizeof text, "savestate restore: non-dispatchable resume PC 0x%08X",
                      pc);
        trap_crash(text);
    }
    if (!g_in_scheduler_run) trap_crash("savestate restore: the run loop is not running");
    g_sched_escape.kind = PSX_ESCAPE_RESUME;
    g_sched_escape.resume_pc = pc;
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_request_return_to_lobby(void) {
    // Recorded even when no run loop is live, so a caller can still poll for it; it stays set
    // until psx_clear_return_to_lobby.
    g_return_to_lobby_req = 1;
    if (!g_in_scheduler_run) return;
    g_sched_escape.kind = PSX_ESCAPE_LOBBY;
    longjmp(g_scheduler_jmpbuf, 1);
}

uint32_t psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }
uint32_t psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

// Returns 0 with cpu->pc at 0 when the syscall is done and the caller simply goes on after it.
// Returns 1 when control goes elsewhere, to cpu->pc or out through a bail. The function number is
// in a0, and ChangeThread's target in a1.
uint32_t psx_syscall(CPUState* cpu, uint32_t) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t fn = cpu->gpr[4];
    switch (fn) {
        case 1:  // EnterCriticalSection
            // The old interrupt-enable bit goes to v0 before it is cleared, so the guest learns
            // whether interrupts were on.
            cpu->gpr[2] = sr & 1u;
            sr &= ~1u;
            cpu->pc = 0;
            return 0;
        case 2:  // ExitCriticalSection
            // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line; an SR of 0
            // becomes 0x401.
            sr |= 0x401u;
            cpu->pc = 0;
            return 0;
        case 3:  // ChangeThread
            // Inside an exception the target in a1 is not used: the thread the PCB names at this
            // moment goes on.
            if (psx_get_in_exception()) return sched_return_into_current(cpu);
            return psx_hle_scheduler_enabled() ? sched_change_thread_hle(cpu, cpu->gpr[5])
                                               : sched_change_thread_fiber(cpu, cpu->gpr[5]);
        default:
            break;
    }
    if (rd(cpu, PSX_EXC_VECTOR) == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "SYSCALL %u with no handler @ PC=0x%08X", fn, cpu->pc);
        trap_crash(text);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    // Puts exception code 8, syscall, into bits 2 to 6 (8 << 2 is 0x20) and keeps the other bits,
    // pending interrupts among them.
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20u;
    sr = psx_sr_push(sr);
    // The guest's handler ends by returning past the syscall: the handler's
    // run stops there and the caller goes on, so a program's syscalls never
    // pile up nested runs. A handler that resumes elsewhere keeps running
    // in this one.
    const uint32_t resume = cpu->pc + 4;
    psx_dispatch_call(cpu, (sr & PSX_SR_BEV) ? PSX_EXC_VECTOR_BEV : PSX_EXC_VECTOR, resume);
    // A pc of 0 or of the instruction after the syscall means the handler returned normally; any
    // other pc is passed on to the caller.
    if (g_psx_call_bail || (cpu->pc != 0 && cpu->pc != resume)) return 1;
    cpu->pc = 0;
    return 0;
}

uint64_t psx_thread_ctx_ring_seq(void) { return g_thread_ctx_ring_seq; }

int psx_thread_ctx_ring_get(uint64_t seq, PsxThreadCtxRecord* out) {
    // After 300 records, 44 to 299 can be read: 300 - 44 is 256 and still in the ring, while 43
    // has been overwritten.
    if (!out || seq >= g_thread_ctx_ring_seq || g_thread_ctx_ring_seq - seq > kRing) return 0;
    *out = g_thread_ctx_ring[seq % kRing];
    return 1;
}

}  // extern "C"

// Switches by saving the caller into its TCB and jumping to the run loop, which restores the
// target. It returns to its caller only when no switch is made or native code has to bail out
// first.
uint32_t sched_change_thread_hle(CPUState* cpu, uint32_t target) {
    const uint32_t cur = psx_sched_current_tcb(cpu);
    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target))
        return sched_return_into_current(cpu);
    if (target == cur) {
        cpu->pc = 0;
        return 0;
    }
    if (rd(cpu, target) != PSX_TCB_IN_USE) return sched_return_into_current(cpu);
    // Has to come before the save and the PCB change, so that a bail leaves the thread state
    // untouched.
    if (g_overlay_run_loop_hooks.native_thread_switch_bail()) return 1;
    if (!g_in_scheduler_run) trap_crash("scheduler: thread switch outside the run loop");
    // Resumes at ra, the return address of the guest's ChangeThread call. A thread whose TCB is no
    // longer in use is not saved, so its freed TCB is not written.
    if (rd(cpu, cur) == PSX_TCB_IN_USE) psx_save_context_to_tcb(cpu, cur, cpu->gpr[31]);
    psx_sched_set_current_tcb(cpu, target);
    g_sched_escape.kind = PSX_ESCAPE_SWITCH;
    g_sched_escape.target_tcb = target;
    g_sched_escape.resume_pc = 0;
    g_sched_return_tcb = cur;
    sched_note_switch(cpu, PSX_ESCAPE_SWITCH, cur, target);
    if (parity_trace_is_armed())
        parity_trace_record(2, cpu->pc, cpu->gpr[31], cpu->gpr[29], target, traps_parity_rw, cpu);
    // Native frames of the old thread end here; whatever it needs later must already be in its
    // TCB.
    longjmp(g_scheduler_jmpbuf, 1);
}
