// The MDEC as the guest and the DMA controller see it: commands, status
// word, tables, run-length decoding, output modes and the DMA handshake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "mdec_test_support.h"
#include "runtime/devices/mdec/mdec_internal.h"

using namespace mdec_test;

namespace {

// Fixture for the device tests. The clock and the MDEC are global state that outlives a test, so
// SetUp puts both back to a known point before each one, and a test may change either freely.
class Mdec : public testing::Test {
protected:
    void SetUp() override {
        // A nonzero start, so that the "never decoded" checks run at a clock value that could
        // otherwise pass for a recent decode at time zero.
        psx_cycle_count = 1000000;
        mdec_init();
    }
    static MdecDebugState state() {
        MdecDebugState s;
        mdec_debug_get_state(&s);
        return s;
    }
};

TEST_F(Mdec, StatusAfterInit) {
    // Bit 31 says the output is empty, and the low half holds the words still to come minus one,
    // so an idle device reads 0xFFFF there. Bit 28 is clear because no DMA enable has been
    // written, yet mdec_dma_write_ready() below returns 1: that answer does not depend on the
    // enables.
    EXPECT_EQ(0x8604FFFFu, mdec_read(kControl));
    EXPECT_EQ(0x8604FFFFu, state().last_status);
    EXPECT_EQ(1, mdec_dma_write_ready());
    EXPECT_EQ(0, mdec_dma_read_ready());
}

TEST_F(Mdec, StatusCountsDownTheWordsStillToCome) {
    mdec_write(kControl, 0x60000000);  // both DMA enables
    std::vector<uint32_t> params = pack(zero_macroblock());
    const uint32_t n = uint32_t(params.size());
    // The top three bits, 001, select a decode, bits 28-27 give the depth (3 here) and the low
    // half gives the number of parameter words.
    mdec_write(kData, 0x38000000u | n);
    for (uint32_t i = 0; i < n; ++i) {
        // The status is read before word i is sent, so n - i words are outstanding and the field
        // reads one less. Before the last word it is already 0, and only finishing the command
        // turns it into 0xFFFF.
        uint32_t s = mdec_read(kControl);
        EXPECT_EQ(n - 1 - i, s & 0xFFFF) << "after " << i << " words";
        EXPECT_EQ(0x30000000u, s & 0x70000000u) << "busy, accepting input";
        mdec_write(kData, params[i]);
    }
    // Output pending: bit 31 clear, bits 30 and 27 set, depth 3, block 4.
    EXPECT_EQ(0x4E04FFFFu, mdec_read(kControl));
    read_all_output();
    // This differs from the word after init only in bit 28, the input request, which shows now
    // because the input enable is set. It was clear while output was pending, since the device
    // takes no DMA input then.
    EXPECT_EQ(0x9604FFFFu, mdec_read(kControl));
}

TEST_F(Mdec, AllZeroMacroblockInEveryColourMode) {
    struct Case {
        uint32_t depth;
        bool is_signed, bit15;
        size_t bytes;
        // Zero coefficients give mid grey: 0x80 a byte unsigned, 0 signed. In 15 bits each channel
        // keeps its top five bits, 0x80 becoming 0x10, so the pixel is 0x10 << 10 | 0x10 << 5 |
        // 0x10 = 0x4210, or 0xC210 with bit 15 set. The third case shows that the bit-15 flag
        // leaves 24-bit output alone.
        uint32_t unit;  // expected byte (24-bit) or pixel (15-bit)
    } cases[] = {
        {2, false, false, 768, 0x80},  {2, true, false, 768, 0x00},
        {2, false, true, 768, 0x80},   {3, false, false, 512, 0x4210},
        {3, true, false, 512, 0x0000}, {3, false, true, 512, 0xC210},
        {3, true, true, 512, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " signed " << c.is_signed << " bit15 " << c.bit15);
        std::vector<uint32_t> params = pack(zero_macroblock());
        mdec_write(kData, decode_command(c.depth, uint32_t(params.size()), c.is_signed, c.bit15));
        send(params);
        std::vector<uint8_t> out = read_all_output();
        ASSERT_EQ(c.bytes, out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            // For 15-bit output both bytes of a pixel rebuild the same little-endian value: i = 4
            // and i = 5 each read out[4] | out[5] << 8.
            uint32_t got = c.depth == 2 ? out[i] : uint32_t(out[i & ~size_t(1)] | out[i | 1] << 8);
            ASSERT_EQ(c.unit, got) << "byte " << i;
        }
        // The counters describe the latest command alone. They stay at 1 and 6 through all the
        // cases, although the device is not initialised again between them.
        EXPECT_EQ(1u, state().decode_macroblocks);
        EXPECT_EQ(6u, state().decode_blocks);
    }
}

TEST_F(Mdec, MonochromeBlocksAreOneByteOrHalfAByteASample) {
    // Two blocks, DC 0: signed samples are 0; unsigned add 128. 8-bit output
    // is 64 bytes a block; 4-bit output keeps the top four bits of each
    // sample, two a byte: 32 bytes a block.
    for (uint32_t depth : {0u, 1u})
        for (bool is_signed : {false, true}) {
            // Each block is a DC word and an end marker, two halfwords, so the two blocks fill the
            // two parameter words that the command announces.
            std::vector<uint16_t> h = {0x0000, 0xFE00, 0x0000, 0xFE00};
            mdec_write(kData, decode_command(depth, 2, is_signed));
            send(pack(h));
            std::vector<uint8_t> out = read_all_output();
            ASSERT_EQ(depth == 0 ? 64u : 128u, out.size());
            // An unsigned zero sample is 0x80; its top four bits are 8, and two such samples fill
            // a byte as 0x88.
            const uint8_t unsigned_zero = depth == 0 ? 0x88 : 0x80;
            for (uint8_t b : out) ASSERT_EQ(is_signed ? 0x00 : unsigned_zero, b);
            // In the monochrome depths every block counts as a macroblock of its own.
            EXPECT_EQ(2u, state().decode_macroblocks);
        }
    EXPECT_EQ(0, mdec_recently_active(1000)) << "monochrome decodes are not video";
}

TEST_F(Mdec, InputEndingInsideAMacroblockDropsIt) {
    for (uint32_t blocks = 1; blocks <= 5; ++blocks) {
        // One whole macroblock comes first, so each pass can tell that the complete one is kept
        // and only the tail is lost.
        std::vector<uint16_t> h = zero_macroblock();
        for (uint32_t b = 0; b < blocks; ++b) {
            h.push_back(0x0000);
            h.push_back(0xFE00);
        }
        std::vector<uint32_t> w = pack(h);
        mdec_write(kData, decode_command(2, uint32_t(w.size())));
        send(w);
        EXPECT_EQ(768u, read_all_output().size()) << blocks;
        MdecDebugState s = state();
        // The stop reason tells where the input ran out: 1 is a clean end on a macroblock
        // boundary, and 2 + blocks an end after that many blocks of an unfinished one. Two extra
        // blocks give reason 4 and 8 decoded blocks, but still 768 bytes.
        EXPECT_EQ(2 + blocks, s.decode_stop_reason) << blocks;
        EXPECT_EQ(1u, s.decode_macroblocks);
        EXPECT_EQ(6 + blocks, s.decode_blocks);
        // Positions count halfwords, not the words of the command. The blocks of the dropped
        // macroblock are still consumed, so the position reaches the end.
        EXPECT_EQ(h.size(), s.decode_input_pos);
        EXPECT_EQ(h.size(), s.decode_input_end);
    }
    // Whole macroblocks and nothing else: all input used.
    std::vector<uint32_t> w = pack(zero_macroblock());
    mdec_write(kData, decode_command(2, uint32_t(w.size())));
    send(w);
    EXPECT_EQ(1u, state().decode_stop_reason);
}

TEST_F(Mdec, QuantisationTables) {
    std::vector<uint8_t> bytes(128);
    // Multiplying by 3 modulo 256 keeps all 128 values distinct, so swapped halves or a shifted
    // copy cannot compare equal.
    for (int i = 0; i < 128; ++i) bytes[i] = uint8_t(3 * i + 1);
    auto words = [&](int count) {
        std::vector<uint32_t> w(count / 4);
        std::memcpy(w.data(), bytes.data(), count);
        return w;
    };
    // Bit 0 clear: 64 bytes for both tables.
    mdec_write(kData, 0x40000000);
    send(words(64));
    std::vector<uint8_t> s = snapshot();
    // In the snapshot the luma table starts at byte 68 and the chroma table at byte 132, 64 bytes
    // each, in the order they were sent.
    EXPECT_EQ(0, std::memcmp(bytes.data(), &s[68], 64));
    EXPECT_EQ(0, std::memcmp(bytes.data(), &s[132], 64));
    // Bit 0 set: luma then chroma.
    mdec_write(kData, 0x40000001);
    // Two tables are 128 bytes or 32 words, and the count field shows one less.
    EXPECT_EQ(31u, mdec_read(kControl) & 0xFFFF);
    send(words(128));
    s = snapshot();
    EXPECT_EQ(0, std::memcmp(bytes.data(), &s[68], 64));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 64, &s[132], 64));
    EXPECT_EQ(0x8000FFFFu, mdec_read(kControl) & 0xE000FFFF) << "idle again";
}

