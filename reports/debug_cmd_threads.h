/* Handlers of the guest thread, interrupt-context and BIOS-call commands:
 * the thread and restore traces, the context, interrupt, stack-domain,
 * dispatch-tail and 0x79D44 store rings, the BIOS call records, the
 * unknown-dispatch log, the guest TTY and the GPU transfer histories. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_THREADS_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_thread_trace(int id, const char* req);
void handle_thread_trace_clear(int id, const char* req);
void handle_restore_trace(int id, const char* req);
void handle_restore_trace_window(int id, const char* req);
void handle_restore_trace_clear(int id, const char* req);
void handle_thread_ctx_ring(int id, const char* req);
void handle_irqctx_ring(int id, const char* req);
void handle_sp_ring(int id, const char* req);
void handle_disp_ring(int id, const char* req);
void handle_d44_ring(int id, const char* req);

void handle_hle_dump(int id, const char* req);
void handle_bioscall_dump(int id, const char* req);
void handle_unknown_dispatch_log(int id, const char* req);
void handle_guest_tty_dump(int id, const char* req);
void handle_a0_history(int id, const char* req);
void handle_c0_history(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
