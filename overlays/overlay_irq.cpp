// The interrupt policy of native overlay code. Check points run the safe
// point unless a switch holds them back; inside an interpreter-to-native
// call unit nothing is delivered at all.
#include "overlays/overlay_irq.h"

#include <cstdlib>

#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"

namespace {

constexpr uint32_t kCdromIrq = 4;
// All bits set, because 0 is a real cycle count and could not stand for "no check yet".
constexpr uint64_t kNoCheckYet = ~uint64_t(0);

struct IrqPolicyState {
    int s_suppress_irq;
    // Has effect only while s_suppress_irq is on: 0 holds back every check, and n lets every nth
    // one through.
    uint32_t s_irq_ratelimit;
    uint32_t s_irq_callcount;
    uint32_t s_irq_budget_cycles;
    uint64_t s_irq_last_check_cycle = kNoCheckYet;
    int s_irq_suppress_cdrom_only;
    int s_irq_defer_cdrom;
    int s_irq_post_dispatch_pump;
    // Wider than s_ci_skip_supp: it also counts the pumps held back by the budget, and
    // overlay_loader_set_irq_suppress clears it.
    uint64_t s_irq_suppressed;
    // A check point ends in exactly one of these six counts, so their sum is the number of check
    // points since the reset.
    uint64_t s_ci_enter;
    uint64_t s_ci_skip_deliv;
    uint64_t s_ci_skip_sr;
    uint64_t s_ci_skip_none;
    uint64_t s_ci_skip_supp;
    uint64_t s_ci_skip_unit;
    int unit_defer = -1;  // PSX_OVERLAY_UNIT_DEFER, read once
};
IrqPolicyState s;

// A shadow run (native against interpreter) lets no interrupt in.
bool shadow_in_progress() { return psx_overlay_shadow_diff_active() != 0; }

void count_suppressed() {
    s.s_ci_skip_supp++;
    s.s_irq_suppressed++;
}

// True when a budget is set and the last check was fewer cycles ago.
bool within_budget() {
    if (s.s_irq_budget_cycles == 0) return false;
    // With a budget of 1,000 and the last check at cycle 5,000, a check at 5,400 is held back,
    // while one at 6,000 goes through and becomes the new last check.
    const uint64_t now = psx_get_cycle_count();
    if (s.s_irq_last_check_cycle != kNoCheckYet &&
        now - s.s_irq_last_check_cycle < s.s_irq_budget_cycles)
        return true;
    // The mark moves only when a check is let through. Moving it for held-back checks too would
    // let a steady run of them put off the next check without end.
    s.s_irq_last_check_cycle = now;
    return false;
}

// Steps 1 to 6 of a check point; true when the safe point is to run.
bool check_point_passes(CPUState* cpu) {
    // Tested first, so a check inside a call unit advances neither the rate-limit count nor the
    // budget mark.
    if (g_call_unit_depth > 0) {
        s.s_ci_skip_unit++;
        return false;
    }
    const uint32_t pending = i_stat & i_mask;
    bool suppressed = shadow_in_progress();
    if (!suppressed && s.s_suppress_irq)
        suppressed = s.s_irq_ratelimit == 0 || ++s.s_irq_callcount % s.s_irq_ratelimit != 0;
    // Holds back only when the CD-ROM is the sole enabled line pending. With 5, another line is
    // pending as well, and the check goes on for both.
    if (!suppressed && s.s_irq_suppress_cdrom_only) suppressed = pending == kCdromIrq;
    // The budget is asked last, so a check that is already suppressed does not move the budget
    // mark.
    if (suppressed || within_budget()) {
        count_suppressed();
        return false;
    }
    if (pending == 0) {
        s.s_ci_skip_none++;
        return false;
    }
    // Bit 0 of the status register is the interrupt enable and bit 10 the mask of the hardware
    // interrupt line; both have to be set for the CPU to take the interrupt.
    if ((cpu->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        s.s_ci_skip_sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        s.s_ci_skip_deliv++;
        return false;
    }
    s.s_ci_enter++;
    return true;
}

// Runs the safe point; with CD-ROM deferral its bit stays pending outside.
template <typename Call>
void deliver(Call call) {
    // Decided once, before the call, so that the bit is put back exactly when it was taken out.
    const bool hold_cdrom = s.s_irq_defer_cdrom && (i_stat & kCdromIrq) != 0;
    if (hold_cdrom) i_stat &= ~kCdromIrq;
    call();
    if (hold_cdrom) {
        // Sets just the one bit, so whatever the safe point changed in the other lines is kept.
        i_stat |= kCdromIrq;
        // The status word was written directly, so the exit gate has to be told that a line is up
        // again.
        psx_exit_attention_note_lines();
    }
}

bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0 && v[0] != '0';
}

}  // namespace