TEST_F(Mdec, ScaleTableIsStoredTransposedAndShifted) {
    std::vector<uint16_t> u(64);
    // The values run from -16000 to 16571. They fit int16_t without wrapping and have both signs,
    // so the check covers the shift of negative entries too.
    for (int i = 0; i < 64; ++i) u[i] = uint16_t(int16_t(i * 517 - 16000));
    mdec_write(kData, 0x60000000);
    send(pack(u));
    std::vector<uint8_t> s = snapshot();
    for (int st = 0; st < 64; ++st) {
        int16_t got = int16_t(s[196 + 2 * st] | s[197 + 2 * st] << 8);
        // Entry st comes from the mirrored row and column of the uploaded table. For st = 1 that
        // is u[8] = 8 * 517 - 16000 = -11864, stored as -1483. The shift rounds down: st = 8 takes
        // u[1] = -15483 and stores -1936.
        int16_t want = int16_t(int16_t(u[8 * (st % 8) + st / 8]) >> 3);
        ASSERT_EQ(want, got) << st;
    }
}

TEST_F(Mdec, CommandsWithoutParametersReturnToIdle) {
    const uint32_t decodes = mdec_get_decode_count();
    for (uint32_t cmd : {0x00000005u, 0x80000010u, 0xE0000000u, 0x20000000u}) {
        // The added bits 28-27 are the depth field, set to 3, which the status word repeats in
        // bits 26-25 even for commands that do nothing else.
        mdec_write(kData, cmd | 0x18000000u);
        // The low bits of the first two commands, 5 and 0x10, must not be taken as word counts.
        // The last command is a decode of zero words, which also ends at once and is not counted
        // as a decode.
        EXPECT_EQ(0x0000FFFFu, mdec_read(kControl) & 0x2000FFFF) << std::hex << cmd;
        EXPECT_EQ(uint32_t(mdec_read(kControl) >> 25 & 3), 3u) << "output flags latched";
    }
    EXPECT_EQ(decodes, mdec_get_decode_count());
}

