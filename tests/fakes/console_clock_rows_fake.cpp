// The console's clocked rows, in the console table's order, over whatever
// stands in for the SIO, CD-ROM and DMA in the test program (the real root
// counters, VBLANK schedule and SPU sample event), compiled into direct calls
// as the console's are. Attached before main, so modules tested with the real
// clock are stepped as in the program.
#include "runtime/core/clocked_devices.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine/compiled_clock.h"
#include "runtime/core/machine/machine.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

void sio_step(uint32_t cycles) { sio_advance(int(cycles)); }
uint32_t sio_next_event() { return sio_cycles_to_irq(kNone); }
uint32_t cdrom_next_event() { return cdrom_cycles_to_irq(kNone); }

constexpr PsxClockedDevice kRows[] = {
    {sio_step, sio_next_event, sio_cycles_to_irq, sio_cycles_to_irq},
    {cdrom_advance, cdrom_next_event, cdrom_cycles_to_irq, cdrom_cycles_to_irq},
    {dma_advance, dma_cycles_to_internal_event, dma_cycles_to_irq, dma_cycles_to_deliverable_irq},
    {timers_advance, machine_timers_next_event, timers_cycles_to_irq, timers_cycles_to_irq},
    {interrupts_advance_cycles, interrupts_cycles_to_vblank, machine_vblank_irq,
     machine_vblank_wake},
    {machine_spu_sample_step, psx_spu_sample_event_cycles_to_next, machine_spu_sample_irq,
     machine_spu_sample_wake},
};

const bool s_attached = [] {
    psx_clock_attach_devices(kRows, sizeof kRows / sizeof kRows[0]);
    psx_clock_attach_compiled(&CompiledClock<kRows, 2>::kSet);  // the DMA first
    return true;
}();

}  // namespace
