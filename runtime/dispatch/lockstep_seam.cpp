// Seam of lockstep bus traces and data shards (runtime/dispatch), which are
// not built yet: neither records nor replays, so every bus access takes its
// plain path. Delete this file when those modules arrive.
#include "runtime/dispatch/lockstep.h"

extern "C" {
uint32_t g_ls_mode;
int32_t g_ls_suppress_record;
uint32_t g_ls_replay_active;
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
void ls_note_exception_entry(void) {}

// The interpreter's instruction log: tracing freezes it at a dispatch to
// the first bytes of the physical space.
uint32_t g_insn_log_frozen;

uint32_t g_ds_recording;
void ds_init(const char*, const char*) {}
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
}
