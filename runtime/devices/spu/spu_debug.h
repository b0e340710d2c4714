/* The SPU's diagnostic views for the debug server: an event ring of key
 * ons, key offs, block ends, loop jumps and sound-RAM interrupts, a state
 * summary, per-voice and global views and a sound-RAM window. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SPU_DEBUG_H
#define BRANTOVEX_RUNTIME_DEVICES_SPU_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_EVENT_RING_SIZE 1048576u

enum {
    SPU_EVENT_KEY_ON = 1,
    SPU_EVENT_KEY_OFF = 2,
    SPU_EVENT_BLOCK_END = 3, /* end flag without repeat: the voice stops */
    SPU_EVENT_LOOP_JUMP = 4,
    SPU_EVENT_IRQ = 5,
};

typedef struct SpuEvent {
    uint64_t seq;
    int32_t frame; /* the frontend's frame counter */
    uint8_t kind;
    uint8_t voice; /* 0xFF for an interrupt */
    int16_t pitch;
    /* key on: start address; key off: current address; block end and loop
     * jump: repeat address; interrupt: matching address */
    int32_t address;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    int16_t volume_left;
    int16_t volume_right;
    uint32_t pad;
} SpuEvent;

typedef struct SpuDebugInfo {
    uint16_t control;
    uint16_t pad0;
    uint32_t active_voices;
    int16_t main_volume_left;
    int16_t main_volume_right;
    int16_t cd_volume_left;
    int16_t cd_volume_right;
    uint32_t key_on_count;
    uint32_t pad1;
    uint64_t frames_rendered;
    uint64_t nonsilent_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_frames_waiting;
    uint32_t pad2;
    uint64_t cd_frames_pushed;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t volume_left; /* registers */
    uint16_t volume_right;
    uint16_t pitch;
    uint16_t start_address;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    uint16_t repeat_address;
    uint16_t pad0;
    uint32_t current_address; /* bytes */
    uint32_t repeat_address_bytes;
    uint8_t block_flags;
    uint8_t position;
    uint16_t pitch_counter;
    uint16_t envelope_level;
    uint8_t phase;
    uint8_t pad1;
    int16_t current_volume_left; /* register * 2, or the sweep level */
    int16_t current_volume_right;
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t control;
    uint16_t main_volume_left; /* registers */
    uint16_t main_volume_right;
    uint16_t pad0;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t pitch_modulation;
    uint32_t noise_enable;
    uint32_t reverb_enable;
    uint32_t end_flags;
    uint32_t active_voices;
    uint8_t irq_flag;
    uint8_t pad1;
    uint8_t reverb_master_enable;
    uint8_t pad2;
    uint32_t irq_address; /* bytes */
    uint32_t reverb_start;
    uint32_t reverb_current;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint16_t pad3;
    uint32_t sweep_left_voices; /* voices whose left volume sweeps */
    uint32_t sweep_right_voices;
    uint32_t sweep_main; /* bit 0 left, bit 1 right */
} SpuGlobalState;

/* Events: each takes the next sequence number; the ring keeps the last
 * SPU_EVENT_RING_SIZE. The voice fields come from that voice's registers
 * (0 for a voice above 23). */
void spu_event_record(uint32_t kind, uint32_t voice, uint32_t address);
uint64_t spu_event_total(void);
/* The most recent min(n, recorded, ring size) events, oldest first;
 * returns how many. */
uint32_t spu_event_get(SpuEvent* out, uint32_t n);
void spu_event_reset(void);

void spu_debug_info(SpuDebugInfo* out);
/* All 0 for a voice above 23; returns out. */
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);
/* Copies up to length bytes of sound RAM from offset, never past its end;
 * returns the count (0 for a null out or an offset past the end). */
uint32_t spu_ram_peek(uint32_t offset, void* out, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
