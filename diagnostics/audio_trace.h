/* The audio trace: four taps counting the stereo frames that pass points of
 * the audio path, an event ring of audio-path events and a summary of the
 * host pump. Taps: 0 SPU output, 1 CD audio into the SPU, 2 host output
 * (pump and device callback), 3 a second SPU output block. Always on; the
 * debug commands and the frontend's performance lines read it. */
#ifndef BRANTOVEX_DIAGNOSTICS_AUDIO_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum AudioTraceEventKind {
    AUDIO_TRACE_REG = 1,        /* SPU register write: register, data */
    AUDIO_TRACE_RENDER = 2,     /* pump call: frames requested, queue depth */
    AUDIO_TRACE_SKIP = 3,       /* pump call skipped: queue depth */
    AUDIO_TRACE_UNDERRUN = 4,   /* frames missing, 0 or 1 */
    AUDIO_TRACE_MUTE = 5,       /* frames, reason */
    AUDIO_TRACE_UNMUTE = 6,     /* frames, reason */
    AUDIO_TRACE_CD_PUSH = 7,    /* guest cycle (low 32 bits), frames */
    AUDIO_TRACE_DMA = 8,        /* RAM to SPU: words, RAM address */
    AUDIO_TRACE_XA_ZERO = 9,    /* silent XA data: sector, packed count and flags */
    AUDIO_TRACE_SINK_DROP = 10, /* frames dropped at the sink */
    AUDIO_TRACE_DMA_READ = 11   /* SPU to RAM: words, RAM address */
};

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t smp;   /* tap 0's total frames when recorded */
    uint32_t frame; /* the frame last noted by the frontend */
    uint16_t kind;
    uint16_t reserved;
    int32_t value;
    uint32_t aux;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t total[4];
    uint64_t nonzero[4];
    uint64_t audible[4];
    int peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    int queue_hiwater;
    int queue_lowater; /* 0 before the first pump call */
    uint64_t mutes;
    uint64_t unmutes;
    uint64_t events_total;
} AudioTraceStats;

enum { AUDIO_TRACE_EVENT_RING = 524288 };

void audio_trace_init(void);
void audio_trace_set_tap_rate(unsigned tap, int rate);
int audio_trace_tap_rate(unsigned tap);
void audio_trace_note_frame(uint32_t frame);
/* `frames` stereo frames (left, right) passing `tap`. */
void audio_trace_pcm(unsigned tap, const int16_t (*stereo)[2], int frames);
void audio_trace_event(uint16_t kind, int32_t value, uint32_t aux);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(unsigned tap);
uint64_t audio_trace_events_total(void);
/* The newest min(n, recorded, ring size) events, oldest first. */
unsigned audio_trace_events_get(AudioTraceEvent* out, unsigned n);
/* -1: the trace keeps counts, not samples. */
int audio_trace_dump_wav(unsigned tap);

#ifdef __cplusplus
}
#endif

#endif
