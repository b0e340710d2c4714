/* Autocapture: once per host frame, decides whether the dirty-RAM
 * interpreter ran enough new guest code for a new capture file; when the
 * moment is quiet, snapshots RAM and the evidence, has a low-priority writer
 * commit it (reason "autocap") and hands its signature to the code provider.
 * A capture identical to the last one sent, with no overlay registered
 * since, is futile and backs autocapture off. Main thread only. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_H
#define BRANTOVEX_OVERLAYS_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_set_enabled(int on);
/* The frontend tick, before the code provider's poll. */
void overlay_autocapture_tick(void);
/* Joins a running writer and frees its snapshot, committed or not. */
void overlay_autocapture_shutdown(void);

/* Status readers; every output pointer may be null. */
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
/* The gate that decided the last tick. */
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending,
                                   uint32_t* job_retries, int* provider_pending,
                                   uint32_t* provider_attempts);

#ifdef __cplusplus
}
#endif

#endif
