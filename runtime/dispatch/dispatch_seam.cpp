// Seam of the parts of guest code dispatch (runtime/dispatch) not in this
// tree yet: precise block slicing. Delete each block when its module arrives.
#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/precise_slice.h"

extern "C" {
void psx_precise_slice_init_from_env(void) {}
int32_t g_psx_precise_slice;
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }

uint64_t g_slice_fired, g_slice_irq_taken;
uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;
}
