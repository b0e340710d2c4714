/* Handlers of the overlay, autocompile and mod commands: thin wrappers over
 * the overlay loader and capture, background compilation, the data-shard
 * replayer, the mod runtime's resident packs and counters, and the
 * memory-card-manager trace. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_OVERLAYS_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_OVERLAYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_rescan(int id, const char* req);
void handle_overlay_capture_dump(int id, const char* req);
void handle_overlay_native_on(int id, const char* req);
void handle_overlay_native_off(int id, const char* req);
void handle_overlay_native_block(int id, const char* req);
void handle_overlay_cps_probe(int id, const char* req);
void handle_overlay_diff_on(int id, const char* req);
void handle_overlay_diff_off(int id, const char* req);
void handle_overlay_shadow_dump(int id, const char* req);
void handle_overlay_shadow_detail(int id, const char* req);
void handle_overlay_fp_dump(int id, const char* req);
void handle_overlay_native_ring(int id, const char* req);
void handle_overlay_candidates(int id, const char* req);
void handle_overlay_irq_suppress_on(int id, const char* req);
void handle_overlay_irq_ratelimit(int id, const char* req);
void handle_overlay_irq_suppress_off(int id, const char* req);
void handle_overlay_native_event_granularity(int id, const char* req);
void handle_overlay_static_entries(int id, const char* req);
void handle_overlay_dump(int id, const char* req);
void handle_overlay_loader_status(int id, const char* req);

void handle_autocompile_run(int id, const char* req);
void handle_autocompile_status(int id, const char* req);
void handle_data_shards(int id, const char* req);
void handle_resident_status(int id, const char* req);
void handle_mod_counters(int id, const char* req);
void handle_card_mgr_trace(int id, const char* req);
void handle_card_mgr_clear(int id, const char* req);

/* One memory-card-manager record; nothing in this program writes the trace,
 * so it stays empty unless a test fills it. */
#define CARD_MGR_TRACE_SIZE 65536u
#define CARD_MGR_SAMPLES 24
typedef struct CardMgrRecord {
    uint64_t seq;
    uint32_t src, rep, frame;
    uint32_t func, pc, ra, a0, a1, a2, a3, v0, t0, t1;
    uint32_t samples[CARD_MGR_SAMPLES];
} CardMgrRecord;
extern CardMgrRecord s_card_mgr_trace[CARD_MGR_TRACE_SIZE];
extern uint64_t s_card_mgr_trace_seq;

#ifdef __cplusplus
}
#endif

#endif
