// The audio trace's taps, events and pump summary, and the memory-card
// read summary and data-write watch.
#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/audio_trace.h"
#include "diagnostics/card_trace.h"

// Feeds known input to the audio trace and to the two memory-card recorders, then reads their
// counters and rings back. All three keep global state, so the tests begin with the matching init
// or reset call, and the order of calls inside a test decides the sequence numbers it expects. The
// cycle counter declared here is set by hand to give card reads predictable stamps.
extern uint64_t psx_cycle_count;

namespace {

struct TapCase {
    const char* name;
    std::vector<int16_t> frames;  // interleaved left, right
    // Both count frames, not samples: (200, -300), (0, 1) and (256, 0) give three nonzero frames,
    // though two of them have a silent side, and one audible frame.
    uint64_t nonzero, audible;
    // An int, because the magnitude of -32768 is 32768, one more than int16_t can hold.
    int peak;
};

TEST(AudioTrace, TapsCountFramesSoundAndPeak) {
    const std::vector<TapCase> cases = {
        {"silence", std::vector<int16_t>(2 * 1764, 0), 0, 0, 0},
        {"quiet and loud", {200, -300, 0, 1, 256, 0}, 3, 1, 300},
        {"most negative", {-32768, 0}, 1, 1, 32768},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        audio_trace_init();
        const auto* stereo = reinterpret_cast<const int16_t(*)[2]>(c.frames.data());
        // Two samples make one frame, so the silence case of 3528 samples is 1764 frames.
        const int n = int(c.frames.size() / 2);
        audio_trace_pcm(1, stereo, n);
        AudioTraceStats st{};
        audio_trace_get_stats(&st);
        EXPECT_EQ(st.total[1], uint64_t(n));
        EXPECT_EQ(st.nonzero[1], c.nonzero);
        EXPECT_EQ(st.audible[1], c.audible);
        EXPECT_EQ(st.peak[1], c.peak);
        // Sound sent to tap 1 must not leak into the other three totals.
        EXPECT_EQ(st.total[0] + st.total[2] + st.total[3], 0u);
    }
    // Nothing is counted for a bad tap, a null block or no frames.
    const int16_t one[1][2] = {{5, 5}};
    audio_trace_init();
    audio_trace_pcm(4, one, 1);
    audio_trace_pcm(0, nullptr, 1);
    audio_trace_pcm(0, one, 0);
    EXPECT_EQ(audio_trace_tap_total(0), 0u);
    EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

TEST(AudioTrace, TapRatesKeepTheirValueWhenGivenZero) {
    audio_trace_set_tap_rate(2, 48000);
    // A zero rate is ignored, so the 48000 set just before stays.
    audio_trace_set_tap_rate(2, 0);
    audio_trace_init();  // rates survive a reset
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    // A tap number outside the four taps reads as 44100.
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
    // Rates outlive audio_trace_init, so the change has to be undone by hand or later tests would
    // see 48000.
    audio_trace_set_tap_rate(2, 44100);
}

TEST(AudioTrace, EventsAreStampedAndFeedThePumpSummary) {
    audio_trace_init();
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.queue_lowater, 0);  // none yet

    const int16_t frames[3][2] = {{1, 1}, {2, 2}, {3, 3}};
    audio_trace_pcm(0, frames, 3);
    audio_trace_note_frame(77);
    // For a render event the last argument is the queue level: 900 then 400 set the high and low
    // marks. The underrun below carries 1 there, yet it neither lowers the low mark nor counts as
    // a pump call.
    audio_trace_event(AUDIO_TRACE_RENDER, 735, 900);
    audio_trace_event(AUDIO_TRACE_RENDER, 735, 400);
    audio_trace_event(AUDIO_TRACE_UNDERRUN, 12, 1);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 2u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.queue_hiwater, 900);
    EXPECT_EQ(st.queue_lowater, 400);
    EXPECT_EQ(st.events_total, 3u);

    AudioTraceEvent out[10];
    ASSERT_EQ(audio_trace_events_get(out, 10), 3u);
    EXPECT_EQ(out[0].seq, 0u);
    EXPECT_EQ(out[0].aux, 900u);
    EXPECT_EQ(out[2].kind, AUDIO_TRACE_UNDERRUN);
    // The stamp is the number of frames tap 0 had taken when the event was logged, three here.
    EXPECT_EQ(out[2].smp, 3u);
    EXPECT_EQ(out[2].frame, 77u);
    // A short buffer drops the older events but keeps the order, so it holds seq 1 and then seq 2.
    ASSERT_EQ(audio_trace_events_get(out, 2), 2u);  // the newest two
    EXPECT_EQ(out[0].seq, 1u);
    EXPECT_EQ(audio_trace_events_get(nullptr, 10), 0u);
    EXPECT_EQ(audio_trace_dump_wav(0), -1);
}

