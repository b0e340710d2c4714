/* Handlers of the execution-control, memory and state commands: liveness,
 * guest memory and registers, save-state requests, run-time switches,
 * summaries of other subsystems, the freeze check and the capture freeze. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_EXEC_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_EXEC_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_ping(int id, const char* req);
void handle_quit(int id, const char* req);
void handle_pause(int id, const char* req);
void handle_continue(int id, const char* req);
void handle_step(int id, const char* req);
void handle_run_to_frame(int id, const char* req);
void handle_frame(int id, const char* req);
void handle_get_registers(int id, const char* req);
void handle_read_ram(int id, const char* req); /* also dump_ram */
void handle_write_ram(int id, const char* req);
void handle_mem_words(int id, const char* req);
void handle_savestate(int id, const char* req);
void handle_savestate_status(int id, const char* req);
void handle_turbo(int id, const char* req);
void handle_turbo_state(int id, const char* req);

void handle_game_options(int id, const char* req);
void handle_xlate(int id, const char* req);
void handle_latency(int id, const char* req);
void handle_lockstep(int id, const char* req);
void handle_lockstep_func(int id, const char* req);
void handle_idle_skip(int id, const char* req);
void handle_vsync_query_hle(int id, const char* req);
void handle_freeze_check(int id, const char* req);
void handle_capture_mark(int id, const char* req);
void handle_capture_freeze(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
