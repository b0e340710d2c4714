/* Handlers of the trace commands: watchpoints and write traces, function
 * traces and probes, the I/O register and saved-register traces, and the
 * GTE, parity-trace, device-trace, event-ring, phase and starvation
 * commands. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_TRACES_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_TRACES_H

#ifdef __cplusplus
extern "C" {
#endif

/* The handlers share one signature, so one type of function pointer can hold and call them. With C
   linkage the symbol name usually carries no parameter types: a definition that drifts from its
   declaration here can still link, and calling it is then undefined behaviour. Including this
   header where a handler is defined lets the compiler compare the two. */
void handle_watch(int id, const char* req);
/* With a void return, a handler cannot tell its caller that a request failed, so the outcome has
   to travel in the reply. The video and widescreen handlers use the same two parameters: they copy
   id into the reply and read their options from the JSON text in req. */
void handle_unwatch(int id, const char* req);
void handle_wtrace_range(int id, const char* req);
void handle_wtrace_add(int id, const char* req);
void handle_wtrace_del(int id, const char* req);
void handle_wtrace_disarm_all(int id, const char* req);
void handle_wtrace_ranges(int id, const char* req);
void handle_wtrace_clear(int id, const char* req);
void handle_wtrace_stats(int id, const char* req);
void handle_wtrace_dump(int id, const char* req);
/* Sibling names cannot be derived by swapping the middle word: this set says clear, while the all
   and trans sets say reset. */
void handle_wtrace_boot_clear(int id, const char* req);
void handle_wtrace_boot_stats(int id, const char* req);
void handle_wtrace_boot_dump(int id, const char* req);
void handle_wtrace_boot_summary(int id, const char* req);
void handle_wtrace_all_reset(int id, const char* req);
void handle_wtrace_all_stats(int id, const char* req);
void handle_wtrace_all_dump(int id, const char* req);
void handle_wtrace_trans_reset(int id, const char* req);
void handle_wtrace_trans_stats(int id, const char* req);
void handle_wtrace_trans_dump(int id, const char* req);
void handle_call_focus_reset(int id, const char* req);
void handle_call_focus_stats(int id, const char* req);
void handle_call_focus_dump(int id, const char* req);
/* fntrace_arm_clear and fntrace_clear are separate handlers with the same type, so exchanging them
   in a table of commands compiles without complaint. */
void handle_fntrace_arm(int id, const char* req);
void handle_fntrace_arm_clear(int id, const char* req);
void handle_fntrace_armed(int id, const char* req);
void handle_fntrace_clear(int id, const char* req);
void handle_fntrace_dump(int id, const char* req);
void handle_fn_filter(int id, const char* req);
void handle_fn_disable(int id, const char* req);
void handle_fn_clear(int id, const char* req);
void handle_fn_stats(int id, const char* req);
void handle_fn_entry_dump(int id, const char* req);
void handle_fn_exit_dump(int id, const char* req);
void handle_fn_entry_tail(int id, const char* req);
void handle_callret_watch(int id, const char* req);
void handle_pc_probe_arm(int id, const char* req);
void handle_pc_probe_dump(int id, const char* req);
void handle_pc_probe_clear(int id, const char* req);
void handle_cyc_watch(int id, const char* req);
void handle_cyc_watch_dump(int id, const char* req);
void handle_cyc_watch_clear(int id, const char* req);
void handle_xprobe_arm(int id, const char* req);
void handle_xprobe_watch(int id, const char* req);
void handle_xprobe(int id, const char* req);
void handle_stack_profile(int id, const char* req);
void handle_ce_profile(int id, const char* req);
void handle_probe_trace(int id, const char* req);
void handle_probe_clear(int id, const char* req);
void handle_rtrace_arm(int id, const char* req);
void handle_rtrace_ranges(int id, const char* req);
void handle_rtrace_stats(int id, const char* req);
void handle_rtrace_dump(int id, const char* req);
void handle_rtrace_clear(int id, const char* req);
void handle_mmio_dump(int id, const char* req);
void handle_mmio_clear(int id, const char* req);
void handle_sreg_trace_stats(int id, const char* req);
void handle_sreg_trace_clear(int id, const char* req);
void handle_sreg_trace_dump(int id, const char* req);
void handle_sreg_trace_find(int id, const char* req);
/* The GTE is the PlayStation's geometry coprocessor, which does the vector and perspective
   arithmetic. */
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
/* C linkage rules out overloading, so a handler added here needs a name that no other function
   with C linkage in the program uses. */
void handle_starv_ring(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