TEST(MdecRle, BlockDecodingCases) {
    using mdec_detail::decode_rle_block;
    using mdec_detail::zigzag_to_linear;
    uint8_t table[64];
    std::memset(table, 2, 64);
    // A zero entry at scan index 1 selects the unquantised path, where a level is multiplied by 32
    // alone: level -3 gives -96.
    table[1] = 0;
    struct Case {
        const char* what;
        std::vector<uint16_t> in;
        uint32_t end_pos;
        // The first word holds the scale in its top six bits and the signed DC below; later words
        // hold run and level. DC 5 with table entry 2 gives 5 * 2 * 16 - 8 = 152. Run 2, level 3
        // at scale 2 lands on index 0 + 2 + 1 = 3: 3 * 2 * 2 = 12, over 8 rounded down is 1, times
        // 16 is 16, less 8 is 8. The 8 goes against the sign of the level, so a level of 1 whose
        // product rounds to 0 ends as -8.
        std::vector<std::pair<int, int16_t>> coefs;  // (scan index k, value)
    } cases[] = {
        {"padding before the DC word is skipped",
         {0xFE00, 0xFE00, 0x0405, 0xFE00, 0x1111},
         4,
         {{0, 5 * 2 * 16 - 8}}},
        {"run and level", {0x0801, 0x0803, 0xFE00}, 3, {{0, 1 * 2 * 16 - 8}, {3, 16 - 8}}},
        {"negative level", {0x0800, 0x0BFD, 0xFE00}, 3, {{3, -2 * 16 + 8}}},
        {"zero table entry", {0x0800, 0x03FD, 0xFE00}, 3, {{1, -3 * 32}}},
        {"run past 63 ends the block", {0x0400, 0xFC01, 0x0001}, 2, {}},
        {"reaching 63 leaves the next word", {0x0400, 0xF801, 0x1234}, 2, {{63, 0 - 8}}},
        {"a lone end marker is the DC word", {0xFE00}, 1, {{0, -512 * 2 * 16 + 8}}},
        {"input ends inside the block", {0x0400, 0x0001}, 2, {{1, 32}}},
        {"levels clamp", {0xFC00, 0x05FF, 0x0600}, 3, {{2, 16383}, {4, -16384}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(16) int16_t coef[64];
        // The buffer starts full of junk, so the test fails if the decoder leaves any position it
        // did not fill unzeroed.
        std::memset(coef, 0x55, sizeof coef);
        uint32_t pos = 0;
        decode_rle_block(c.in.data(), &pos, uint32_t(c.in.size()), table, coef);
        EXPECT_EQ(c.end_pos, pos);
        int16_t want[64] = {};
        // Expected values are listed by scan index, while the decoder stores them by position in
        // the block, so each goes through the zigzag map.
        for (auto [k, v] : c.coefs) want[zigzag_to_linear[k]] = v;
        for (int i = 0; i < 64; ++i) EXPECT_EQ(want[i], coef[i]) << "position " << i;
    }
}

TEST_F(Mdec, PartialLastWordReadsZeroHighBytes) {
    std::vector<uint8_t> s = snapshot();
    // Output bytes start at offset 340 of the snapshot and their count is at 328. The length must
    // match the count: 340 + 10 = 350.
    s.resize(350);
    put_le32(s, 328, 10);
    for (int i = 0; i < 10; ++i) s[340 + i] = uint8_t(0xA0 + i);
    ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
    uint32_t words[4] = {};
    EXPECT_EQ(2u, mdec_dma_read_words(words, 2));
    EXPECT_EQ(0xA3A2A1A0u, words[0]);
    EXPECT_EQ(0xA7A6A5A4u, words[1]);
    EXPECT_EQ(0x0000A9A8u, mdec_dma_read_word());
    EXPECT_EQ(0, mdec_dma_read_ready());
    EXPECT_EQ(0u, mdec_dma_read_words(words, 4)) << "empty reads are not made";
    // A port read of an empty output returns 0 and is counted: with the 2 + 1 words above it makes
    // 4 output words, and it is the one underflow. The bulk read before it adds to neither count.
    EXPECT_EQ(0u, mdec_read(kData));
    MdecDebugState st = state();
    // Draining the output clears its size as well as its position, so size and position are both 0
    // rather than 10 and 10.
    EXPECT_EQ(0u, st.output_size);
    EXPECT_EQ(0u, st.output_pos);
    EXPECT_EQ(4u, st.dma_out_words);
    EXPECT_EQ(1u, st.dma_read_underflows);
}

TEST_F(Mdec, ResetDiscardsOutputAndCommandButKeepsTables) {
    // 16 words make one 64-byte table, and the command below has bit 0 clear, so the 7s fill both
    // tables.
    std::vector<uint32_t> quant(16, 0x07070707);
    mdec_write(kData, 0x40000000);
    send(quant);
    std::vector<uint32_t> w = pack(zero_macroblock());
    mdec_write(kData, decode_command(2, uint32_t(w.size()), true));
    send(w);
    ASSERT_EQ(1, mdec_dma_read_ready());
    mdec_write(kData, 0x40000001);  // a second command, half received
    mdec_write(kData, 0x01010101);
    mdec_write(kControl, 0x80000000);
    EXPECT_EQ(0x8604FFFFu, mdec_read(kControl));
    EXPECT_EQ(0, mdec_dma_read_ready());
    MdecDebugState st = state();
    EXPECT_EQ(0u, st.command);
    EXPECT_EQ(0u, st.decode_macroblocks);
    std::vector<uint8_t> s = snapshot();
    // The lone 0x01010101 of the interrupted upload must not show up here: table parameters take
    // effect only once the whole command has arrived.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(7, s[68 + i]) << "quant byte " << i;
    // The next word is a command again.
    mdec_write(kData, 0x60000000);
    EXPECT_EQ(31u, mdec_read(kControl) & 0xFFFF);
    // Control without bit 31 only sets the enables.
    mdec_write(kControl, 0x40000000);
    EXPECT_EQ(31u, mdec_read(kControl) & 0xFFFF);
    EXPECT_EQ(1u, state().enable_dma_in);
}

TEST_F(Mdec, RecentlyActiveWindow) {
    EXPECT_EQ(0, mdec_recently_active(8)) << "never decoded";
    EXPECT_EQ(-1, mdec_color_age_cycles());
    std::vector<uint32_t> w = pack(zero_macroblock());
    psx_cycle_count = 5000000;
    mdec_write(kData, decode_command(2, uint32_t(w.size())));
    send(w);
    // The window is n * 338688 + 169344 cycles and includes its last cycle. For n = 8 that is
    // 2709504 + 169344 = 2878848. A clock earlier than the decode counts as inactive, not as a
    // huge unsigned age.
    struct Case {
        uint64_t clock;
        int n, active;
    } cases[] = {
        {5000000, 0, 1},           {5000000 + 169344, 0, 1},  {5000000 + 169345, 0, 0},
        {5000000 + 2878848, 8, 1}, {5000000 + 2878849, 8, 0}, {4999999, 8, 0},
    };
    for (const Case& c : cases) {
        psx_cycle_count = c.clock;
        EXPECT_EQ(c.active, mdec_recently_active(c.n)) << c.clock << " n=" << c.n;
    }
    psx_cycle_count = 5000100;
    EXPECT_EQ(100, mdec_color_age_cycles());
    psx_cycle_count = 4000000;
    EXPECT_EQ(-1, mdec_color_age_cycles());
}

// A random but well-formed stream of n macroblocks.
std::vector<uint16_t> random_stream(std::mt19937& rng, int macroblocks) {
    std::vector<uint16_t> h;
    for (int b = 0; b < 6 * macroblocks; ++b) {
        // DC word: a random scale from 0 to 63 above a random ten-bit value.
        h.push_back(uint16_t((rng() % 64) << 10 | (rng() & 0x3FF)));
        int k = 0;
        while (true) {
            int run = int(rng() % 12);
            // The index after this run must stay within 63; otherwise the block ends here. The
            // second test ends about one block in ten at each step, which varies the lengths.
            if (k + run + 1 > 63 || rng() % 10 == 0) break;
            k += run + 1;
            // Runs stay below 12, so this word can never equal the end marker 0xFE00, whose run
            // field is 63.
            h.push_back(uint16_t(run << 10 | (rng() & 0x3FF)));
        }
        // When the last coefficient sat at index 63 the block is already over. This marker is then
        // left in the stream and skipped as padding before the next DC word.
        h.push_back(0xFE00);
    }
    return h;
}

TEST_F(Mdec, BulkDmaInputMatchesWordByWordInput) {
    std::mt19937 rng(7);
    mdec_write(kData, 0x60000000);
    std::vector<uint16_t> scale(64);
    for (auto& s : scale) s = uint16_t(rng() % 8192 - 4096);
    send(pack(scale));
    std::vector<uint16_t> stream = random_stream(rng, 40);
    std::vector<uint32_t> w = pack(stream);
    std::vector<uint32_t> all = {decode_command(2, uint32_t(w.size()))};
    all.insert(all.end(), w.begin(), w.end());

    // The command word goes through the same port as its parameters, so the whole list can be sent
    // as one run of words.
    send(all);
    std::vector<uint8_t> one_by_one = read_all_output();
    ASSERT_EQ(40u * 768, one_by_one.size());

    for (size_t at = 0; at < all.size();) {
        // Chunks of 1 to 37 words make transfers begin and end at varying places inside the
        // command.
        uint32_t chunk = 1 + rng() % 37;
        if (chunk > all.size() - at) chunk = uint32_t(all.size() - at);
        uint32_t taken = mdec_dma_write_words(all.data() + at, chunk);
        // Output appears only with the last word, so no chunk before it may be cut short.
        ASSERT_EQ(chunk, taken);
        at += taken;
    }
    EXPECT_EQ(one_by_one, read_all_output());
}

// The decoder's output against the plain path (run-length decoding, the
// reference IDCT and the one-pixel colour rule, packed here by hand) for
// random tables and coefficients, in every depth, sign and bit-15 setting.
std::vector<uint8_t> plain_decode(const std::vector<uint16_t>& h, const uint8_t* luma,
                                  const uint8_t* chroma, const int16_t* scale, uint32_t depth,
                                  bool is_signed, bool bit15) {
    std::vector<uint8_t> out;
    uint32_t pos = 0;
    const uint32_t end = uint32_t(h.size());
    int16_t coef[64];
    alignas(16) int8_t blk[6][64];
    while (pos < end) {
        if (depth < 2) {
            mdec_detail::decode_rle_block(h.data(), &pos, end, luma, coef);
            mdec_detail::idct_reference(coef, scale, blk[0]);
            for (int i = 0; i < 64; ++i) {
                const uint8_t s = uint8_t(blk[0][i] ^ (is_signed ? 0 : 0x80));
                // Four bits: rounded to the nearest step, the top one held.
                const int r = std::min(7, (blk[0][i] + 8) >> 4);
                // Flipping the top bit of the nibble adds 8 modulo 16, as 0x80 does for a whole
                // byte. Sample -9 gives (-9 + 8) >> 4 = -1, which is 0xF signed and 0x7 unsigned.
                const uint8_t n = uint8_t((r & 0x0F) ^ (is_signed ? 0 : 0x08));
                // In four-bit output the even sample starts a byte in its low half and the odd one
                // after it fills the high half.
                if (depth == 1)
                    out.push_back(s);
                else if (i & 1)
                    out.back() |= uint8_t(n << 4);
                else
                    out.push_back(n);
            }
            continue;
        }
        for (int b = 0; b < 6; ++b) {
            if (b > 0 && pos >= end) return out;  // a macroblock cut short is dropped
            // The first two blocks of a macroblock are the colour ones and use the chroma table;
            // the other four use the luma table.
            mdec_detail::decode_rle_block(h.data(), &pos, end, b < 2 ? chroma : luma, coef);
            mdec_detail::idct_reference(coef, scale, blk[b]);
        }
        uint8_t mb[768];
        const mdec_detail::ColourFormat f{uint8_t(depth == 2), uint8_t(is_signed), uint8_t(bit15)};
        mdec_detail::colour_macroblock_reference(blk, f, mb);
        out.insert(out.end(), mb, mb + (depth == 2 ? 768 : 512));
    }
    return out;
}

TEST_F(Mdec, DecodeMatchesThePlainPathInEveryLayout) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 48; ++round) {
        const uint32_t depth = uint32_t(round % 4);
        // Depth changes every round, the sign every 4 and bit 15 every 8, so 16 rounds cover all
        // combinations. Round 13 is depth 1, signed, bit 15 set. Both the small tables (first 24
        // rounds) and the full-range ones meet all 16.
        const bool is_signed = (round / 4) % 2, bit15 = (round / 8) % 2;
        uint8_t luma[64], chroma[64];
        for (int i = 0; i < 64; ++i) {
            luma[i] = uint8_t(round >= 24 ? rng() : rng() % 32);
            chroma[i] = uint8_t(round >= 24 ? rng() : rng() % 32);
        }
        mdec_write(kData, 0x40000001);
        std::vector<uint8_t> q(luma, luma + 64);
        q.insert(q.end(), chroma, chroma + 64);
        std::vector<uint16_t> qh(64);
        // pack() takes halfwords, so the table bytes are joined low byte first to arrive in their
        // original order.
        for (int i = 0; i < 64; ++i) qh[i] = uint16_t(q[2 * i] | q[2 * i + 1] << 8);
        send(pack(qh));
        std::vector<uint16_t> scale(64);
        for (auto& v : scale) v = uint16_t(rng() % 8192 - 4096);
        mdec_write(kData, 0x60000000);
        send(pack(scale));

        std::vector<uint16_t> stream = random_stream(rng, 6);
        // A dense block too: every coefficient, the largest levels.
        stream.push_back(uint16_t(63 << 10 | 0x1FF));
        // A run of 0 each time fills indices 1 to 63 one after another, so the block ends without
        // a marker.
        for (int k = 1; k < 64; ++k) stream.push_back(uint16_t(rng() & 0x3FF));
        for (int b = 1; b < 6; ++b) stream.insert(stream.end(), {0x0123, 0xFE00});
        // Commands count whole words, so an odd halfword count would make the device see one more
        // halfword than plain_decode(). Padding here gives both the same input, which matters in
        // the monochrome depths, where a trailing marker decodes as another block.
        if (stream.size() & 1) stream.push_back(0xFE00);

        std::vector<uint32_t> w = pack(stream);
        std::vector<uint32_t> all = {decode_command(depth, uint32_t(w.size()), is_signed, bit15)};
        all.insert(all.end(), w.begin(), w.end());
        ASSERT_EQ(all.size(), mdec_dma_write_words(all.data(), uint32_t(all.size())));

        int16_t stored[64];
        // The reference transform takes the scale table in the device's stored form, transposed
        // and shifted right by 3, not as uploaded.
        for (int s = 0; s < 64; ++s) stored[s] = int16_t(int16_t(scale[8 * (s % 8) + s / 8]) >> 3);
        const std::vector<uint8_t> want =
            plain_decode(stream, luma, chroma, stored, depth, is_signed, bit15);
        const std::vector<uint8_t> got = read_all_output();
        // The sizes must be equal before std::mismatch runs, because it reads as many bytes from
        // got as want holds.
        ASSERT_EQ(want.size(), got.size()) << "round " << round;
        const size_t at =
            size_t(std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin());
        EXPECT_EQ(want.size(), at) << "round " << round << " depth " << depth << " signed "
                                   << is_signed << " bit15 " << bit15 << ": byte " << at;
    }
}

