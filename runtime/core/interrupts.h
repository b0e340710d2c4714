/* Interrupt controller (I_STAT/I_MASK live in memory.h), CAUSE.IP2, the
 * VBLANK schedule and the SPU sample event. */
#ifndef BRANTOVEX_RUNTIME_CORE_INTERRUPTS_H
#define BRANTOVEX_RUNTIME_CORE_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines. */
enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

#define PSX_CAUSE_IP2 0x400u
/* SPU sample events fall on every multiple of this many cycles. */
#define PSX_SPU_SAMPLE_CYCLES 768u

/* The VBLANK period in cycles (NTSC at start; the video timing sets it). */
extern int32_t g_psx_vblank_cycles;
extern uint64_t g_vblank_raise_count;
/* Routine dispatches counted by the safe point since the last VBLANK. */
extern int32_t dispatch_count;
/* The serial ports' progress stamp: the sequence number last seen and the
 * clock when it last changed. The safe point notes progress too. */
extern int32_t last_sio_seq_seen;
extern uint64_t last_sio_progress_cycle;

/* SPU sample-event statistics. */
extern uint64_t g_spu_sample_deadline_queries;
extern uint64_t g_spu_sample_mode_rejects;
extern uint64_t g_spu_sample_pump_null_rejects;
extern uint64_t g_spu_sample_ctrl_rejects;
extern uint64_t g_spu_sample_enabled_queries;
extern uint64_t g_spu_sample_service_checks;
extern uint64_t g_spu_sample_enabled_services;
extern uint64_t g_spu_sample_raw_boundaries;
extern uint64_t g_spu_sample_deferred_mismatches;
extern uint64_t g_spu_sample_service_pumps;
extern uint32_t g_spu_sample_last_query_phase;
extern uint32_t g_spu_sample_last_query_delta;
extern uint32_t g_spu_sample_last_service_phase;

void psx_irq_raise(uint32_t line, uint32_t source_tag);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
void interrupts_init(void);
void interrupts_resync_after_restore(void);
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
uint32_t cycles_to_next_event(void);

void psx_set_midframe_audio_pump(void (*pump)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
/* The clock's step of the sample event: the service, skipped while a step
 * before found nothing due and nothing can have changed that since. */
void psx_spu_sample_event_step(void);

/* Save-state section: I_STAT, I_MASK and the VBLANK phase. The reader also
 * takes the older form without the phase (which then starts at 0); any other
 * size is refused and changes nothing. It restores the registers only: IP2
 * is refreshed by whoever loads the state. */
#define PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES 8u
uint32_t interrupts_snapshot_bytes(void);
int interrupts_snapshot_write(void* buffer);
int interrupts_snapshot_read(const void* data, uint32_t size);

uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exception);

#ifdef __cplusplus
}
#endif

#endif
