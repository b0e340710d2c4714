// Stand-in for the guest dispatchers and lockstep probes (runtime/dispatch),
// which are not built yet: nothing dispatched.
// The interpreter's own records come from runtime/dispatch/dirty_ram.h.
// Delete this file when those modules provide these names.
#include "runtime/dispatch/dispatch_records.h"

uint32_t g_psx_recursion_func;
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;
uint64_t g_dirty_ram_block_log_seq;
DirtyRamBlockLog g_dirty_ram_block_log;

extern "C" int dirty_ram_re954_json(char*, int) { return 0; }
extern "C" int dirty_ram_xprobe_json(char*, int) { return 0; }
