/* What the reports and rings of the diagnostics read from modules that
 * have no header of their own yet. Each block names the module that
 * provides it; while that module is missing, a standin_<module>.cpp file
 * here answers with zeros and nulls. When the module arrives, delete its
 * stand-in file and include the module's header instead of the block. */
#ifndef BRANTOVEX_DIAGNOSTICS_NEIGHBOUR_QUERIES_H
#define BRANTOVEX_DIAGNOSTICS_NEIGHBOUR_QUERIES_H

#include <stdint.h>

#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "runtime/dispatch/fntrace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Guest code dispatch (runtime/dispatch); the interpreter's records of
 * abandoned runs come from runtime/dispatch/dirty_ram.h. */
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
/* Segment misses come from runtime/dispatch/dispatch_miss.h; the time stamps
 * of the device and parity traces from runtime/dispatch/fntrace.h. */

/* Overlay loader and background compiling (overlays). */
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(int* active, int* valid_count, int* regions_checked, char* dir_out,
                               int dir_size, char* id_out, int id_size, uint32_t* regions_out,
                               int max, int* copied, uint32_t* last_crc, int* file_found);
void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* blacklist_pc,
                                 uint32_t* blacklist_addr, uint32_t* blacklist_size,
                                 uint32_t* libraries, uint32_t* revalidations);
const char* autocompile_degraded_reason(void);

/* Host frontend (host). */
int stack_profile_json(char* buf, int size);

/* Freeze watchdog (diagnostics, freeze_heartbeat). */
void freeze_heartbeat_fatal_dump(const char* reason);

/* Runtime hooks and exporters of the debug server (diagnostics). */
typedef struct CrashUnknownDispatch {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} CrashUnknownDispatch;
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
void crash_trace_unknown_get(CrashUnknownDispatch* out, uint32_t index);
int ce_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
