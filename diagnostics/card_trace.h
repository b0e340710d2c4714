/* Diagnostic records of memory-card traffic. */
#ifndef BRANTOVEX_DIAGNOSTICS_CARD_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_CARD_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the watch for the guest's stores of a card data byte it just read. */
void card_data_writes_arm(uint32_t byte, uint32_t card_state, uint32_t data_index, uint32_t port);
/* Records a store of the armed card byte; 1 when it recorded. */
int card_data_writes_check(uint32_t offset, uint32_t value, uint32_t width);
/* Records a completed card sector read. */
void card_read_summary_record(uint32_t port, uint32_t command, uint32_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t* data128);

#ifdef __cplusplus
}
#endif

#endif
