// The MDEC's save-state section: layout, round trips taken mid-command and
// with output pending, refusal of sections that cannot be read safely.
#include <gtest/gtest.h>

#include <random>

#include "mdec_test_support.h"

using namespace mdec_test;

namespace {

// Saves the decoder when idle, halfway through its input and with output pending, then restores it
// and compares the rest of the run with an uninterrupted one. Other tests edit a saved section at
// fixed offsets to see which values are accepted. A section is 340 fixed bytes, followed by the
// input half-words counted at offset 324 and the output bytes counted at offset 328. Each test
// starts from a fresh decoder and a known clock, because the colour-decode age is measured against
// that global clock.
class MdecSnapshot : public testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 2000000;
        mdec_init();
    }
};

// A stream of macroblocks with varied coefficients.
std::vector<uint32_t> movie_frame(int macroblocks, uint32_t seed) {
    // Each block is 7 half-words: a DC value with scale 1, five run and level pairs, and the end
    // marker. Runs are at most 3, so the last coefficient lands no further than position 20 and a
    // block never overflows. A macroblock takes 42 half-words, an even count, so no padding is
    // added.
    std::mt19937 rng(seed);
    std::vector<uint16_t> h;
    for (int b = 0; b < 6 * macroblocks; ++b) {
        h.push_back(uint16_t(1 << 10 | (rng() & 0xFF)));
        for (int i = 0; i < 5; ++i) h.push_back(uint16_t((rng() % 4) << 10 | (rng() & 0x3F)));
        h.push_back(0xFE00);
    }
    return pack(h);
}

// Any fixed tables would do, since these tests compare the decoder with itself and not with a
// picture.
void load_standard_tables() {
    mdec_write(kData, 0x40000001);
    send(std::vector<uint32_t>(32, 0x04040202));
    std::vector<uint16_t> scale(64);
    for (int i = 0; i < 64; ++i)
        scale[i] = uint16_t(int16_t((i % 8 == 0 ? 23170 : 30000) / (1 + i / 8)));
    mdec_write(kData, 0x60000000);
    send(pack(scale));
}

TEST_F(MdecSnapshot, IdleSectionAfterInit) {
    std::vector<uint8_t> s = snapshot();
    ASSERT_EQ(340u, s.size());
    EXPECT_EQ(2u, le32(s, 0));
    // The two halves of a 64-bit -1, which stands for no colour decode so far.
    EXPECT_EQ(0xFFFFFFFFu, le32(s, 332));
    EXPECT_EQ(0xFFFFFFFFu, le32(s, 336));
    EXPECT_EQ(3, s[62]) << "depth";
    EXPECT_EQ(4, s[63]) << "current block";
    for (int i = 0; i < 128; ++i) ASSERT_EQ(1, s[68 + i]);
    EXPECT_EQ(1, mdec_snapshot_validate(s.data(), s.size()));
    ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
    EXPECT_EQ(0, mdec_recently_active(1000));
    // Reading a section and writing it again must give the same bytes.
    EXPECT_EQ(s, snapshot());
    mdec_snapshot_write(nullptr);  // ignored
}

TEST_F(MdecSnapshot, TakenMidCommandContinuesIntoAFreshDecoder) {
    load_standard_tables();
    // 300 macroblocks: far more parameters than a fresh input buffer holds.
    std::vector<uint32_t> frame = movie_frame(300, 11);
    ASSERT_GT(frame.size() * 2, 256u);
    mdec_write(kData, decode_command(2, uint32_t(frame.size())));
    const size_t half = 200;
    for (size_t i = 0; i < half; ++i) mdec_write(kData, frame[i]);
    std::vector<uint8_t> s = snapshot();
    // 200 words are 400 half-words or 800 bytes, so the section is 1140 bytes. Nothing is added
    // for output: no macroblock is decoded until the command has all its parameters.
    EXPECT_EQ(340 + 2 * 2 * half, s.size());

    // The uninterrupted run.
    for (size_t i = half; i < frame.size(); ++i) mdec_write(kData, frame[i]);
    std::vector<uint8_t> want = read_all_output();
    ASSERT_EQ(300u * 768, want.size());

    // A decoder started afresh, holding only its smallest buffers.
    mdec_init();
    ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
    // The status register holds the remaining words less one: 6300 - 200 - 1 = 6099.
    EXPECT_EQ(uint32_t(frame.size() - half - 1), mdec_read(kControl) & 0xFFFF);
    uint32_t taken = mdec_dma_write_words(frame.data() + half, uint32_t(frame.size() - half));
    EXPECT_EQ(frame.size() - half, taken);
    EXPECT_EQ(want, read_all_output());
}

