// The interpreter's resume and sentinel records, kept with the safe point and
// the traps that read and reset them.
#include "runtime/core/interp_resume.h"

extern "C" {
int g_dirty_interp_active;
int g_exec_phase;
uint32_t g_dirty_safe_resume_pc;
uint32_t g_async_rfe_resume_pc;
uint64_t g_async_rfe_set_count;
uint32_t g_cosim_dirty_pump_site;
uint64_t g_async_rfe_fire_count;
uint64_t g_sentinel_reach_traps;
uint32_t g_sentinel_reach_async;
}
