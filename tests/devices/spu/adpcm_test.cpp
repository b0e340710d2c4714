// ADPCM decoding, loop flags, end flags and pitch stepping of the voices.
#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

struct DecodeCase {
    const char* name;
    uint8_t header;  // shift in bits 0-3, filter in bits 4-7
    // Signed values from -8 to 7, in playing order; the test masks them to four bits, so -8 is
    // stored as 0x8.
    std::vector<int> nibbles;
    std::vector<int16_t> expected;  // the first samples of the block
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class AdpcmDecode : public SpuTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(AdpcmDecode, FirstBlockDecodesToHandComputedSamples) {
    const DecodeCase& c = GetParam();
    uint8_t* ram = spu_get_ram_ptr();
    ram[0x1000] = c.header;
    // Sample data starts at byte 2 of the block, two nibbles to a byte with the earlier one in the
    // low half: {7, -8} becomes 0x87. The OR needs these bytes to be zero beforehand.
    for (size_t j = 0; j < c.nibbles.size(); j++)
        ram[0x1002 + j / 2] |= (uint8_t)((c.nibbles[j] & 0xF) << ((j & 1) * 4));
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    key_on(1);
    // One frame is enough, since the voice decodes the whole block when it fetches it. The section
    // must be taken after this call to hold the decoded samples.
    render(1);
    Section s;
    for (size_t j = 0; j < c.expected.size(); j++)
        EXPECT_EQ(s.decoded(0, (int)j), c.expected[j]) << c.name << " sample " << j;
}

// Prediction adds (s1 * K0 + s2 * K1 + 32) >> 6 with the previous two
// decoded samples; e.g. filter 2: s1 = (4096 * 115 + 32) >> 6 = 7360,
// s2 = (7360 * 115 - 4096 * 52 + 32) >> 6 = 9897.
INSTANTIATE_TEST_SUITE_P(
    Spu, AdpcmDecode,
    ::testing::Values(DecodeCase{"shift0", 0x00, {7, -8, 1, -1}, {28672, -32768, 4096, -4096}},
                      DecodeCase{"shift4", 0x04, {7, -8}, {1792, -2048}},
                      DecodeCase{"shift12", 0x0C, {7, -8, -1}, {7, -8, -1}},
                      DecodeCase{"shift13_as_12", 0x0D, {7, -8}, {7, -8}},
                      DecodeCase{"shift15_as_12", 0x0F, {7, -1}, {7, -1}},
                      DecodeCase{"filter1", 0x10, {1, 0, 0}, {4096, 3840, 3600}},
                      DecodeCase{"filter2", 0x20, {1, 0, 0}, {4096, 7360, 9897}},
                      DecodeCase{"filter3", 0x30, {1, 0, 0}, {4096, 6272, 6084}},
                      DecodeCase{"filter4", 0x40, {1, 0, 0}, {4096, 7808, 11044}},
                      DecodeCase{"filter5_no_prediction", 0x50, {1, 0, 0}, {4096, 0, 0}},
                      DecodeCase{"filter15_no_prediction", 0xF0, {1, 0, 0}, {4096, 0, 0}},
                      DecodeCase{
                          "negative_rounds_down", 0x10, {-8, 0, 0}, {-32768, -30720, -28800}},
                      DecodeCase{"clamped_high", 0x40, {7, 7, 7}, {28672, 32767, 32767}},
                      DecodeCase{"clamped_low", 0x40, {-8, -8}, {-32768, -32768}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST_F(SpuTest, PredictionCarriesAcrossBlocksAndKeyOnResetsIt) {
    // Block 0 ends in 4096; block 1 (filter 1, all zero nibbles) continues
    // from it. Keyed on at block 1 directly, it starts from silence.
    put_block(0x1000, 0x00, 0x00,
              {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // With zero nibbles the output is the prediction alone: (4096 * 60 + 32) >> 6 = 3840, then
    // (3840 * 60 + 32) >> 6 = 3600.
    put_block(0x1010, 0x10, 0x00);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    key_on(1);
    // A block holds 28 samples, played here at one a frame, so frame 29 is the first that needs
    // block 1.
    render(29);
    {
        Section s;
        EXPECT_EQ(s.decoded(0, 0), 3840);
        EXPECT_EQ(s.decoded(0, 1), 3600);
    }
    setup_voice(0, 0x1010);
    key_on(1);
    render(1);
    Section s;
    EXPECT_EQ(s.decoded(0, 0), 0);
    EXPECT_EQ(s.decoded(0, 27), 0);
}

TEST_F(SpuTest, OneShotEndSetsEndFlagOnFetchAndSilencesAfterItsSamples) {
    put_block_all(0x1000, 0x00, 0x00, 3);
    put_block_all(0x1010, 0x00, 0x01, 3);
    put_block_all(0x1020, 0x00, 0x00, 3);
    reg_write(0x1AA, kCtrlOn);
    // The main volume has to be up, or the output would be zero throughout and the silence checked
    // at the end would prove nothing.
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0x3FFF);
    setup_voice(0, 0x1000);
    // Address registers count in units of 8 bytes, so 0x1020 is written as 0x204.
    voice_reg(0, 0xE, 0x1020 >> 3);
    key_on(1);
    // These frames use up block 0 exactly without fetching block 1, so the end flag must still be
    // clear.
    render(28);
    EXPECT_EQ(reg_read(0x19C), 0);
    render(1);  // fetches the block with the end flag
    EXPECT_EQ(reg_read(0x19C), 1);
    // The flag is raised at the fetch, yet the other 27 samples of that block still play. Output
    // is interleaved stereo, so index 26 * 2 is the left side of the last frame.
    auto last_samples = render(27);
    EXPECT_NE(last_samples[26 * 2], 0);
    EXPECT_EQ(Section().active(0), 1u);
    auto end = render(1);  // jumps to the repeat address, released at level 0
    EXPECT_EQ(end[0], 0);
    EXPECT_EQ(end[1], 0);
    Section s;
    EXPECT_EQ(s.active(0), 0u);
    EXPECT_EQ(s.env_level(0), 0);
    EXPECT_EQ(s.cur_addr(0), 0x1030u);  // the repeat block was decoded
    EXPECT_EQ(reg_read(0x19C), 1);
}

TEST_F(SpuTest, LoopStartAndRepeatKeepTheVoicePlaying) {
    put_block_all(0x2000, 0x00, 0x04, 2);  // loop start
    put_block_all(0x2010, 0x00, 0x00, 2);
    put_block_all(0x2020, 0x00, 0x03, 2);  // end + repeat
    reg_write(0x1AA, kCtrlOn);
    setup_voice(5, 0x2000);
    // A decoy value: the loop-start block must replace it with its own address when it is fetched,
    // which the register read below confirms.
    voice_reg(5, 0xE, 0x7000 >> 3);
    key_on(1u << 5);
    render(1);
    EXPECT_EQ(reg_read(5 * 16 + 0xE), 0x2000 >> 3);
    EXPECT_EQ(Section().repeat_addr(5), 0x2000u);
    // Frames 1, 29 and 57 each fetch a block. The current address already points past the fetched
    // one, hence 0x2030 for the block at 0x2020.
    render(56);  // block 2 fetched on frame 57
    EXPECT_EQ(reg_read(0x19C), 1 << 5);
    EXPECT_EQ(Section().cur_addr(5), 0x2030u);
    render(28);  // frame 85 jumps back to block 0
    Section s;
    EXPECT_EQ(s.active(5), 1u);
    EXPECT_EQ(s.cur_addr(5), 0x2010u);
    EXPECT_EQ(s.position(5), 1);
    // Key on clears the voice's end flag.
    key_on(1u << 5);
    EXPECT_EQ(reg_read(0x19C), 0);
}

TEST_F(SpuTest, EndFlagsOfUpperVoicesReadFromTheHighRegister) {
    put_block_all(0x1000, 0x00, 0x03, 0);
    reg_write(0x1AA, kCtrlOn);
    for (int v : {2, 17, 23}) setup_voice(v, 0x1000);
    key_on(1u << 2 | 1u << 17 | 1u << 23);
    render(1);
    // Voices 0 to 15 show in the low register and the rest in the high one, counted from bit 0
    // again: voice 17 is bit 1 and voice 23 is bit 7.
    EXPECT_EQ(reg_read(0x19C), 1 << 2);
    EXPECT_EQ(reg_read(0x19E), (1 << 1) | (1 << 7));
}

TEST_F(SpuTest, PitchStepsThePositionAndIgnoresBits14And15) {
    struct {
        // 0x1000 advances one sample a frame. With bits 14 and 15 dropped, 0x4000 acts as 0 and
        // 0x5000 as 0x1000.
        uint16_t pitch;
        // The largest value, 20, stays below the 28 samples of a block, so no case fetches a
        // second block and the current address stays at 0x1010.
        int position_after_10;
    } cases[] = {{0x1000, 10}, {0x0800, 5}, {0x2000, 20}, {0x4000, 0}, {0x5000, 10}, {0x0000, 0}};
    put_block_all(0x1000, 0x00, 0x00, 1);
    for (auto c : cases) {
        // Each case starts from a reset SPU, so that the position reached at the previous pitch
        // does not carry over.
        spu_init();
        put_block_all(0x1000, 0x00, 0x00, 1);
        reg_write(0x1AA, kCtrlOn);
        setup_voice(0, 0x1000, c.pitch);
        key_on(1);
        render(10);
        Section s;
        EXPECT_EQ(s.position(0), c.position_after_10) << std::hex << c.pitch;
        EXPECT_EQ(s.cur_addr(0), 0x1010u) << std::hex << c.pitch;
    }
}

TEST_F(SpuTest, BlockThatWouldCrossTheEndOfSoundRamIsFetchedFromZero) {
    // Registers keep addresses in 16-byte blocks; a restored state need not.
    put_block_all(0, 0x00, 0x00, 5);
    // The nibbles differ from those at address 0, so the decoded value tells which block was read.
    put_block_all(0x1000, 0x00, 0x00, 1);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    key_on(1);
    render(1);
    Section s;
    // 0x7FFF8 + 16 = 0x80008 runs past the 0x80000 bytes of sound RAM.
    s.put_u32(Section::voice(0) + 4, 0x7FFF8);  // current address
    s.put_u32(Section::voice(0) + 74, 28);      // a block is due
    // Loads the edited state back. The test stops here if it is refused, because the next frame
    // would then run from the unedited state.
    ASSERT_EQ(spu_snapshot_read(s.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
    render(1);
    Section after;
    EXPECT_EQ(after.decoded(0, 0), 5 << 12);
    EXPECT_EQ(after.cur_addr(0), 0x10u);
}

}  // namespace
}  // namespace spu_test
