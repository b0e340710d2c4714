// Stand-ins for the safe point, the interrupt registers, the clock and the
// shadow check.
#include "fakes/overlay_irq_neighbours_fake.h"

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "overlays/overlay_shadow.h"

namespace {
FakeIrqNeighbours s_fake;
}

FakeIrqNeighbours& fake_irq_neighbours() { return s_fake; }
// Clears the recorded calls and the interrupt state but not the block-exit globals: a countdown
// changed by one test is still changed in the next unless the test sets it back.
void fake_irq_neighbours_reset() {
    s_fake = FakeIrqNeighbours{};
    i_stat = 0;
    i_mask = 0;
    g_idle_note_suppress = 0;
}

extern "C" {
uint32_t i_stat, i_mask;
uint32_t g_psx_exit_attention;
uint32_t g_psx_exit_countdown = 1;
uint64_t g_psx_quiet_exit_mark = 1;
uint32_t g_psx_store_attention;
int32_t g_idle_note_suppress;
uint64_t psx_get_cycle_count(void) { return s_fake.cycles; }
int psx_interrupt_delivery_needed(CPUState*) { return s_fake.delivery_needed ? 1 : 0; }
int psx_overlay_shadow_diff_active(void) { return s_fake.shadow_active ? 1 : 0; }
void psx_check_interrupts(CPUState*) {
    // Recorded before bit 0 is cleared, so the call shows the status as it was on entry: with
    // i_stat 5 the record holds 5 and i_stat becomes 4.
    s_fake.calls.push_back({false, 0, i_stat, g_idle_note_suppress, g_psx_exit_countdown});
    i_stat &= ~1u;  // a VBLANK, when pending, is delivered and acknowledged
}
// Same as above, but keeps the guest address and marks the call as one that gave it.
void psx_check_interrupts_at(CPUState*, uint32_t pc) {
    s_fake.calls.push_back({true, pc, i_stat, g_idle_note_suppress, g_psx_exit_countdown});
    i_stat &= ~1u;
}
}
