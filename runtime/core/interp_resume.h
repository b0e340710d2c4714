/* The interpreter's resume and sentinel records: whether guest code is being
 * interpreted now and in which phase, where it resumes after an escape or an
 * asynchronous RFE, and how often the sentinel return was reached. The safe
 * point and the traps read and reset them; the interpreter above sets them. */
#ifndef BRANTOVEX_RUNTIME_CORE_INTERP_RESUME_H
#define BRANTOVEX_RUNTIME_CORE_INTERP_RESUME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_dirty_interp_active;
extern int g_exec_phase;
extern uint32_t g_dirty_safe_resume_pc;
/* Where an interrupt handler left by an asynchronous RFE resumes; the
 * sentinel dispatch continues there. */
extern uint32_t g_async_rfe_resume_pc;
/* Times a resume address was noted there. */
extern uint64_t g_async_rfe_set_count;
extern uint32_t g_cosim_dirty_pump_site;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;

#ifdef __cplusplus
}
#endif

#endif
