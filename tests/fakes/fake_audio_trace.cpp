/*
 * Collects audio trace calls in one shared record that tests read through fake_audio_trace().
 * Totals, events, samples and tap rates build up there until fake_audio_trace_reset() swaps in a
 * zeroed record.
 */
#include "fakes/fake_audio_trace.h"

#include "diagnostics/audio_trace.h"

FakeAudioTrace& fake_audio_trace() {
    static FakeAudioTrace trace;
    return trace;
}

void fake_audio_trace_reset() { fake_audio_trace() = FakeAudioTrace{}; }

extern "C" void audio_trace_event(uint16_t kind, int32_t value, uint32_t aux) {
    // Going through uint32_t stops sign extension: -1 is stored as 0xFFFFFFFF, not as a 64-bit
    // all-ones value.
    fake_audio_trace().events.push_back({kind, uint64_t(uint32_t(value)), aux});
}

extern "C" void audio_trace_pcm(unsigned stream, const int16_t (*stereo)[2], int count) {
    const int16_t* frames = stereo ? stereo[0] : nullptr;
    // The arrays have four slots, so streams above 3 must stop here.
    if (!frames || count <= 0 || stream > 3) return;
    fake_audio_trace().pcm_frames[stream] += (uint64_t)count;
    fake_audio_trace().pcm_calls[stream]++;
    // A frame is two values, so a count of 3 appends 6.
    if (stream == 2 || (stream == 1 && fake_audio_trace().keep_cd_samples))
        fake_audio_trace().samples[stream].insert(fake_audio_trace().samples[stream].end(), frames,
                                                  frames + 2 * count);
}

extern "C" void audio_trace_init(void) { fake_audio_trace().inits++; }

extern "C" void audio_trace_set_tap_rate(unsigned tap, int rate) {
    if (tap <= 3 && rate != 0) fake_audio_trace().tap_rate[tap] = rate;
}

extern "C" void audio_trace_note_frame(uint32_t frame) { fake_audio_trace().last_frame = frame; }

// The frame totals of the taps; the rest of the statistics stay zero.
extern "C" void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (int tap = 0; tap < 4; tap++) out->total[tap] = fake_audio_trace().pcm_frames[tap];
}
