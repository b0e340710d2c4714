#include "fakes/fake_audio_trace.h"

#include "runtime/devices/spu_neighbours.h"

FakeAudioTrace& fake_audio_trace() {
    static FakeAudioTrace trace;
    return trace;
}

void fake_audio_trace_reset() { fake_audio_trace() = FakeAudioTrace{}; }

extern "C" void audio_trace_event(uint32_t kind, uint64_t a, uint64_t b) {
    fake_audio_trace().events.push_back({kind, a, b});
}

extern "C" void audio_trace_pcm(int stream, const int16_t* frames, int count) {
    if (!frames || count <= 0 || stream < 0 || stream > 3) return;
    fake_audio_trace().pcm_frames[stream] += (uint64_t)count;
    fake_audio_trace().pcm_calls[stream]++;
}
