// Seam of function and block lockstep and of data shards (runtime/dispatch),
// which are not built yet. Delete this file when those modules arrive.
#include "runtime/dispatch/lockstep.h"

extern "C" {
// The interpreter's instruction log: tracing freezes it at a dispatch to
// the first bytes of the physical space.
uint32_t g_insn_log_frozen;

uint32_t g_ds_recording;
void ds_init(const char*, const char*) {}
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
}
