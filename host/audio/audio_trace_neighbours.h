/* The audio trace of the diagnostics as the host audio output reports to it
 * (it has no header of its own yet). Tap 2 is the host output; event kinds
 * used here: 2 pump, 3 push queue full, 4 underrun, 5 mute or sink start,
 * 6 unmute or sink end, 10 sink render. */
#ifndef BRANTOVEX_HOST_AUDIO_TRACE_NEIGHBOURS_H
#define BRANTOVEX_HOST_AUDIO_TRACE_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void audio_trace_init(void);
void audio_trace_event(uint32_t kind, uint64_t a, uint64_t b);
void audio_trace_pcm(int stream, const int16_t* frames, int count);
void audio_trace_set_tap_rate(int tap, int rate);
void audio_trace_note_frame(uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif
