// Clock entries of the timed modules the core itself holds, where the
// module's own functions ask differently from a table row.
#include "runtime/core/interrupts.h"
#include "runtime/core/machine/machine.h"
#include "runtime/core/timers.h"

namespace {
constexpr uint32_t kNone = 0xFFFFFFFFu;
}

extern "C" {

uint32_t machine_timers_next_event(void) { return timers_cycles_to_irq(kNone); }

uint32_t machine_vblank_irq(uint32_t mask) {
    return (mask & (1u << PSX_IRQ_VBLANK)) ? interrupts_cycles_to_vblank() : kNone;
}

// Idle skip stops at every VBLANK, masked or not.
uint32_t machine_vblank_wake(uint32_t) { return interrupts_cycles_to_vblank(); }

void machine_spu_sample_step(uint32_t) { psx_spu_sample_event_step(); }

// The sample event raises no interrupt of its own; it only bounds the step.
uint32_t machine_spu_sample_irq(uint32_t) { return kNone; }

uint32_t machine_spu_sample_wake(uint32_t mask) {
    return (mask & (1u << PSX_IRQ_SPU)) ? psx_spu_sample_event_cycles_to_next() : kNone;
}

}  // extern "C"
