// Fakes of what the host audio output calls outside the host: the SPU's mix
// (a scripted signal) and the guest event service's pump registration. The
// guest clock is fake_guest_clock.cpp, the audio trace fake_audio_trace.cpp.
#pragma once

#include <cstdint>

struct FakeSpuRender {
    // Every rendered sample is `value`, or, when sine_hz > 0, a sine of that
    // frequency at 44,100 Hz with amplitude `value` continuing across calls.
    int16_t value = 0;
    double sine_hz = 0.0;
    uint64_t frames = 0;  // rendered so far
    uint64_t calls = 0;
};

FakeSpuRender& fake_spu_render();

// The SPU's mix position: the last one the pump noted, and one a load
// restored for the pump to take once.
struct FakeSpuMixPosition {
    uint64_t noted = 0;
    bool restored = false;
    uint64_t restored_cycle = 0;
};
FakeSpuMixPosition& fake_spu_mix_position();
// The pump registered with the guest event service (null when none).
extern void (*g_fake_midframe_pump)(void);
