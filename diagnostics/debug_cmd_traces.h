/* Handlers of the GTE, parity-trace, device-trace, event-ring, phase and
 * starvation commands. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_CMD_TRACES_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_CMD_TRACES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Declares command handlers with one shared signature, so a single table of name and function
   pairs can hold them. Each takes an id and the request text and returns nothing, so the call
   itself tells its caller no outcome. C linkage keeps the symbol names the same for C and C++
   units. */
void handle_gte_state(int id, const char* req);
void handle_gte_ring_dump(int id, const char* req);
void handle_gte_intpl_dump(int id, const char* req);
void handle_gte_frame_stats(int id, const char* req);
void handle_gte_latch_dump(int id, const char* req);
void handle_parity_ctl(int id, const char* req);
void handle_parity_dump(int id, const char* req);
void handle_devtrace_ctl(int id, const char* req);
void handle_devtrace_dump(int id, const char* req);
void handle_event_ring_dump(int id, const char* req);
void handle_event_ring_tail(int id, const char* req);
void handle_event_ring_clear(int id, const char* req);
void handle_phase_profile(int id, const char* req);
void handle_phase_hot(int id, const char* req);
void handle_starv_ring(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
