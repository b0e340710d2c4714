/* Lockstep bus traces and data shards: the bus offers every access to them
 * while they record or replay. The trace serves the shadow record and replay
 * of the overlay check and the function and block lockstep checks; the data
 * shards are in data_shards.h. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_H
#define BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/data_shards.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lockstep bus traces. The mode words that send loads to the slow path,
 * g_ls_mode (0 off, 1 record, 2 replay), g_ls_replay_active and
 * g_ds_recording, are declared in runtime/core/timed_load.h, which generated
 * code reads. */
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);
void ls_note_exception_entry(void);
/* Block lockstep: the window of guest frames lo..hi (hi 0 = off), the
 * record-only switch, the latched divergence as a JSON object; the hook at
 * the entry of every block, which translated code calls when translated
 * with leader calls. */
void ls_at_leader(uint32_t block, CPUState* ctx);
void ls_set_window(int lo, int hi);
void ls_set_record_only(int flag);
int ls_get_diverge_json(char* buffer, int capacity);
/* Function lockstep, around each translated call the interpreter makes
 * (ran: the translated routine ran). */
void ls_func_enter(uint32_t address, CPUState* ctx);
void ls_func_exit(uint32_t address, CPUState* ctx, int ran);
void ls_func_set_window(int lo, int hi);
void ls_func_set_record_only(int flag);
/* Non-zero while ls_func_enter or ls_func_exit may act: a window set or a
 * function being checked. Kept by their writers for tests made in line. */
extern uint32_t g_ls_func_busy;
/* Whether ls_func_enter and ls_func_exit do nothing. */
static inline int ls_func_quiet(void) { return g_ls_func_busy == 0; }
int ls_get_func_json(char* buffer, int capacity);

/* Shadow record and replay: record one interpreted run (1 when it could
 * start), end it (1 when it can be replayed; the operation count and the
 * device accesses, a guest exception counting as one, go out), replay it
 * (1 when it could start), end the replay (1 when every recorded operation
 * was replayed without mismatch; the replayed count and the first mismatch
 * go out), or drop whichever of the two runs. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* ops, uint32_t* device_accesses);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);

#ifdef __cplusplus
}
#endif

#endif
