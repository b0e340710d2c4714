/* The debug server's rings written into a freeze dump: each exporter writes
 * one JSON array of at most `count` of the newest entries straight into the
 * open file ("[]" when the ring is empty or not kept). */
#ifndef BRANTOVEX_REPORTS_DEBUG_FREEZE_EXPORTS_H
#define BRANTOVEX_REPORTS_DEBUG_FREEZE_EXPORTS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_freeze_dump_wtrace_all_json(FILE* f, unsigned count);
void debug_server_freeze_dump_wtrace_json(FILE* f, unsigned count);
void debug_server_freeze_dump_frame_history_json(FILE* f, unsigned count);
void debug_server_freeze_dump_sio_pc_json(FILE* f, unsigned count);
void debug_server_freeze_dump_thread_trace_json(FILE* f, unsigned count);
void debug_server_freeze_dump_restore_trace_json(FILE* f, unsigned count);
void debug_server_freeze_dump_fn_entry_json(FILE* f, unsigned count);
void debug_server_freeze_dump_dirty_block_json(FILE* f, unsigned count);

#ifdef __cplusplus
}
#endif

#endif
