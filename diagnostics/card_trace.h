/* Two recorders of memory-card traffic: a summary of the run's first 32
 * card sector reads, and a one-shot watch that catches the guest's next
 * store of a card data byte it just read from the serial port (where the
 * game copies card data, and from which code). Main thread only. */
#ifndef BRANTOVEX_DIAGNOSTICS_CARD_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_CARD_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CARD_READ_SUMMARY_MAX = 32, CARD_DATA_WRITES_RING = 4096 };

typedef struct CardReadSummaryRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;
    uint32_t store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t cmd;
    uint8_t checksum;
    uint8_t data_idx;
    uint32_t dest; /* destination guest address, 0 unless set */
    uint8_t data[16];
} CardReadSummaryRecord;

typedef struct CardDataWriteRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t addr;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t state;
    uint8_t idx;
    uint8_t width;
    uint8_t slot;
} CardDataWriteRecord;

/* A finished card read; `data` is the sector buffer (its first 16 bytes are
 * kept) or null. */
void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t* data);
void card_read_summary_set_dest(uint32_t dest);
int card_read_summary_get(const CardReadSummaryRecord** table);
void card_read_summary_reset(void);

/* Non-zero while the watch is armed; a store needs the check only then. */
extern uint8_t g_card_data_writes_armed;
/* Arms the watch with the card byte the guest just read. */
void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot);
/* Every guest RAM store: records it and disarms when armed and the low byte
 * of `value` is the armed byte. 1 when recorded. */
int card_data_writes_check(uint32_t addr, uint32_t value, int width);
/* min(records ever written, ring size); each output may be null. */
int card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* seq, int* head);
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif

#endif
