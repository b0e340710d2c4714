// Stand-ins for the interrupt controller, the guest clock and the exception
// flag: raising a line sets its I_STAT bit and is counted; the clock and
// the flag are set by the test.
#include "tests/fakes/core_irq_clock_fake.h"

#include "runtime/core/memory.h"
#include "runtime/dispatch/dispatch.h"

uint64_t g_fake_cycle_count;
uint32_t g_fake_irq_raises[32];
uint32_t g_fake_in_exception;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;

extern "C" void psx_irq_raise(uint32_t line, uint32_t) {
    i_stat |= 1u << (line & 31);
    g_fake_irq_raises[line & 31]++;
}

extern "C" uint64_t psx_get_cycle_count(void) { return g_fake_cycle_count; }

extern "C" uint32_t psx_get_in_exception(void) { return g_fake_in_exception; }

void fake_irq_clock_reset() {
    g_fake_cycle_count = 0;
    g_fake_in_exception = 0;
    for (auto& n : g_fake_irq_raises) n = 0;
    i_stat = 0;
}

// Precise slicing off: the overlay runtime's table names the slicer, which
// would bring in the interrupt controller this fake replaces.
int32_t g_psx_precise_slice;
extern "C" int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }
