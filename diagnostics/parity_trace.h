/* The parity trace: guest BIOS thread events seen from one watched thread
 * control block, the words at up to six watched guest addresses and the
 * last stores that hit them; it freezes itself when the guest reaches a
 * trigger address. Off unless armed. */
#ifndef BRANTOVEX_DIAGNOSTICS_PARITY_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_TRACE_RING 131072u
#define PARITY_TRACE_WATCHES 6

typedef enum ParityTraceKind {
    PARITY_DISPATCH = 0,
    PARITY_CHANGETHREAD = 1,
    PARITY_RFE = 2,
    PARITY_YIELD = 3,
    PARITY_SAVE = 4,
    PARITY_RESTORE = 5,
    PARITY_TRIGGER = 6,
} ParityTraceKind;

typedef struct ParityTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t epc;
    uint32_t state;
    uint32_t target;
    uint32_t w[PARITY_TRACE_WATCHES];
    uint32_t wwpc[PARITY_TRACE_WATCHES];
    uint64_t wwcy[PARITY_TRACE_WATCHES];
    uint32_t wwf[PARITY_TRACE_WATCHES];
    uint32_t wwt[PARITY_TRACE_WATCHES];
} ParityTraceRecord;

/* Reads the guest word at `address` without side effects. */
typedef uint32_t (*parity_read_fn)(void* user, uint32_t address);

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_reset(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         parity_read_fn read_fn, void* user);
/* Called by the raw guest store routines for every store. */
/* Non-zero while the trace is armed; a store needs the note only then. */
extern int g_parity_trace_armed;
void parity_trace_note_write(uint32_t offset, uint32_t width, uint32_t writer_pc);
void parity_trace_note_read(uint32_t addr, uint32_t tag, uint32_t value);
unsigned parity_trace_get(ParityTraceRecord* out, unsigned n);
unsigned parity_trace_reads_get(ParityTraceRecord* out, unsigned n);
uint64_t parity_trace_reads_total(void);
const char* parity_kind_str(unsigned kind);

/* The start-up switches: PSX_PARITY_TRACE (with PSX_PARITY_TCB,
 * PSX_PARITY_TRIGGER, PSX_PARITY_WATCH) arms the parity trace and the
 * device trace; PSX_DEVTRACE arms the device trace alone. Called by the
 * program entry after the guest CPU is set up. */
void parity_device_traces_arm_from_env(void);

#ifdef __cplusplus
}
#endif

#endif
