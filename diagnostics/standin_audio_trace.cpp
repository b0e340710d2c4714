// Stand-in for the audio trace of the diagnostics, which is not built yet:
// the SPU's trace events and PCM taps are dropped. Delete this file when the
// audio trace arrives.
#include "diagnostics/audio_trace.h"

extern "C" void audio_trace_init(void) {}
extern "C" void audio_trace_event(uint32_t, uint64_t, uint64_t) {}
extern "C" void audio_trace_pcm(int, const int16_t*, int) {}
extern "C" void audio_trace_set_tap_rate(int, int) {}
extern "C" void audio_trace_note_frame(uint32_t) {}