TEST_F(MdecSnapshot, PendingOutputResumesAtTheSavedPosition) {
    load_standard_tables();
    std::vector<uint32_t> frame = movie_frame(4, 5);
    // Set before the decode so that the age is exactly 500 when the section is taken.
    psx_cycle_count = 3000000;
    mdec_write(kData, decode_command(3, uint32_t(frame.size()), false, true));
    send(frame);
    uint32_t first[100];
    ASSERT_EQ(100u, mdec_dma_read_words(first, 100));
    psx_cycle_count = 3000500;
    std::vector<uint8_t> s = snapshot();
    // All 2048 output bytes are saved, including the 400 already read; the read position at offset
    // 48 tells them apart.
    ASSERT_EQ(340u + 4 * 512, s.size());
    EXPECT_EQ(400u, le32(s, 48));
    EXPECT_EQ(500u, le32(s, 332)) << "colour-decode age";
    std::vector<uint8_t> want = read_all_output();

    mdec_init();
    // A very different clock shows that the section stores an age and not an absolute time.
    psx_cycle_count = 9000000;
    ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
    EXPECT_EQ(500, mdec_color_age_cycles());
    EXPECT_EQ(want, read_all_output());
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(4u, st.decode_macroblocks);
    EXPECT_EQ(1u, st.output_bit15);
    EXPECT_EQ(3u, st.output_depth);
}

TEST_F(MdecSnapshot, ColourDecodeAgeOnReading) {
    struct Case {
        uint32_t version;
        int64_t age;
        uint64_t clock;
        int64_t want_age;
    } cases[] = {
        {2, -1, 5000, -1},   {2, 1000, 5000, 1000}, {1, 1000, 5000, -1},
        {1, 999, 5000, 999}, {2, 6000, 5000, -1},   {2, 0, 5000, 0},
    };
    // Version 1 sections with an age of 1000 read as no decode, while 999 is kept; version 2 keeps
    // 1000 and uses -1 for none. An age of 6000 at clock 5000 would lie before cycle zero, so it
    // also reads as none.
    for (const Case& c : cases) {
        std::vector<uint8_t> s = snapshot();
        put_le32(s, 0, c.version);
        put_le32(s, 332, uint32_t(uint64_t(c.age)));
        put_le32(s, 336, uint32_t(uint64_t(c.age) >> 32));
        // The clock must be set before reading, because the age is checked against it there.
        psx_cycle_count = c.clock;
        ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
        EXPECT_EQ(c.want_age, mdec_color_age_cycles())
            << "version " << c.version << " age " << c.age;
    }
}

