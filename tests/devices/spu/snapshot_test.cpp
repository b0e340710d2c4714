// The SPU's save-state sections: a restored SPU continues sample for
// sample, sizes other than 3,120 (and, for the sound RAM, 524,288) are
// refused, values that would index sound RAM or a voice's block out of
// range are refused whole, and the part digests are zlib's CRC-32.
#include "devices/spu/spu_check.h"
#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

// Three voices (one noise, one into the reverb), a main volume sweep, the
// reverb running and the noise generator clocking.
void busy_spu() {
    uint8_t* ram = spu_get_ram_ptr();
    // The multiplier is odd, so the bytes run through all 256 values instead of repeating a short
    // pattern.
    for (uint32_t a = 0x1000; a < 0x1400; a++) ram[a] = (uint8_t)(a * 37 + 11);
    for (uint32_t b = 0x1000; b < 0x1400; b += 16) {
        // The headers have to be written after the fill, which would otherwise leave arbitrary
        // flag bytes that could end a voice early. Flag 0x04 on the first block marks the loop
        // start and 0x03 on the last jumps back to it, so the 64 blocks, 1792 samples, play on
        // without end.
        ram[b] = (uint8_t)(0x20 | (b >> 4 & 7));  // filter 2, shifts 0-7
        ram[b + 1] = b == 0x1000 ? 0x04 : (b == 0x13F0 ? 0x03 : 0x00);
    }
    // The work area starts at 0xC000 * 8 = 0x60000, well above the samples, so reverb writes do
    // not alter them.
    reg_write(0x1A2, 0xC000);
    reg_write(0x1C4, 0x6000);
    reg_write(0x1D4, 0x200);
    reg_write(0x1E0, 0x100);
    reg_write(0x1D8, 0x180);
    reg_write(0x1C6, 0x5000);
    reg_write(0x1FC, 0x7000);
    reg_write(0x184, 0x5000);
    reg_write(0x1AA, kCtrlOn | 0x0080 | 0x2900);
    reg_write(0x180, 0x3FFF);
    reg_write(0x182, 0xC010);  // exponential sweep up
    // The pitches come out as 0x0C00, 0x0F00 and 0x1500, which keeps the voices at different
    // places in their blocks.
    for (int v : {0, 3, 9}) setup_voice(v, 0x1000, (uint16_t)(0x0C00 + v * 0x100));
    voice_reg(3, 0x8, 0x8F0A);
    voice_reg(9, 0x0, 0x8040);
    reg_write(0x194, 1u << 9);
    reg_write(0x198, 1u << 3);
    key_on((1u << 0) | (1u << 3) | (1u << 9));
}

TEST_F(SpuTest, RestoredSectionsContinueSampleForSample) {
    busy_spu();
    render(3000);
    std::vector<uint8_t> section(SPU_SNAPSHOT_BYTES);
    ASSERT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES);
    ASSERT_EQ(spu_snapshot_write(section.data()), 1);
    std::vector<uint8_t> ram(spu_ram_snapshot_bytes());
    ASSERT_EQ(ram.size(), SPU_RAM_BYTES);
    ASSERT_EQ(spu_ram_snapshot_write(ram.data()), 1);
    // Rendered only after both sections are written, so it starts from the very moment they hold.
    auto expected = render(5000);

    // The reset makes sure that whatever continues below was restored and not simply left in
    // place.
    spu_init();
    ASSERT_EQ(spu_snapshot_validate(section.data(), SPU_SNAPSHOT_BYTES), 1);
    ASSERT_EQ(spu_snapshot_read(section.data(), SPU_SNAPSHOT_BYTES), 1);
    ASSERT_EQ(spu_ram_snapshot_read(ram.data(), SPU_RAM_BYTES), 1);
    // Compared before the next render, which would move the state on.
    EXPECT_EQ(Section().bytes, section);
    auto again = render(5000);
    EXPECT_EQ(again, expected);
    SpuDebugInfo info;
    spu_debug_info(&info);
    // Keeps the test from passing on two equal stretches of silence.
    EXPECT_NE(info.nonsilent_frames, 0u);
}

