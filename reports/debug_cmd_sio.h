/* Handlers of the serial-port, event and memory-card commands: SIO0
 * registers, pacing and counters, its byte trace and interrupt ring, card
 * transactions and hand-offs, the interrupt-mask trace, the BIOS event
 * control blocks, the card images and the card read and write traces. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_SIO_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_SIO_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_sio_state(int id, const char* req);
void handle_pace_state(int id, const char* req);
void handle_sio_burst_stats(int id, const char* req);
void handle_sio_arm_audit(int id, const char* req);
void handle_sio_trace(int id, const char* req);
void handle_sio_trace_window(int id, const char* req);
void handle_sio_irq_dump(int id, const char* req);
void handle_sio_irq_window(int id, const char* req);
void handle_sio_pc_trace(int id, const char* req);
void handle_sio_pc_window(int id, const char* req);
void handle_chain_trace(int id, const char* req);
void handle_sio_ctrl_reg_trace(int id, const char* req);
void handle_sio_ctrl_reg_window(int id, const char* req);
void handle_sio_ctrl_reg_clear(int id, const char* req);
void handle_imask_trace(int id, const char* req);
void handle_evcb_snapshot(int id, const char* req);
void handle_evcb_walk_dump(int id, const char* req);
void handle_evcb_walk_stats(int id, const char* req);
void handle_mc_status(int id, const char* req);
void handle_card_buffer_dump(int id, const char* req);
void handle_card_trace_dump(int id, const char* req);
void handle_card_txn_dump(int id, const char* req);
void handle_card_read_summary(int id, const char* req);
void handle_card_read_summary_reset(int id, const char* req);
void handle_card_data_writes(int id, const char* req);
void handle_card_data_writes_reset(int id, const char* req);
void handle_card_handoff(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
