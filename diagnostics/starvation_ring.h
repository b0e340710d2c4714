/* Points in the serial-port and frame paths where a starvation recorder
 * sits. This build records nothing: every hook is empty and the ring reads
 * as empty. */
#ifndef BRANTOVEX_DIAGNOSTICS_STARVATION_RING_H
#define BRANTOVEX_DIAGNOSTICS_STARVATION_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StarvationRecord {
    uint64_t seq;
    uint32_t a, b, c, d;
} StarvationRecord;

void starvation_ring_record(uint32_t kind, uint32_t byte0, uint32_t byte1, uint32_t ctrl);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_reset(void);
void starvation_ring_dump(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t index, StarvationRecord* out);

#ifdef __cplusplus
}
#endif

#endif