TEST_F(SpuTest, SectionOfAnotherSizeOrNoDataIsRefused) {
    busy_spu();
    // One byte more than a section, so that the call with the larger size still points at memory
    // the test owns.
    std::vector<uint8_t> section(SPU_SNAPSHOT_BYTES + 1);
    ASSERT_EQ(spu_snapshot_write(section.data()), 1);
    EXPECT_EQ(spu_snapshot_read(section.data(), SPU_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(spu_snapshot_read(section.data(), SPU_SNAPSHOT_BYTES + 1), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, SPU_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(spu_snapshot_write(nullptr), 0);
    for (uint32_t size : {SPU_SNAPSHOT_BYTES - 1, SPU_SNAPSHOT_BYTES + 1, 0u})
        EXPECT_EQ(spu_snapshot_validate(section.data(), size), 0) << size;
    EXPECT_EQ(spu_snapshot_validate(nullptr, SPU_SNAPSHOT_BYTES), 0);
}

TEST_F(SpuTest, SoundRamSectionMustBeExactlyTheSoundRam) {
    std::vector<uint8_t> image(SPU_RAM_BYTES + 1);
    for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 1);
    for (uint32_t size : {SPU_RAM_BYTES - 1, SPU_RAM_BYTES + 1, 0u}) {
        EXPECT_EQ(spu_ram_snapshot_read(image.data(), size), 0) << size;
        // The image holds 0x6D at this address (0x1234 * 7 + 1, low byte), so a 0 here shows that
        // it was not copied.
        EXPECT_EQ(spu_get_ram()[0x1234], 0) << "a refused section leaves the RAM alone";
    }
    EXPECT_EQ(spu_ram_snapshot_read(nullptr, SPU_RAM_BYTES), 0);
    EXPECT_EQ(spu_ram_snapshot_write(nullptr), 0);
    ASSERT_EQ(spu_ram_snapshot_read(image.data(), SPU_RAM_BYTES), 1);
    EXPECT_EQ(memcmp(spu_get_ram(), image.data(), SPU_RAM_BYTES), 0);
}

TEST_F(SpuTest, OutOfRangeFieldsAreRefusedAndLeaveTheSpuAsItWas) {
    // Fields are tried in pairs, a value at the upper limit and one past it. Position 28 passes
    // because it stands for a block that is used up, and 0x7FFFE is the last halfword of the sound
    // RAM.
    struct {
        const char* field;
        size_t offset;
        uint32_t value;
        int width;
        bool accepted;
    } cases[] = {
        {"position 28", Section::voice(3) + 74, 28, 4, true},
        {"position 29", Section::voice(3) + 74, 29, 4, false},
        {"position -1", Section::voice(3) + 74, 0xFFFFFFFF, 4, false},
        {"phase 3", Section::voice(3) + 93, 3, 1, true},
        {"phase 4", Section::voice(3) + 93, 4, 1, false},
        {"transfer address 0x7FFFF", 3056, 0x7FFFF, 4, true},
        {"transfer address 0x80000", 3056, 0x80000, 4, false},
        {"capture position 0x3FE", 3104, 0x3FE, 4, true},
        {"capture position 0x400", 3104, 0x400, 4, false},
        {"reverb address 0x7FFFE", 3083, 0x7FFFE, 4, true},
        {"reverb address 0x80000", 3083, 0x80000, 4, false},
    };
    busy_spu();
    render(100);
    const Section original;
    for (auto c : cases) {
        Section edited = original;
        // Stored low byte first: 0x7FFFE becomes FE FF 07 00 at offsets 3083 to 3086.
        for (int i = 0; i < c.width; i++)
            edited.bytes[c.offset + i] = (uint8_t)(c.value >> (8 * i));
        // Needed in each round, since the previous one may have restored an edited section and has
        // rendered on from it.
        ASSERT_EQ(spu_snapshot_read(original.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
        EXPECT_EQ(spu_snapshot_validate(edited.bytes.data(), SPU_SNAPSHOT_BYTES),
                  c.accepted ? 1 : 0)
            << c.field;
        EXPECT_EQ(Section().bytes, original.bytes) << c.field << ": validating restores nothing";
        EXPECT_EQ(spu_snapshot_read(edited.bytes.data(), SPU_SNAPSHOT_BYTES), c.accepted ? 1 : 0)
            << c.field;
        // An accepted section reads back byte for byte, and a refused one must not have been
        // applied even in part.
        EXPECT_EQ(Section().bytes, c.accepted ? edited.bytes : original.bytes) << c.field;
        render(64);  // whatever was accepted plays without harm
    }
}

TEST_F(SpuTest, PartDigestsAreZlibCrcsAndFollowOneVoiceEnvelope) {
    busy_spu();
    render(100);
    uint32_t first[3], again[3], changed[3];
    spu_snapshot_part_digests(first);
    spu_snapshot_part_digests(again);
    // Copied into vectors because comparing the arrays themselves would compare their addresses.
    EXPECT_EQ(std::vector<uint32_t>(first, first + 3), std::vector<uint32_t>(again, again + 3));
    spu_snapshot_part_digests(nullptr);

    const Scratch scratch;
    // Taken with no render since the digests, so the bytes handed to the script are the ones the
    // digests cover.
    Section section;
    CheckResult r =
        run_check(scratch, {"crc", scratch.put("s9", section.bytes.data(), SPU_SNAPSHOT_BYTES),
                            scratch.put("d", first, sizeof first)});
    EXPECT_EQ(r.status, 0) << r.output;

    const size_t level = Section::voice(9) + 87;  // voice 9's envelope level
    // Flipping a single bit is certain to change a CRC-32, so the voices' digest cannot stay equal
    // by chance.
    section.bytes[level] ^= 0x10;
    // The digests are computed from the live SPU, so the edit has to be restored before it can
    // show in them.
    ASSERT_EQ(spu_snapshot_read(section.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
    spu_snapshot_part_digests(changed);
    EXPECT_EQ(changed[0], first[0]) << "registers";
    EXPECT_NE(changed[1], first[1]) << "voices";
    EXPECT_EQ(changed[2], first[2]) << "globals";
    r = run_check(scratch, {"crc", scratch.put("s9", section.bytes.data(), SPU_SNAPSHOT_BYTES),
                            scratch.put("d", changed, sizeof changed)});
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace spu_test
