// Records the interrupt lines a device raises, in place of the interrupt
// controller.
#ifndef BRANTOVEX_TESTS_FAKES_FAKE_IRQ_H
#define BRANTOVEX_TESTS_FAKES_FAKE_IRQ_H

#include <stdint.h>

#include <vector>

struct FakeIrqRaise {
    uint32_t line;
    uint32_t detail;
};

std::vector<FakeIrqRaise>& fake_irq_raises();
void fake_irq_reset();

#endif