TEST_F(MdecSnapshot, RefusedSectionsLeaveTheDecoderUntouched) {
    load_standard_tables();
    std::vector<uint32_t> frame = movie_frame(2, 9);
    mdec_write(kData, decode_command(2, uint32_t(frame.size())));
    send(frame);
    // Moves the read position off zero, so the comparison below would notice if a refused section
    // reset it.
    mdec_dma_read_word();
    const std::vector<uint8_t> good = snapshot();
    const std::vector<uint8_t> before = good;

    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"version 3", [](std::vector<uint8_t>& s) { put_le32(s, 0, 3); }},
        {"version 0", [](std::vector<uint8_t>& s) { put_le32(s, 0, 0); }},
        {"339 bytes", [](std::vector<uint8_t>& s) { s.resize(339); }},
        {"output shorter than its read position",
         [](std::vector<uint8_t>& s) { put_le32(s, 48, le32(s, 328) + 1); }},
        {"section shorter than its queues", [](std::vector<uint8_t>& s) { s.pop_back(); }},
        {"input count beyond the limit",
         [](std::vector<uint8_t>& s) { put_le32(s, 324, 0x400001); }},
        {"output beyond the limit", [](std::vector<uint8_t>& s) { put_le32(s, 328, 0x800001); }},
        {"expected parameters beyond the input buffer",
         [](std::vector<uint8_t>& s) {
             // The busy flag goes with the expected count, so the section describes a command
             // still waiting for parameters.
             s[64] = 1;  // busy
             put_le32(s, 8, 0x400001);
         }},
        {"expected parameters at the wrap of 32 bits",
         [](std::vector<uint8_t>& s) {
             s[64] = 1;
             // Arithmetic on this count in 32 bits could wrap round to a small value and slip
             // under the limit.
             put_le32(s, 8, 0xFFFFFFFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        EXPECT_EQ(0, mdec_snapshot_validate(bad.data(), bad.size()));
        EXPECT_EQ(0, mdec_snapshot_read(bad.data(), bad.size()));
        // Holds only if a section is checked in full before any of it is applied.
        EXPECT_EQ(before, snapshot());
    }
    EXPECT_EQ(0, mdec_snapshot_validate(nullptr, 340));
    EXPECT_EQ(0, mdec_snapshot_read(nullptr, 340));
    // The largest counts the limits allow are still read.
    std::vector<uint8_t> big = good;
    // Exactly the limit, one below the count refused above.
    put_le32(big, 8, 0x400000);
    big[64] = 1;
    EXPECT_EQ(1, mdec_snapshot_validate(big.data(), big.size()));
    // A section with the largest queues of all is read, and is the most a
    // state file keeps room for.
    mdec_init();
    std::vector<uint8_t> largest = snapshot();
    put_le32(largest, 324, 0x400000);
    put_le32(largest, 328, 0x800000);
    // 340 + 8388608 + 8388608 = 16777556 bytes; the added queue contents are zeros.
    largest.resize(340 + 2 * 0x400000 + 0x800000);
    EXPECT_EQ(1, mdec_snapshot_validate(largest.data(), largest.size()));
    EXPECT_EQ(mdec_snapshot_max_bytes(), largest.size());
}

TEST_F(MdecSnapshot, ExpectedCountSizesTheInputBuffer) {
    // A hand-made section: busy with 40,000 half-words still expected and
    // none received. Every later word must land inside the buffer and the
    // command must complete.
    std::vector<uint8_t> s = snapshot();
    const uint32_t words = 20000;
    put_le32(s, 4, decode_command(1, words));
    // Offset 8 counts half-words while the command counts words, hence the factor of two.
    put_le32(s, 8, 2 * words);
    s[62] = 1;  // 8-bit monochrome
    s[64] = 1;  // busy
    ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
    EXPECT_EQ(words - 1, mdec_read(kControl) & 0xFFFF);
    // The low half is sent first, so each word is a complete block and yields 64 bytes: 1,280,000
    // in all.
    std::vector<uint32_t> zeros(words, 0xFE000000);  // DC 0, end of block
    EXPECT_EQ(words, mdec_dma_write_words(zeros.data(), words));
    EXPECT_EQ(words * 64u, read_all_output().size());
}

TEST_F(MdecSnapshot, DebugGetters) {
    MdecTraceEntry entries[4];
    EXPECT_EQ(0u, mdec_debug_get_event_total());
    EXPECT_EQ(0u, mdec_debug_copy_events(0, ~0ull, entries, 4));
    EXPECT_EQ(0u, mdec_debug_copy_events(0, ~0ull, nullptr, 4));
    mdec_debug_clear();
    EXPECT_EQ(0u, mdec_debug_get_event_total());

    mdec_write(kControl, 0x20000000);
    mdec_write(kData, decode_command(2, 10, true));
    // One of ten words: two half-words received out of twenty expected.
    mdec_write(kData, 0);
    mdec_read(kControl);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(decode_command(2, 10, true), st.command);
    EXPECT_EQ(20u, st.expected_halfwords);
    EXPECT_EQ(2u, st.input_count);
    EXPECT_EQ(1u, st.busy);
    EXPECT_EQ(1u, st.output_signed);
    EXPECT_EQ(2u, st.output_depth);
    EXPECT_EQ(1u, st.enable_dma_out);
    // The low 16 bits are 10 - 1 - 1 = 8 and the 4 above them is the current block. The top byte
    // 0xA5 combines output empty, busy, depth 2 and signed.
    EXPECT_EQ(0xA5040008u, st.last_status);
    mdec_debug_get_state(nullptr);
}

}  // namespace