TEST_F(Mdec, BulkDmaInputStopsWhenOutputAppears) {
    std::vector<uint32_t> w = pack(zero_macroblock());
    std::vector<uint32_t> all = {decode_command(2, uint32_t(w.size()))};
    all.insert(all.end(), w.begin(), w.end());
    all.insert(all.end(), all.begin(), all.end());  // the same command twice
    const uint32_t one = uint32_t(all.size() / 2);
    const uint32_t decodes = mdec_get_decode_count();
    // The call returns a short count at the word that completes the first decode. The caller has
    // to resume from there, as it does below once the output is drained.
    EXPECT_EQ(one, mdec_dma_write_words(all.data(), uint32_t(all.size())));
    EXPECT_EQ(0, mdec_dma_write_ready());
    EXPECT_EQ(0u, mdec_dma_write_words(all.data() + one, one)) << "nothing while output waits";
    EXPECT_EQ(768u, read_all_output().size());
    EXPECT_EQ(1, mdec_dma_write_ready());
    EXPECT_EQ(one, mdec_dma_write_words(all.data() + one, one));
    EXPECT_EQ(decodes + 2, mdec_get_decode_count());
}

// The words channel 1 is told it can take follow every change of the
// output: decodes in every depth (one discarding unread output), reads from
// the port and by DMA, reads of an empty output, a reset, and loaded states
// ending in a partial word or holding nothing.
TEST_F(Mdec, OutputWordsLeftFollowEveryChangeOfTheOutput) {
    std::vector<uint32_t> block = pack({0x0000, 0xFE00});
    std::vector<uint32_t> mb = pack(zero_macroblock());
    // The factories copy their arguments into the closures they return, because a step runs long
    // after the factory call has ended.
    auto decode = [](uint32_t depth, const std::vector<uint32_t>& w) {
        return [depth, w] {
            mdec_write(kData, decode_command(depth, uint32_t(w.size())));
            send(w);
        };
    };
    auto port_reads = [](int n) {
        return [n] {
            for (int i = 0; i < n; ++i) (void)mdec_read(kData);
        };
    };
    // A loaded state holding `size` output bytes read up to `pos`.
    auto load = [](uint32_t size, uint32_t pos) {
        return [size, pos] {
            // Starting from a snapshot of the live device changes only the output fields and
            // leaves the tables and the rest as they are.
            std::vector<uint8_t> s = snapshot();
            s.resize(340 + size);
            put_le32(s, 328, size);
            put_le32(s, 48, pos);
            ASSERT_EQ(1, mdec_snapshot_read(s.data(), s.size()));
        };
    };
    uint32_t words[64];
    // The steps run in order on one device, and each expected count builds on the step before: 16
    // words, 3 read by port leave 13, 5 by DMA leave 8.
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t left;
    } steps[] = {
        {"after init", [] {}, 0},
        {"8-bit block", decode(1, block), 16},
        {"three port reads", port_reads(3), 13},
        {"five words by DMA", [&] { mdec_dma_read_words(words, 5); }, 8},
        {"the rest by DMA", [&] { mdec_dma_read_words(words, 64); }, 0},
        {"reads of nothing", port_reads(2), 0},
        {"4-bit block", decode(0, block), 8},
        {"24-bit macroblock over unread output", decode(2, mb), 192},
        {"one DMA word", [] { mdec_dma_read_word(); }, 191},
        {"reset", [] { mdec_write(kControl, 0x80000000u); }, 0},
        {"15-bit macroblock", decode(3, mb), 128},
        {"10 bytes loaded, 3 read", load(10, 3), 2},
        {"a whole word of them", port_reads(1), 1},
        {"the last 3 bytes", [] { mdec_dma_read_word(); }, 0},
        {"an empty state loaded", load(0, 0), 0},
        {"8 bytes loaded, none read", load(8, 0), 2},
        {"init", [] { mdec_init(); }, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        const MdecDebugState d = state();
        // The expected count is worked out from the size and position alone and rounded up to
        // words: 10 bytes with 3 read leave 7, which is 2 words. The comparison keeps the unsigned
        // subtraction from wrapping.
        const uint32_t pending = d.output_pos < d.output_size ? d.output_size - d.output_pos : 0;
        EXPECT_EQ(st.left, (pending + 3) / 4) << "the step did not leave the output expected";
        EXPECT_EQ(st.left, mdec_dma_read_words_left());
        EXPECT_EQ(st.left != 0, mdec_dma_read_ready() != 0);
    }
}

