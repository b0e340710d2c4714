/* SIO0 diagnostics: the byte trace, the interrupt ring, card transaction
 * records, the card hand-off log, acknowledge-arming audits, counters and
 * the views the debug server and the freeze watchdog read. Recording never
 * changes what the guest sees. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SIO_DIAG_H
#define BRANTOVEX_RUNTIME_DEVICES_SIO_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_ENTRIES 1048576u
#define SIO_IRQ_RING_ENTRIES 1048576u
#define SIO_CARD_TXN_ENTRIES 65536u
#define SIO_CARD_HANDOFF_ENTRIES 256u

/* One byte routed to a device. */
typedef struct SioTraceEntry {
    uint32_t seq;
    uint8_t host_byte;
    uint8_t reply;
    uint8_t card_state_before;
    uint8_t card_state_after;
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t card_abandoned;
    uint8_t legacy_countdown; /* capped at 255 */
    uint8_t in_exception;
    uint8_t ram_7514;
    uint32_t sr;
    uint8_t context_state[2];
    uint8_t pad[2];
} SioTraceEntry;

/* One interrupt raised on line 7. */
typedef struct SioIrqEntry {
    uint32_t irq_seq;
    uint32_t byte_seq; /* the byte that armed it */
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t card_state;
    uint32_t active_device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t ram_7514;
    uint8_t source; /* 1 card, 2 other */
    uint8_t port;
    uint8_t delay;
    uint8_t pad;
} SioIrqEntry;

enum {
    SIO_TXN_COMPLETED = 1,
    SIO_TXN_NEW_81 = 2,
    SIO_TXN_CONTROL_RESET = 3,
    SIO_TXN_OTHER_PORT = 4,
    SIO_TXN_REFUSED = 5,
    SIO_TXN_ABANDONED = 6,
};

/* One card exchange, from its acknowledged 0x81 to its end. */
typedef struct SioCardTxn {
    uint32_t txn;
    uint32_t seq_open;
    uint32_t seq_last;
    uint32_t func_open;
    uint32_t func_close;
    uint8_t port;
    uint8_t cmd;
    uint16_t sector; /* 0xFFFF until the address is complete */
    uint16_t acked;
    uint8_t end_state;
    uint8_t outcome;
    uint16_t byte_count;
    uint8_t host[256];
    uint8_t card[256];
    uint8_t pad[2];
} SioCardTxn;

enum {
    SIO_HANDOFF_READ_STOPPED = 1,
    SIO_HANDOFF_IMASK_GAINED = 2,
    SIO_HANDOFF_IMASK_LOST = 3,
    SIO_HANDOFF_CARD_WRITE = 4,
    SIO_HANDOFF_CARD_ACK_IRQ = 5,
};

typedef struct SioHandoffEntry {
    uint8_t kind;
    uint8_t byte;
    uint16_t i_mask; /* & 0x7FF */
    uint32_t last_store_pc;
    uint32_t last_store_pc_high; /* 0 */
    uint16_t ctrl;
    uint16_t stat;
    uint32_t zero;
    uint32_t card_state;
    int64_t cycles;
} SioHandoffEntry;

typedef struct SioArmAudit {
    uint32_t arm_count;
    uint32_t armed_with_irq;
    uint32_t not_acked;
    uint32_t acked_irq_disabled;
    uint32_t last_ctrl;
    uint32_t last_stat_before;
    uint32_t last_stat_after;
} SioArmAudit;

typedef struct SioCardArmAudit {
    SioArmAudit card;
    SioArmAudit pad;
    SioArmAudit none;
} SioCardArmAudit;

typedef struct SioPaceState {
    int64_t pacing_on;
    int64_t quantum;
    int64_t byte_in_transfer;
    int64_t cycles_left;
    int64_t byte_buffered;
    int64_t ack_pending;
    int64_t ack_cycles_left;
    int64_t bus_owner;
    int64_t bus_byte_index;
    int64_t buffered_writes;
    int64_t dropped_writes;
    int64_t reserved0;
    int64_t promoted;
    int64_t promoted_in_card_exchange;
    int64_t pad_bytes_in_card_data;
    int64_t reserved1;
} SioPaceState;

/* The port records no burst statistics: always zero. */
typedef struct SioBurstStats {
    uint64_t fields[10];
} SioBurstStats;

uint32_t sio_get_trace(const SioTraceEntry** out_ring, uint32_t* out_index);
uint32_t sio_get_irq_ring(const SioIrqEntry** out_ring, uint32_t* out_index);
uint32_t sio_get_card_txns(const SioCardTxn** out_ring, uint32_t* out_index, int* out_open);
const SioCardTxn* sio_get_card_txn_live(void);
/* Empties the port's rings and counters as at start; tests only. */
void sio_diag_reset_for_tests(void);
const SioHandoffEntry* sio_get_card_handoff(uint32_t* out_index, uint32_t* out_count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

/* device: 0 none, 1 pad, 2 card (the port's active device). */
SioArmAudit sio_card_arm_audit_record(uint32_t device, uint32_t control, uint32_t status_before,
                                      uint32_t status_after, int armed, uint32_t countdown);
void sio_get_card_arm_audit(SioCardArmAudit* out);
uint32_t sio_get_card_arm_countdown_after(void);

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);

/* Safe from the freeze watchdog's thread: plain loads, nothing locked. */
void sio_get_freeze_diag(uint32_t* out_pending, int32_t* out_countdown, uint32_t* out_stat,
                         uint32_t* out_ctrl, uint32_t* out_card_active);
void sio_get_burst_stats(SioBurstStats* out);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_pace_state(SioPaceState* out);

#ifdef __cplusplus
}
#endif

#endif
