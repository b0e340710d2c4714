/* Root counters 0-2 (0x1F801100-0x1F80112F) and the NTSC/PAL video timing. */
#ifndef BRANTOVEX_RUNTIME_CORE_TIMERS_H
#define BRANTOVEX_RUNTIME_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_TIMERS_BASE 0x1F801100u
#define PSX_TIMERS_END 0x1F80112Fu
/* Bytes of the root-counter save-state section. */
#define PSX_TIMERS_SNAPSHOT_BYTES 48u

/* Mode register bits. */
#define PSX_TMODE_RESET_AT_TARGET 0x008u
#define PSX_TMODE_IRQ_AT_TARGET 0x010u
#define PSX_TMODE_IRQ_AT_WRAP 0x020u
#define PSX_TMODE_REPEAT 0x040u
#define PSX_TMODE_TOGGLE 0x080u
#define PSX_TMODE_IRQ_IDLE 0x400u /* 0 = interrupt requested */
#define PSX_TMODE_REACHED_TARGET 0x800u
#define PSX_TMODE_REACHED_WRAP 0x1000u

/* Video timing: cycles per frame (declared with the interrupt controller),
 * cycles per line and lines per frame. */
extern int32_t g_psx_hblank_cycles;
extern int32_t g_psx_lines_per_frame;
/* Interrupts fired per counter (diagnostic; never reset). */
extern uint64_t g_timer_irq_fired[3];

void timers_init(void);
uint32_t timers_read(uint32_t address);
/* timers_read for a port access whose sync left the counters' row (one
 * bit) behind (PsxIoPort.read_left): read ahead of the row where its step
 * would only owe the cycles, else after stepping it. */
uint32_t timers_read_left(uint32_t address, uint32_t row);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t interrupt_mask);
void timers_tick(int cycles);
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t latches[3], uint32_t accumulators[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t latches[3],
                         const uint32_t accumulators[3]);
void timers_get_debug(int counter, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* irqs_fired);

/* Save-state section (PSX_TIMERS_SNAPSHOT_BYTES); the reader takes only its
 * own size and changes nothing on a refusal. */
uint32_t timers_snapshot_bytes(void);
int timers_snapshot_write(void* buffer);
int timers_snapshot_read(const void* data, uint32_t size);

int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

#ifdef __cplusplus
}
#endif

#endif
