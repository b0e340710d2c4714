/* The device trace: every interrupt request a device raises, with its
 * source and value, for comparing one run with another. Off unless armed. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEVICE_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_DEVICE_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVICE_TRACE_RING 1048576u

/* Equal to the console's interrupt numbers. */
typedef enum DeviceTraceSource {
    DEVICE_TRACE_VBLANK = 0,
    DEVICE_TRACE_GPU = 1,
    DEVICE_TRACE_CDROM = 2,
    DEVICE_TRACE_DMA = 3,
    DEVICE_TRACE_TIMER0 = 4,
    DEVICE_TRACE_TIMER1 = 5,
    DEVICE_TRACE_TIMER2 = 6,
    DEVICE_TRACE_SIO0 = 7,
    DEVICE_TRACE_SIO1 = 8,
    DEVICE_TRACE_SPU = 9,
    DEVICE_TRACE_PIO = 10,
} DeviceTraceSource;

typedef struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
} DeviceTraceRecord;

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
/* Records one raise while armed; one flag test otherwise. */
void device_trace_note(int source, uint32_t detail);
/* The last min(n, total, ring) records, oldest first; returns how many. */
unsigned device_trace_get(DeviceTraceRecord* out, unsigned n);
const char* device_source_str(unsigned source);

#ifdef __cplusplus
}
#endif

#endif
