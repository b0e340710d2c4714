/* Handlers of the dispatch and dirty-RAM commands: dispatch counters and
 * segment misses, kernel bless, the interpreter's counters, per-PC table,
 * bitmaps and single-record logs, the address-range break, the instruction
 * freeze and gate, and the register watches. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_DIRTY_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_DIRTY_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_dispatch_stats(int id, const char* req);
void handle_dispatch_check(int id, const char* req);
void handle_dispatch_tail(int id, const char* req);
void handle_segment_misses(int id, const char* req);
void handle_kernel_bless(int id, const char* req);

void handle_dirty_ram_stats(int id, const char* req);
void handle_dirty_ram_unsupported(int id, const char* req);
void handle_dirty_block_log(int id, const char* req);
void handle_dirty_flow_log(int id, const char* req);
void handle_dirty_insn_log(int id, const char* req);
void handle_dirty_block_dump_file(int id, const char* req);
void handle_dirty_insn_dump_file(int id, const char* req);
void handle_dirty_break_range(int id, const char* req);
void handle_dirty_break_clear(int id, const char* req);
void handle_dirty_break_state(int id, const char* req);
void handle_insn_freeze(int id, const char* req);
void handle_insn_freeze_status(int id, const char* req);
void handle_insn_freeze_target(int id, const char* req);
void handle_insn_freeze_snapshot(int id, const char* req);
void handle_dirty_insn_gate(int id, const char* req);
void handle_s3_smear_watch(int id, const char* req);
void handle_ra_load_watch(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
