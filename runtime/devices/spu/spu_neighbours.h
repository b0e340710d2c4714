/* Services of the diagnostics module that the SPU reports to. They belong
 * to that module; the SPU only calls them. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SPU_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_DEVICES_SPU_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Audio event ring; the SPU reports kind 1 (register write: address,
 * value) and kind 7 (CD audio pushed: guest clock, frames waiting). */
void audio_trace_event(uint32_t kind, uint64_t a, uint64_t b);

/* Stereo PCM totals per stream: 0 final SPU output, 1 CD audio pushed. */
void audio_trace_pcm(int stream, const int16_t* frames, int count);

#ifdef __cplusplus
}
#endif

#endif