// Channels 0 and 1 as the DMA controller runs them: credit accrues only
// while the MDEC is ready, 1 cycle per input word, 14 per output word.
TEST_F(Mdec, DmaChannelsInterleaveOverGuestTime) {
    std::mt19937 rng(3);
    std::vector<uint32_t> ram;
    std::vector<size_t> out_words;
    for (int cmd = 0; cmd < 3; ++cmd) {
        std::vector<uint32_t> w = pack(random_stream(rng, 2 + cmd));
        ram.push_back(decode_command(cmd == 1 ? 3 : 2, uint32_t(w.size())));
        ram.insert(ram.end(), w.begin(), w.end());
        // A macroblock is 768 bytes or 192 words in 24 bits and 512 bytes or 128 words in 15 bits,
        // so the three commands give 384, 384 and 768 words.
        out_words.push_back((2 + cmd) * (cmd == 1 ? 128 : 192));
    }
    const size_t total_out = out_words[0] + out_words[1] + out_words[2];
    std::vector<uint32_t> got;
    size_t in_pos = 0;
    uint32_t credit_in = 0, credit_out = 0;
    uint64_t cycles = 0;
    // The cycle limit turns a handshake that stalls into a failed size check instead of an endless
    // loop.
    while ((in_pos < ram.size() || got.size() < total_out) && cycles < 1000000) {
        ++cycles;
        // Input is served before output within a cycle. That is why the cycle of a command's last
        // word can already earn output credit, saving one cycle for each of the three commands;
        // the opposite order would change the total expected below.
        if (in_pos < ram.size() && mdec_dma_write_ready()) {
            credit_in += 1;
            uint32_t moved = mdec_dma_write_words(
                ram.data() + in_pos, std::min<uint32_t>(credit_in, uint32_t(ram.size() - in_pos)));
            credit_in -= moved;
            in_pos += moved;
        }
        if (mdec_dma_read_ready()) {
            credit_out += 1;
            // One credit a cycle means a word leaves every 14 cycles. The credit is back at 0 when
            // the output runs dry, so nothing carries over to the next command.
            while (credit_out >= 14 && mdec_dma_read_ready()) {
                got.push_back(mdec_dma_read_word());
                credit_out -= 14;
            }
        }
    }
    ASSERT_EQ(total_out, got.size());
    // Input waits while output is pending, so the channels take turns; only
    // the cycle that delivers a command's last word also starts draining.
    EXPECT_EQ(ram.size() + 14 * total_out - 3, cycles);
    EXPECT_EQ(0u, state().dma_read_underflows);
    mdec_debug_dma_in_end(0x1000, uint32_t(ram.size()));
    EXPECT_EQ(ram.size(), state().dma_in_words);
}

}  // namespace

