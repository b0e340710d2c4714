// Stand-in for the time stamps and guest-word reader that function-entry
// tracing (runtime/dispatch) offers the device and parity traces; that
// module is not built yet. Delete this file when it provides these names.
#include "diagnostics/debug_globals.h"
#include "diagnostics/neighbour_queries.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"

extern "C" uint32_t parity_host_frame(void) { return uint32_t(s_frame_count); }
extern "C" uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
extern "C" uint32_t parity_rw_cb(void* cpu, uint32_t address) {
    const CPUState* ctx = static_cast<const CPUState*>(cpu);
    return ctx && ctx->read32 ? ctx->read32(address) : 0;
}
