/* Scripted input of the debug server: a held pad word (with optional stick
 * values) or a route of pad words, each held for a number of pad samples,
 * and the turbo switch. The getters hand them to a pad sampler that asks. */
#ifndef BRANTOVEX_REPORTS_DEBUG_SCRIPTED_INPUT_H
#define BRANTOVEX_REPORTS_DEBUG_SCRIPTED_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_INPUT_ROUTE_STEPS 4096u

/* One call per pad sample: the pad word for this sample, or -1 for none. */
int debug_server_get_input_override(void);
/* 1 and the four stick bytes packed (left x lowest, then left y, right x,
 * right y) while sticks are overridden; else 0 and out untouched. */
int debug_server_get_axis_override(uint32_t* out);
int debug_server_turbo_enabled(void);
void debug_server_set_turbo(int enabled);

/* Command handlers. */
void handle_set_input(int id, const char* req);
void handle_press(int id, const char* req);
void handle_pad_status(int id, const char* req);
void handle_clear_input(int id, const char* req);
void handle_input_route_clear(int id, const char* req);
void handle_input_route_append(int id, const char* req);
void handle_input_route_start(int id, const char* req);
void handle_input_route_stop(int id, const char* req);
void handle_input_route_status(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
