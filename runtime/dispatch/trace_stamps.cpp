// Time stamps and the guest-word reader the device and parity traces use.
#include "diagnostics/debug_globals.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/fntrace.h"

extern "C" {

uint32_t parity_host_frame(void) { return uint32_t(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

uint32_t parity_rw_cb(void* cpu, uint32_t address) {
    const CPUState* ctx = static_cast<const CPUState*>(cpu);
    return ctx != nullptr && ctx->read32 != nullptr ? ctx->read32(address) : 0;
}

}  // extern "C"
