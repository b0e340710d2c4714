// The lockstep and data-shard mode words the bus, the clock and the
// interpreter read. Kept
// with the core that reads them on every access; the lockstep layer above
// sets them.
#include "runtime/core/timed_load.h"

extern "C" {
uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t g_ls_suppress_record;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;
}