extern "C" {

// Both check points first let the gate's countdown follow the attention
// word, which a library's MTC0 to CAUSE writes in place.
void overlay_ci_wrapper(CPUState* cpu) {
    psx_exit_attention_follow();
    if (check_point_passes(cpu)) deliver([&] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc) {
    psx_exit_attention_follow();
    if (!check_point_passes(cpu)) return;
    // A check at the return address is the function's own way out: the idle
    // detector must not take it for a loop. (The innermost native
    // candidate's ranges join this test with native dispatch.)
    const bool quiet = pc == cpu->gpr[31];
    // The comparison was made before delivery, which may change the return address, so the +1 and
    // the -1 stay paired.
    if (quiet) psx_idle_note_suppress_add(1);
    deliver([&] { psx_check_interrupts_at(cpu, pc); });
    if (quiet) psx_idle_note_suppress_add(-1);
}

// Offers a safe point after a native call has returned. It shares the budget mark with the check
// points, but does not look at the suppress flag, the rate limit or the call unit depth.
void overlay_post_dispatch_irq_pump(CPUState* cpu) {
    if (!s.s_irq_post_dispatch_pump || shadow_in_progress()) return;
    if (within_budget()) {
        s.s_irq_suppressed++;
        return;
    }
    // A pc of 0 gives no address to check at, so the plain check is used.
    if (cpu->pc != 0)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit) {
    // Both counts start over with each setting, so a new rate limit of n first lets the nth call
    // from now through.
    s.s_irq_callcount = 0;
    s.s_irq_suppressed = 0;
    s.s_irq_ratelimit = ratelimit;
    s.s_suppress_irq = on ? 1 : 0;
    return s.s_suppress_irq;
}

void overlay_loader_get_irq_suppress(int* flag, uint32_t* ratelimit, uint64_t* suppressed) {
    if (flag) *flag = s.s_suppress_irq;
    if (ratelimit) *ratelimit = s.s_irq_ratelimit;
    if (suppressed) *suppressed = s.s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none,
                                     uint64_t* sr, uint64_t* delivered, uint64_t* enter) {
    if (unit) *unit = s.s_ci_skip_unit;
    if (suppressed) *suppressed = s.s_ci_skip_supp;
    if (none) *none = s.s_ci_skip_none;
    if (sr) *sr = s.s_ci_skip_sr;
    if (delivered) *delivered = s.s_ci_skip_deliv;
    if (enter) *enter = s.s_ci_enter;
}

// Unlike overlay_loader_set_irq_suppress, this leaves the rate limit and both counts alone, so the
// caller can put the old flag back without losing them.
int overlay_irq_swap_suppress(int on) {
    const int old = s.s_suppress_irq;
    s.s_suppress_irq = on ? 1 : 0;
    return old;
}

void overlay_irq_suppress_counters(uint32_t* callcount, uint64_t* suppressed) {
    if (callcount) *callcount = s.s_irq_callcount;
    if (suppressed) *suppressed = s.s_irq_suppressed;
}

void overlay_irq_set_suppress_counters(uint32_t callcount, uint64_t suppressed) {
    s.s_irq_callcount = callcount;
    s.s_irq_suppressed = suppressed;
}

int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

int overlay_unit_defer_enabled(void) {
    if (s.unit_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        // On by default: unset or empty keeps it on, and a value starting with 0, n or N turns it
        // off.
        s.unit_defer = !(v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    return s.unit_defer;
}

void overlay_irq_configure_from_env(void) {
    const char* v = std::getenv("PSX_OVERLAY_IRQ_SUPPRESS");
    // Full suppression comes first; when it is set, the rate limit is not read at all.
    if (v != nullptr && v[0] != 0 && v[0] != '0') {
        overlay_loader_set_irq_suppress(1, 0);
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed "
            "from boot");
    } else if ((v = std::getenv("PSX_OVERLAY_IRQ_RATELIMIT")) != nullptr && v[0] != 0) {
        uint32_t n = uint32_t(std::strtoul(v, nullptr, 0));
        // An unreadable number gives 0, which the setter would take as full suppression. It is
        // raised to 1, which lets every check through. Base 0 also accepts forms such as 0x10 for
        // 16.
        if (n == 0) n = 1;
        overlay_loader_set_irq_suppress(1, n);
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u "
            "call(s)",
            n);
    }
    if ((v = std::getenv("PSX_OVERLAY_IRQ_BUDGET")) != nullptr && v[0] != 0) {
        // A value of 0, or text without a number, leaves the budget off.
        overlay_irq_set_budget(uint32_t(std::strtoul(v, nullptr, 0)));
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest "
            "cycle(s)",
            s.s_irq_budget_cycles);
    }
    if (switch_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s.s_irq_suppress_cdrom_only = 1;
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks "
            "suppressed");
    }
    if (switch_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s.s_irq_defer_cdrom = 1;
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery "
            "deferred");
    }
    if (switch_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s.s_irq_post_dispatch_pump = 1;
        // Forgets the last check, so that the first one after this start is not held back by the
        // budget.
        s.s_irq_last_check_cycle = kNoCheckYet;
        overlay_loader_log(
            "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ "
            "pump enabled");
    }
}

void overlay_irq_reset(void) {
    // Carried over the reset, because it is an environment setting read once and not part of the
    // power-on state.
    const int defer = s.unit_defer;
    s = IrqPolicyState{};
    s.unit_defer = defer;
    g_call_unit_depth = 0;
}

void overlay_irq_set_budget(uint32_t cycles) {
    s.s_irq_budget_cycles = cycles;
    // A new budget starts without a last check, so the next check goes through whatever the old
    // mark was.
    s.s_irq_last_check_cycle = kNoCheckYet;
}

void overlay_irq_set_flags(int cdrom_only, int defer_cdrom, int post_pump) {
    s.s_irq_suppress_cdrom_only = cdrom_only ? 1 : 0;
    s.s_irq_defer_cdrom = defer_cdrom ? 1 : 0;
    s.s_irq_post_dispatch_pump = post_pump ? 1 : 0;
}
}
