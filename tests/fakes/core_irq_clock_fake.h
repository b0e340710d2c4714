/*
 * Gives tests a settable clock and exception flag and a count of raises per interrupt line, all
 * zeroed together with I_STAT by one reset.
 */
#pragma once

#include <cstdint>

extern uint64_t g_fake_cycle_count;
extern uint32_t g_fake_irq_raises[32];
extern uint32_t g_fake_in_exception;
void fake_irq_clock_reset();
