/* The event ring: an always-on flight recorder of interrupt, DMA and
 * device-scheduling events, one fixed-size record per event. */
#ifndef BRANTOVEX_DIAGNOSTICS_EVENT_RING_H
#define BRANTOVEX_DIAGNOSTICS_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_RING_SIZE 65536u

typedef enum EventRingKind {
    EVENT_NONE = 0,
    EVENT_IRQ_DELIVER = 1,
    EVENT_IRQ_GATE = 2,
    EVENT_ISTAT_RAISE = 3,
    EVENT_ISTAT_CHANGE = 4,
    EVENT_DMA_KICK = 5,
    EVENT_DMA_DONE = 6,
    EVENT_MODE = 7,
    EVENT_DMA_SCHED = 8,
    EVENT_ENQ = 9,
    EVENT_DEQ = 10,
} EventRingKind;

/* Execution modes stored with each event. */
enum { EVENT_MODE_STATIC = 1, EVENT_MODE_NATIVE_OVERLAY = 2, EVENT_MODE_INTERP = 3 };

typedef struct EventRingRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t func;
    uint32_t ovl;
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
} EventRingRecord;

/* Records one event; returns the execution mode stored. */
int event_ring_record_aux(int kind, int detail, uint32_t aux);
int event_ring_record(int kind, int detail);
void event_ring_clear(void);
uint64_t event_ring_total(void);
/* The last n records (n <= 0: 256) as {"total":..,"events":[..]}; returns the length. */
int event_ring_dump_json(char* buf, int size, int n);
/* Every retained record to `path` (event_ring.json when null); returns the
 * records written, -1 when the file cannot be opened. */
int event_ring_dump_file(const char* path);
const char* event_ring_kind_name(unsigned kind);
const char* event_ring_mode_name(unsigned mode);

#ifdef __cplusplus
}
#endif

#endif
