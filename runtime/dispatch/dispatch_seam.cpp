// Seam of the parts of guest code dispatch (runtime/dispatch) not in this
// tree yet: VSync-query acceleration and precise block
// slicing. Delete each block when its module arrives.
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/bios_modules.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/precise_slice.h"

extern "C" {
void psx_precise_slice_init_from_env(void) {}
int32_t g_psx_precise_slice;
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }

// VSync-query acceleration: off, the routine runs as translated. Its
// switches are kept so that they read back; nothing is ever accelerated.
int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }
}

namespace {
struct VsyncQuerySwitches {
    int enabled, horizon, extra_horizon;
};
VsyncQuerySwitches s_vsync_query;
void set_switch(int& field, int on) {
    if (on == 0 || on == 1) field = on;
}
}  // namespace

extern "C" {
void psx_vsync_query_hle_set_enabled(int on) { set_switch(s_vsync_query.enabled, on); }
void psx_vsync_query_hle_set_horizon_enabled(int on) { set_switch(s_vsync_query.horizon, on); }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    set_switch(s_vsync_query.extra_horizon, on);
}
int psx_vsync_query_hle_stats_json(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    return std::snprintf(buffer, size_t(capacity),
                         "\"enabled\":%d,\"horizon\":%d,\"extra_horizon\":%d,\"hits\":0",
                         s_vsync_query.enabled, s_vsync_query.horizon, s_vsync_query.extra_horizon);
}

uint64_t g_slice_fired, g_slice_irq_taken;
uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;
}
