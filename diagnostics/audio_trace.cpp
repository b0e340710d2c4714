/*
 * Two inputs feed one shared static state: blocks of samples update a tap's counters, and events
 * go into a ring while some kinds also bump the pump summary. The two meet when an event is
 * stamped with tap 0's running total and the last noted frame, so both must be updated before the
 * event they should date. Readers get copies, either of the summary or of the newest ring entries.
 */
#include "diagnostics/audio_trace.h"

#include <cstring>

namespace {

struct AudioTap {
    uint64_t total;
    uint64_t nonzero;
    uint64_t audible;
    int peak;
};

// Marks that no depth has been seen yet, since 0 is a real queue depth.
constexpr uint32_t kNoLowWater = 0xFFFFFFFFu;

struct AudioTrace {
    AudioTap taps[4];
    int rates[4] = {44100, 44100, 44100, 44100};
    uint64_t s_event_head;
    uint32_t s_noted_frame;
    uint64_t pump_calls, pump_skips, underruns, mutes, unmutes;
    uint32_t queue_hiwater;
    uint32_t queue_lowater = kNoLowWater;
};

AudioTrace s_trace;
// 16 MiB of zero pages: touched only as events arrive.
AudioTraceEvent s_events[AUDIO_TRACE_EVENT_RING];

}  // namespace

extern "C" {

// Leaves the tap rates as they were set. Ring slots keep their old contents too, but with the head
// at 0 the reader returns none of them.
void audio_trace_init(void) {
    AudioTrace& t = s_trace;
    std::memset(t.taps, 0, sizeof t.taps);
    t.s_event_head = 0;
    t.s_noted_frame = 0;
    t.pump_calls = t.pump_skips = t.underruns = t.mutes = t.unmutes = 0;
    t.queue_hiwater = 0;
    t.queue_lowater = kNoLowWater;
}

void audio_trace_set_tap_rate(unsigned tap, int rate) {
    if (tap < 4 && rate != 0) s_trace.rates[tap] = rate;
}

int audio_trace_tap_rate(unsigned tap) { return tap < 4 ? s_trace.rates[tap] : 44100; }

void audio_trace_note_frame(uint32_t frame) { s_trace.s_noted_frame = frame; }

// Each frame counts once, by its louder channel: (-300, 10) has magnitude 300 and adds to both
// nonzero and audible, while a magnitude of exactly 256 is not audible. The peak carries over from
// earlier blocks until init.
void audio_trace_pcm(unsigned tap, const int16_t (*stereo)[2], int frames) {
    if (!stereo || frames <= 0 || tap > 3) return;
    AudioTap& t = s_trace.taps[tap];
    uint64_t nonzero = 0, audible = 0;
    int peak = t.peak;
    for (int i = 0; i < frames; ++i) {
        // As unsigned 16-bit, so -32768 counts 32768.
        const uint16_t l = uint16_t(stereo[i][0] < 0 ? -stereo[i][0] : stereo[i][0]);
        const uint16_t r = uint16_t(stereo[i][1] < 0 ? -stereo[i][1] : stereo[i][1]);
        const int mag = l > r ? l : r;
        nonzero += mag != 0;
        audible += mag > 256;
        if (mag > peak) peak = mag;
    }
    t.total += uint64_t(frames);
    t.nonzero += nonzero;
    t.audible += audible;
    t.peak = peak;
}

void audio_trace_event(uint16_t kind, int32_t value, uint32_t aux) {
    AudioTrace& t = s_trace;
    // The head counts events ever recorded and doubles as the next sequence number; only its
    // remainder picks the slot, so a full ring overwrites its oldest entry.
    AudioTraceEvent& e = s_events[t.s_event_head % AUDIO_TRACE_EVENT_RING];
    e.seq = t.s_event_head;
    e.smp = t.taps[0].total;
    e.frame = t.s_noted_frame;
    e.kind = kind;
    e.reserved = 0;
    e.value = value;
    e.aux = aux;
    ++t.s_event_head;
    // Kinds not listed here are kept in the ring only.
    switch (kind) {
        case AUDIO_TRACE_RENDER:
            ++t.pump_calls;
            if (aux > t.queue_hiwater) t.queue_hiwater = aux;
            if (t.queue_lowater == kNoLowWater || aux < t.queue_lowater) t.queue_lowater = aux;
            break;
        case AUDIO_TRACE_SKIP:
            ++t.pump_skips;
            break;
        case AUDIO_TRACE_UNDERRUN:
            ++t.underruns;
            break;
        case AUDIO_TRACE_MUTE:
            ++t.mutes;
            break;
        case AUDIO_TRACE_UNMUTE:
            ++t.unmutes;
            break;
        default:
            break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    const AudioTrace& t = s_trace;
    for (int i = 0; i < 4; ++i) {
        out->total[i] = t.taps[i].total;
        out->nonzero[i] = t.taps[i].nonzero;
        out->audible[i] = t.taps[i].audible;
        out->peak[i] = t.taps[i].peak;
    }
    out->pump_calls = t.pump_calls;
    out->pump_skips = t.pump_skips;
    out->underruns = t.underruns;
    out->queue_hiwater = int(t.queue_hiwater);
    // The marker would turn into a meaningless int, so it is reported as 0.
    out->queue_lowater = t.queue_lowater == kNoLowWater ? 0 : int(t.queue_lowater);
    out->mutes = t.mutes;
    out->unmutes = t.unmutes;
    out->events_total = t.s_event_head;
}

uint64_t audio_trace_tap_total(unsigned tap) { return tap < 4 ? s_trace.taps[tap].total : 0; }

uint64_t audio_trace_events_total(void) { return s_trace.s_event_head; }

unsigned audio_trace_events_get(AudioTraceEvent* out, unsigned n) {
    if (!out || n == 0) return 0;
    const uint64_t head = s_trace.s_event_head;
    uint64_t count = n;
    if (count > head) count = head;
    if (count > AUDIO_TRACE_EVENT_RING) count = AUDIO_TRACE_EVENT_RING;
    // With head 524290 and count 4 this reads slots 524286, 524287, 0 and 1, which is oldest first
    // across the wrap.
    for (uint64_t i = 0; i < count; ++i)
        out[i] = s_events[(head - count + i) % AUDIO_TRACE_EVENT_RING];
    return unsigned(count);
}

int audio_trace_dump_wav(unsigned) { return -1; }

}  // extern "C"
