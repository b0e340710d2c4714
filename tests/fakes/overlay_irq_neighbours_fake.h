// The safe point, the interrupt registers, the guest clock and the shadow
// check as the overlay interrupt policy sees them: every safe-point call is
// recorded with the interrupt status it saw.
#ifndef BRANTOVEX_TESTS_FAKES_OVERLAY_IRQ_NEIGHBOURS_FAKE_H
#define BRANTOVEX_TESTS_FAKES_OVERLAY_IRQ_NEIGHBOURS_FAKE_H

#include <stdint.h>

#include <vector>

struct FakeSafePointCall {
    bool at;  // psx_check_interrupts_at
    uint32_t pc;
    uint32_t i_stat;     // as the safe point saw it
    int32_t idle_quiet;  // g_idle_note_suppress during the call
    uint32_t countdown;  // the block-exit gate's, during the call
};

struct FakeIrqNeighbours {
    uint64_t cycles = 0;
    bool delivery_needed = true;
    bool shadow_active = false;  // a shadow run is in progress
    std::vector<FakeSafePointCall> calls;
};

FakeIrqNeighbours& fake_irq_neighbours();
void fake_irq_neighbours_reset();

#endif
