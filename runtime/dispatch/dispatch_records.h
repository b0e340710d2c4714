/* What the guest dispatchers and the interpreter keep for the crash report
 * and the rings: the dispatch depth, the recent function entries, the last
 * interpreted block and two JSON probes. The probes not built yet come from
 * diagnostics/standin_dispatch.cpp. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_dispatch_depth;
extern uint32_t g_psx_recursion_func;
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;

typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, sp, frame;
} DirtyRamBlockLog;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamBlockLog g_dirty_ram_block_log;

int dirty_ram_re954_json(char* buf, int size);
int dirty_ram_xprobe_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
