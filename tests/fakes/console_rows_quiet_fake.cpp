// Quiet stand-ins for the entries of the console table that the I/O
// dispatch tests never reach: power-on, the clock entries and the save-state
// sections. With them the bus tests install the real table (and its I/O
// handlers) over the fakes of bus_fakes.cpp, without the real clock.
#include "runtime/core/clocked_devices.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

extern "C" {

// Attaching drops the rows, so nothing in this program steps the devices through them.
void psx_clock_attach_devices(const PsxClockedDevice*, uint32_t) {}
void psx_clock_attach_compiled(const PsxClockedDevice*) {}
// The flag pointer and the step function are ignored too, so neither is ever read or called from
// here.
void psx_clock_attach_quiet_row(uint32_t, const bool*, void (*)(uint32_t)) {}

void interrupts_init(void) {}
void interrupts_advance_cycles(uint32_t) {}
// The largest uint32_t means no event ahead. A caller that takes the smallest of several horizons
// is therefore not shortened by this one.
uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
void psx_spu_sample_event_service(void) {}
void psx_spu_sample_event_step(void) {}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
// A size of 0 makes the section empty, and the write and read below leave their buffer alone, so a
// null pointer does no harm in them.
uint32_t interrupts_snapshot_bytes(void) { return 0; }
int interrupts_snapshot_write(void*) { return 0; }
int interrupts_snapshot_read(const void*, uint32_t) { return 0; }
void timers_init(void) {}
void timers_advance(uint32_t) {}
// The limit passed in is ignored: the answer is the no-event value even for a small limit.
uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t timers_snapshot_bytes(void) { return 0; }
int timers_snapshot_write(void*) { return 0; }
int timers_snapshot_read(const void*, uint32_t) { return 0; }

void sio_init(void) {}
void sio_advance(int) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_snapshot_bytes(void) { return 0; }
int sio_snapshot_write(void*) { return 0; }
// The length is size_t here but uint32_t in the interrupt and timer readers. Functions with C
// linkage cannot be overloaded, so each definition has to keep the parameter types its header
// declares.
int sio_snapshot_read(const void*, size_t) { return 0; }
int sio_snapshot_validate(const void*, size_t) { return 0; }

void cdrom_init(const char*) {}
// The handle is neither kept nor closed, so it stays the caller's to release.
void cdrom_init_image(struct iso_handle*) {}
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t cdrom_snapshot_bytes(void) { return 0; }
int cdrom_snapshot_write(void*) { return 0; }
int cdrom_snapshot_read(const void*, uint32_t) { return 0; }
int cdrom_snapshot_validate(const void*, uint32_t) { return 0; }

void dma_init(void) {}
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_snapshot_bytes(void) { return 0; }
// Unlike the writers above, this one returns nothing; writing no bytes agrees with the size of 0.
void dma_snapshot_write(void*) {}
int dma_snapshot_read(const void*, size_t) { return 0; }
int dma_snapshot_validate(const void*, size_t) { return 0; }

int gpu_init(void) { return 0; }
uint32_t gpu_snapshot_bytes(void) { return 0; }
int gpu_snapshot_write(void*) { return 0; }
int gpu_snapshot_read(const void*, uint32_t) { return 0; }
int gpu_snapshot_validate(const void*, uint32_t) { return 0; }

void mdec_init(void) {}
uint32_t mdec_snapshot_bytes(void) { return 0; }
// The maximum is 0 as well, so it agrees with the current size.
uint32_t mdec_snapshot_max_bytes(void) { return 0; }
void mdec_snapshot_write(void*) {}
int mdec_snapshot_read(const void*, size_t) { return 0; }
int mdec_snapshot_validate(const void*, size_t) { return 0; }

void spu_init(void) {}
uint32_t spu_snapshot_bytes(void) { return 0; }
int spu_snapshot_write(void*) { return 0; }
int spu_snapshot_read(const void*, uint32_t) { return 0; }
int spu_snapshot_validate(const void*, uint32_t) { return 0; }
// There is no sample RAM behind this, which matches the RAM section size of 0 below. Code that
// reads through the pointer needs a different fake.
uint8_t* spu_get_ram_ptr(void) { return nullptr; }
uint32_t spu_ram_snapshot_bytes(void) { return 0; }
int spu_ram_snapshot_write(void*) { return 0; }
int spu_ram_snapshot_read(const void*, uint32_t) { return 0; }

}  // extern "C"

// The DMA's in-line clock entry reads these.
bool g_dma_maybe_timed = false;
// The body is empty, so cycles are dropped even if a test sets the flag above.
void dma_advance_timed(uint32_t) {}
