// The fiber regime of the thread scheduler: with the deterministic scheduler
// off, every guest thread runs on a host fiber of its own, so native frames
// survive a ChangeThread.
#include <cstdlib>

#include "diagnostics/debug_hooks.h"
#include "platform/fiber.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/dispatch_entry.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/scheduler_internal.h"
#include "runtime/core/traps.h"

namespace {

// Ties a guest TCB to the host fiber that runs it. The return fields name the thread that last
// switched to it, which takes over when its routine returns.
struct FiberSlot {
    uint32_t tcb;
    psx_fiber* fiber;
    psx_fiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t active;
    uint32_t owns_fiber;  // 0 for the main fiber
    uint32_t finished;    // the routine returned or the TCB was freed
};

psx_fiber* s_main_fiber;
FiberSlot s_host_threads[PSX_MAX_THREAD_FIBERS];
int32_t s_fiber_kb = -1;

size_t stack_bytes() {
    if (s_fiber_kb < 0) {
        const char* v = std::getenv("PSX_FIBER_STACK_KB");
        if (v == nullptr || v[0] == '\0') {
            s_fiber_kb = 1024;
        } else {
            long kb = std::strtol(v, nullptr, 0);
            // Clamped to 256 KiB up to 1 GiB: 64 becomes 256, and so does text that is not a
            // number, which strtol reads as 0.
            s_fiber_kb = kb < 256 ? 256 : (kb > 1048576 ? 1048576 : int32_t(kb));
        }
    }
    return size_t(s_fiber_kb) * 1024;
}

FiberSlot* find_slot(uint32_t tcb) {
    for (FiberSlot& s : s_host_threads)
        if (s.active && s.tcb == tcb) return &s;
    return nullptr;
}

// The slot comes back still inactive, so the caller must set active before the next take_slot,
// which could otherwise hand out the same one.
FiberSlot* take_slot(uint32_t tcb) {
    for (FiberSlot& s : s_host_threads) {
        if (!s.active) {
            s = FiberSlot{};
            s.tcb = tcb;
            return &s;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

uint32_t read_word(CPUState* cpu, uint32_t a) { return cpu->read32(a); }

}  // namespace

// First code on a new fiber: loads the thread's context and runs it until its routine returns,
// then hands the CPU to the thread that last switched here. It must not return itself, as no
// caller waits below it.
extern "C" void psx_thread_fiber_entry(void* param) {
    FiberSlot* slot = static_cast<FiberSlot*>(param);
    CPUState* cpu = slot->cpu;
    psx_sched_set_current_tcb(cpu, slot->tcb);
    const uint32_t pc = psx_restore_context_from_tcb(cpu, slot->tcb);
    if (pc == PSX_EXC_SENTINEL)
        sched_crash("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", pc,
                    slot->tcb, "thread_fiber_entry dispatch");
    if (pc != 0) {
        cpu->pc = pc;
        psx_dispatch(cpu, pc);
    }
    // Set before the switch away, since a fiber cannot free the stack it runs on; the next
    // ChangeThread to this TCB destroys the fiber and makes a new one.
    slot->finished = 1;
    if (slot->return_fiber != nullptr) {
        if (psx_sched_tcb_valid(cpu, slot->return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot->return_tcb);
            psx_restore_context_from_tcb(cpu, slot->return_tcb);
        }
        psx_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

// The calling fiber stops inside psx_fiber_switch and goes on from there when another thread
// switches back. All threads share one CPUState, so registers still travel through the TCBs.
uint32_t sched_change_thread_fiber(CPUState* cpu, uint32_t target) {
    g_bus_data_shard_hooks.thread_switch();
    const uint32_t cur = psx_sched_current_tcb(cpu);
    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target))
        return sched_return_into_current(cpu);
    if (target == cur) {
        cpu->pc = 0;
        return 0;
    }
    if (g_overlay_run_loop_hooks.native_thread_switch_bail()) return 1;
    if (s_main_fiber == nullptr) {
        s_main_fiber = psx_fiber_convert_thread();
        if (s_main_fiber == nullptr) trap_crash("psx_fiber_convert_thread failed");
    }
    psx_fiber* const running = psx_fiber_current();
    FiberSlot* me = find_slot(cur);
    if (me == nullptr) me = take_slot(cur);
    me->fiber = running;
    me->cpu = cpu;
    me->active = 1;
    // The main fiber is the converted host thread, so it must not be destroyed with the others.
    me->owns_fiber = running != s_main_fiber;
    me->finished = 0;
    bool saved = false;
    const uint32_t status = read_word(cpu, cur);
    if (status == PSX_TCB_IN_USE) {
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[31]);
        saved = true;
    } else if (status == PSX_TCB_FREE) {
        // The thread freed its own TCB before switching: its native frames are of no more use, and
        // a new thread in this TCB must get a new fiber.
        me->finished = 1;
    }
    if (read_word(cpu, target) != PSX_TCB_IN_USE) return sched_return_into_current(cpu);

    FiberSlot* next = find_slot(target);
    if (next == nullptr) next = take_slot(target);
    // A live target is suspended in its own switch and just goes on; one without a fiber, or with
    // a finished one, needs a new fiber that starts at psx_thread_fiber_entry.
    const bool live = next->fiber != nullptr && !next->finished;
    if (!live) {
        if (next->finished && next->fiber != nullptr && next->owns_fiber && next->fiber != running)
            psx_fiber_destroy(next->fiber);
        *next = FiberSlot{};
        next->tcb = target;
        next->cpu = cpu;
        next->active = 1;
        next->owns_fiber = 1;
        next->fiber = psx_fiber_create(stack_bytes(), psx_thread_fiber_entry, next);
        if (next->fiber == nullptr) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    // Renewed on each switch, so a thread that ends goes back to its latest caller, not to the one
    // that created it.
    next->return_tcb = cur;
    next->return_fiber = running;
    psx_sched_set_current_tcb(cpu, target);
    psx_restore_context_from_tcb(cpu, target);
    psx_fiber_switch(next->fiber);

    // This thread runs again.
    if (saved && psx_sched_tcb_valid(cpu, cur)) {
        // The registers hold the other thread's values by now, so this thread's own are loaded
        // back from the TCB saved above.
        psx_sched_set_current_tcb(cpu, cur);
        psx_restore_context_from_tcb(cpu, cur);
    }
    // A longjmp may only unwind the stack it runs on, so an exception exit left pending waits
    // until its owner fiber runs again.
    if (g_pending_exception_longjmp != 0 && psx_exception_owner_fiber() == psx_fiber_current()) {
        const int status_left = g_pending_exception_longjmp;
        // Cleared before the jump, so that the same exit is not taken twice.
        g_pending_exception_longjmp = 0;
        deferred_exception_longjmp(status_left, cpu->pc);
    }
    cpu->pc = 0;
    return 0;
}
