/* The audio trace: an event ring and PCM totals per tap that the SPU and the
 * host audio output report to. Event kinds: 1 SPU register write (address,
 * value), 2 pump, 3 push queue full, 4 underrun, 5 mute or sink start,
 * 6 unmute or sink end, 7 CD audio pushed (guest clock, frames waiting),
 * 8 DMA to the SPU (words, RAM offset), 10 sink render, 11 DMA from the SPU. Streams and taps: 0
 * final SPU output, 1 CD audio pushed, 2 host output. Not built yet:
 * diagnostics/standin_audio_trace.cpp drops everything. */
#ifndef BRANTOVEX_DIAGNOSTICS_AUDIO_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void audio_trace_init(void);
void audio_trace_event(uint32_t kind, uint64_t a, uint64_t b);
/* Stereo PCM frames added to a stream's totals. */
void audio_trace_pcm(int stream, const int16_t* frames, int count);
void audio_trace_set_tap_rate(int tap, int rate);
void audio_trace_note_frame(uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif
