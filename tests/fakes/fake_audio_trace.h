// Records what the SPU and the host audio output report to the
// diagnostics' audio trace.
#ifndef BRANTOVEX_TESTS_FAKES_FAKE_AUDIO_TRACE_H
#define BRANTOVEX_TESTS_FAKES_FAKE_AUDIO_TRACE_H

#include <stdint.h>

#include <vector>

struct FakeAudioEvent {
    uint32_t kind;
    uint64_t a, b;
};

struct FakeAudioTrace {
    std::vector<FakeAudioEvent> events;
    uint64_t pcm_frames[4];
    uint64_t pcm_calls[4];
    std::vector<int16_t> samples[4];  // tap 2 (host output), and tap 1 (CD input) when asked: every
                                      // frame, interleaved
    bool keep_cd_samples;
    int tap_rate[4];
    uint32_t last_frame;
    int inits;
};

FakeAudioTrace& fake_audio_trace();
void fake_audio_trace_reset();

#endif
