// Seam of function and block lockstep and of data shards (runtime/dispatch),
// which are not built yet. Delete this file when those modules arrive.
#include "runtime/dispatch/lockstep.h"

#include <cstdio>

extern "C" {
uint32_t g_ds_recording;
void ds_init(const char*, const char*) {}
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
// Nothing is recorded or replayed: the switch reads back, the counters stay 0.
static int s_ds_enabled;
void ds_set_enabled(int on) { s_ds_enabled = on != 0; }
int ds_stats_json(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    return std::snprintf(
        buffer, size_t(capacity),
        "\"enabled\":%d,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,"
        "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,"
        "\"cyc_credited\":0,\"recording\":%u,\"last_key\":\"0x00000000\","
        "\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,\"poison_dma\":0,"
        "\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0",
        s_ds_enabled, g_ds_recording);
}
}
