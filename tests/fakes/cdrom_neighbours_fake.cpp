/*
 * Answers the CD-ROM controller's outside calls from one shared record: a test scripts answers in
 * it and reads back issued commands and disc scopes. The host hooks attach during static
 * initialisation and look the record up on each call, so a reset needs no new attachment.
 */
#include "fakes/cdrom_neighbours_fake.h"

#include "runtime/core/memory.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom/cdrom_host_hooks.h"
#include "runtime/devices/dma/dma.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"

CdromFakeNeighbours& cdrom_fake() {
    // Built on first use, so a call made during another unit's static initialisation still finds a
    // constructed record.
    static CdromFakeNeighbours f;
    return f;
}

void cdrom_fake_reset() { cdrom_fake() = CdromFakeNeighbours{}; }

uint64_t s_frame_count;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint32_t i_stat;

extern "C" int event_ring_record(int, int) { return 1; }

extern "C" int event_ring_record_aux(int kind, int source, uint32_t value) {
    // Other events are accepted with the same answer and dropped.
    if (kind == 9 && source == 17) cdrom_fake().enqueued.push_back(value);
    return 1;
}

extern "C" int dma_cdrom_transfer_active(void) { return cdrom_fake().dma_active; }

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) { return 1234; }

namespace {
// Network play's bisection switch and the save slots' disc scope.
[[maybe_unused]] const bool attached = [] {
    const CdromHostHooks hooks = {[] { return cdrom_fake().bisect_active; },
                                  []() -> uint32_t { return 77; }, [] { return 0; },
                                  [](int disc) { cdrom_fake().disc_scopes.push_back(disc); }};
    cdrom_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
