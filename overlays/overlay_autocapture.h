/* Autocapture (captures taken by themselves under dirty-code pressure), the
 * candidate-selection probe and the image-warm counters as the debug server
 * reads them. Autocapture and image warming are not built yet;
 * overlays/overlay_seam.cpp answers for them (disabled, nothing warmed). */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_H
#define BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_get_status(int* enabled, uint64_t* triggers, uint64_t* last_pressure);
void overlay_autocapture_get_futility(uint32_t* backoff_mult, uint64_t* futile_skips);
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* write_job_pending,
                                   uint32_t* write_job_attempts, int* provider_pending,
                                   uint32_t* provider_attempts);
/* Milliseconds since the last sample, 0 before the first. */
uint64_t overlay_autocapture_ms_since_sample(void);
/* The gate that last held autocapture back: "none", "write-join",
 * "write-retry", "provider-pending", "disabled", "write-busy", "interval". */
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_last_insns_delta(void);

/* The candidate-selection probe: arming it on a 29-bit address resets its
 * results (count 0, outcome -2, chosen values -1). */
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint32_t* count, int32_t* chosen_addr,
                                  int32_t* ci, int32_t* chosen_nranges, int32_t* cands_in_range,
                                  int32_t* crc_matched, int32_t* outcome);

/* Counters of the image-warm thread. */
extern uint32_t g_overlay_image_warm_loaded;
extern uint32_t g_overlay_image_warm_pending;

#ifdef __cplusplus
}
#endif

#endif
