// The writers of the switches kept in core that only the lockstep layer
// above sets; each keeps its bit of the store- and load-attention words
// (and lockstep its bit of the exit attention word).
#include "runtime/core/store_attention.h"

#include "runtime/core/exit_gate.h"
#include "runtime/core/port_load_attention.h"

extern "C" {

void psx_ls_mode_set(uint32_t mode) {
    g_ls_mode = mode;
    psx_store_attention_put(PSX_STORE_LOCKSTEP, mode != 0);
    psx_exit_attention_put(PSX_ATTEND_LOCKSTEP, mode != 0);
    psx_load_attention_put(PSX_LOAD_LOCKSTEP, mode != 0);
}

void psx_ds_recording_set(uint32_t on) {
    g_ds_recording = on;
    psx_store_attention_put(PSX_STORE_DATA_SHARDS, on != 0);
    psx_load_attention_put(PSX_LOAD_DATA_SHARDS, on != 0);
}

}  // extern "C"
