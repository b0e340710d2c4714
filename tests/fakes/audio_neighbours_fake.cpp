/*
 * Replaces the SPU renderer, the pump hook and the mix position with function-local static state
 * and a global pump pointer, which tests set up and inspect directly.
 */
#include "fakes/audio_neighbours_fake.h"

#include <cmath>

#include "runtime/core/interrupts.h"
#include "runtime/devices/spu/spu.h"

void (*g_fake_midframe_pump)(void);

FakeSpuRender& fake_spu_render() {
    static FakeSpuRender r;
    return r;
}

extern "C" void spu_render(int16_t* frames, int count) {
    FakeSpuRender& r = fake_spu_render();
    for (int i = 0; i < count; i++) {
        int16_t v = r.value;
        // The phase counts from all frames rendered so far, so the tone continues across calls:
        // after 512 frames the next call starts at sample 512.
        if (r.sine_hz > 0.0)
            v = int16_t(std::lrint(r.value * std::sin(2.0 * M_PI * r.sine_hz *
                                                      double(r.frames + uint64_t(i)) / 44100.0)));
        frames[2 * i] = frames[2 * i + 1] = v;
    }
    r.frames += uint64_t(count);
    r.calls++;
}

extern "C" void psx_set_midframe_audio_pump(void (*pump)(void)) { g_fake_midframe_pump = pump; }

FakeSpuMixPosition& fake_spu_mix_position() {
    static FakeSpuMixPosition m;
    return m;
}

extern "C" void spu_mix_position_note(uint64_t next_cycle) {
    fake_spu_mix_position().noted = next_cycle;
}

extern "C" int spu_mix_position_take_restored(uint64_t* next_cycle) {
    FakeSpuMixPosition& m = fake_spu_mix_position();
    if (!m.restored) return 0;
    // Cleared on taking, so a restored position is handed out once.
    m.restored = false;
    *next_cycle = m.restored_cycle;
    return 1;
}