TEST(AudioTrace, TheRingKeepsTheNewestEventsOldestFirst) {
    audio_trace_init();
    const unsigned total = AUDIO_TRACE_EVENT_RING + 5;
    for (unsigned i = 0; i < total; ++i) audio_trace_event(AUDIO_TRACE_REG, int32_t(i), 0);
    static AudioTraceEvent out[AUDIO_TRACE_EVENT_RING];
    ASSERT_EQ(audio_trace_events_get(out, AUDIO_TRACE_EVENT_RING + 100),
              unsigned(AUDIO_TRACE_EVENT_RING));
    // Five events more than the ring holds push out seq 0 to 4.
    EXPECT_EQ(out[0].seq, 5u);
    EXPECT_EQ(out[AUDIO_TRACE_EVENT_RING - 1].seq, uint64_t(total - 1));
}

TEST(CardReadSummary, KeepsTheFirst32ReadsAndStartsAgainAfterAReset) {
    card_read_summary_reset();
    uint8_t sector[128];
    for (int i = 0; i < 128; ++i) sector[i] = uint8_t(i);
    for (int i = 0; i < 40; ++i) {
        psx_cycle_count = 1000u + uint64_t(i);
        // Only the first 32 of these 40 reads are kept; the last eight are dropped and do not
        // overwrite older ones, so record 31 keeps cycle 1000 + 31.
        card_read_summary_record(1, 0x52, uint16_t(i), 0x11, 128, sector);
    }
    const CardReadSummaryRecord* t = nullptr;
    ASSERT_EQ(card_read_summary_get(&t), 32);
    EXPECT_EQ(t[31].seq, 31u);
    EXPECT_EQ(t[31].sector, 31u);
    EXPECT_EQ(t[31].cycle, 1031u);
    EXPECT_EQ(t[0].data[15], 15u);
    // The destination is filled in after the read, on the newest kept record.
    card_read_summary_set_dest(0x80100000u);
    EXPECT_EQ(t[31].dest, 0x80100000u);

    card_read_summary_reset();
    // A null sector is accepted and its data reads as zero; the sequence restarts at 0 after the
    // reset.
    card_read_summary_record(0, 0x52, 9, 0, 128, nullptr);
    ASSERT_EQ(card_read_summary_get(&t), 1);
    EXPECT_EQ(t[0].seq, 0u);
    EXPECT_EQ(t[0].data[0], 0u);
}

TEST(CardDataWrites, AStoreOfTheReadByteIsRecordedOnce) {
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x1000, 0x5A, 1), 0);  // not armed
    card_data_writes_arm(0x5A, 10, 3, 1);
    EXPECT_EQ(card_data_writes_check(0x1000, 0x5B, 1), 0);  // another byte: stays armed
    // Only the low byte is compared, so 0x125A matches the armed 0x5A, while the record keeps the
    // whole stored value.
    EXPECT_EQ(card_data_writes_check(0x2000, 0x125A, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x2004, 0x5A, 1), 0);  // disarmed
    const CardDataWriteRecord* ring = nullptr;
    uint64_t seq = 0;
    int head = -1;
    ASSERT_EQ(card_data_writes_get(&ring, &seq, &head), 1);
    EXPECT_EQ(seq, 1u);
    // The head is the slot the next record will take, not that of the newest one.
    EXPECT_EQ(head, 1);
    EXPECT_EQ(ring[0].addr, 0x2000u);
    EXPECT_EQ(ring[0].value, 0x125Au);
    EXPECT_EQ(ring[0].width, 2u);
    EXPECT_EQ(ring[0].state, 10u);
    EXPECT_EQ(ring[0].idx, 3u);
    EXPECT_EQ(ring[0].slot, 1u);
}

TEST(CardDataWrites, TheRingWrapsAndCountsEveryRecord) {
    card_data_writes_reset();
    for (uint32_t i = 0; i < 5000; ++i) {
        card_data_writes_arm(uint8_t(i), 11, 0, 0);
        // A match disarms the watch, so each round has to arm it again; the low byte of i is the
        // armed byte, which makes every store match.
        ASSERT_EQ(card_data_writes_check(i * 4, i, 4), 1);
    }
    const CardDataWriteRecord* ring = nullptr;
    uint64_t seq = 0;
    int head = 0;
    EXPECT_EQ(card_data_writes_get(&ring, &seq, &head), 4096);
    EXPECT_EQ(seq, 5000u);
    // 5000 - 4096 = 904, so the newest record sits in slot 903.
    EXPECT_EQ(head, 5000 % 4096);
    EXPECT_EQ(ring[head - 1].seq, 4999u);  // newest just before the head
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 0);
}

}  // namespace
