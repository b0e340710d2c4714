// Stand-in for guest code dispatch and the dirty-RAM interpreter
// (runtime/dispatch), which are not built yet: nothing dispatched, nothing
// interpreted. Delete this file when that module provides these names.
#include "diagnostics/neighbour_queries.h"

uint64_t g_dirty_ram_unsupported_midblock;
uint32_t g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insn;
uint32_t g_dirty_ram_last_unsupported_entry;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_insns;
const char* g_dirty_ram_last_unsupported_reason;
uint32_t g_psx_recursion_func;
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;
uint64_t g_dirty_ram_block_log_seq;
DirtyRamBlockLog g_dirty_ram_block_log;

extern "C" int dirty_ram_interp_is_active(void) { return 0; }
extern "C" int dirty_ram_re954_json(char*, int) { return 0; }
extern "C" int dirty_ram_xprobe_json(char*, int) { return 0; }
extern "C" uint64_t psx_segment_miss_total(void) { return 0; }
extern "C" uint32_t psx_segment_miss_unique(void) { return 0; }
extern "C" unsigned psx_segment_miss_summary(uint32_t*, uint32_t*, uint64_t*, int32_t*, unsigned) {
    return 0;
}
extern "C" const char* psx_segment_miss_kind_name(int kind) { return kind == 1 ? "bios" : "game"; }