TEST_F(Mdec, FourBitOutputRoundsEachSampleAndSaturatesAtTheTop) {
    // With this luma table and scale a DC-only block's samples are all
    // alike, about half its DC: every sample value has a DC giving it.
    mdec_write(kData, 0x40000000);
    send(std::vector<uint32_t>(16, 0x04040404));
    mdec_write(kData, 0x60000000);
    // The first four words set the first eight scale entries, which transposition puts in the
    // first column of the stored table. All the others are 0.
    for (int i = 0; i < 32; ++i) mdec_write(kData, i < 4 ? 0x5A825A82u : 0u);
    // The mask keeps the DC as ten-bit two's complement, -1 becoming 0x3FF, and leaves the scale
    // field at 0.
    auto block = [](int dc) { return pack({uint16_t(uint32_t(dc) & 0x3FF), 0xFE00}); };
    auto decode_first = [&](uint32_t depth, bool is_signed, int dc) {
        mdec_write(kData, decode_command(depth, 1, is_signed));
        send(block(dc));
        std::vector<uint8_t> out = read_all_output();
        // An empty output gives -1, which no byte value can match in the search below.
        return out.empty() ? -1 : int(out[0]);
    };
    // sample (8-bit signed), then the 4-bit output: signed and unsigned.
    const struct {
        int sample;
        uint8_t nibble_signed, nibble_unsigned;
    } cases[] = {
        {-128, 0x8, 0x0}, {-9, 0xF, 0x7}, {-8, 0x0, 0x8},  {-1, 0x0, 0x8},  {0, 0x0, 0x8},
        {7, 0x0, 0x8},    {8, 0x1, 0x9},  {119, 0x7, 0xF}, {120, 0x7, 0xF}, {127, 0x7, 0xF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << c.sample);
        // -513 lies outside the DC range of -512 to 511, so it can stand for "not found" and also
        // ends the search at the first match.
        int dc = -513;
        for (int d = -512; d < 512 && dc == -513; ++d)
            if (decode_first(1, true, d) == (c.sample & 0xFF)) dc = d;
        ASSERT_NE(-513, dc) << "no DC gives this sample";
        // The same DC is decoded again in four bits, so the rounding is checked against a sample
        // value that the eight-bit output has confirmed.
        const int s4 = decode_first(0, true, dc), u4 = decode_first(0, false, dc);
        EXPECT_EQ(c.nibble_signed, s4 & 0x0F);
        EXPECT_EQ(c.nibble_signed, s4 >> 4) << "second sample of the byte";
        EXPECT_EQ(c.nibble_unsigned, u4 & 0x0F);
        EXPECT_EQ(c.nibble_unsigned, u4 >> 4);
    }
}
