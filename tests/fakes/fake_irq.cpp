/*
 * Appends raised interrupt lines, repeats included, to one shared list until fake_irq_reset()
 * empties it.
 */
#include "fakes/fake_irq.h"

#include "runtime/core/interrupts.h"

std::vector<FakeIrqRaise>& fake_irq_raises() {
    static std::vector<FakeIrqRaise> raises;
    return raises;
}

void fake_irq_reset() { fake_irq_raises().clear(); }

extern "C" void psx_irq_raise(uint32_t line, uint32_t source_tag) {
    fake_irq_raises().push_back({line, source_tag});
}
