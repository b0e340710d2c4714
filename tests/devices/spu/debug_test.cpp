// The SPU's diagnostics: the event ring (what is recorded, in what order,
// and what it keeps once it wraps) and the voice, global and sound-RAM
// views.
#include "devices/spu/spu_test_util.h"
#include "diagnostics/debug_globals.h"

namespace spu_test {
namespace {

// Asks for up to n of the latest events and shrinks the vector to the number delivered, so callers
// can compare its size with what the ring holds.
std::vector<SpuEvent> events(uint32_t n) {
    std::vector<SpuEvent> out(n);
    out.resize(spu_event_get(out.data(), n));
    return out;
}

TEST_F(SpuTest, EventsRecordKeysBlockEndsLoopsAndInterruptsOldestFirst) {
    // Each event is stamped with this counter, which stays at 7 for the whole test.
    s_frame_count = 7;
    put_block(0x2000, 0x00, 0x04);  // loop start
    put_block(0x2010, 0x00, 0x03);  // end with repeat: back to 0x2000
    put_block(0x3000, 0x00, 0x01);  // end without repeat
    setup_voice(2, 0x2000);
    // At half pitch the 28 samples last 56 frames, as long as the two blocks of voice 2 at one
    // sample a frame. Both voices therefore finish together, and their events must appear in voice
    // order.
    setup_voice(5, 0x3000, 0x0800);
    // Differs from the start address, so the block-end event shows that it reports where the voice
    // goes next, not where it was.
    voice_reg(5, 0xE, 0x3100 >> 3);
    reg_write(0x1AA, kCtrlOn);
    key_on((1u << 2) | (1u << 5));
    render(57);  // voice 2 jumps at frame 56; voice 5 ends at frame 56 too
    key_off(1u << 2);
    reg_write(0x1A4, 0x100);
    reg_write(0x1AA, kCtrlOn | 0x40);
    reg_write(0x1A6, 0x100);  // the transfer address meets the IRQ address

    struct Want {
        uint8_t kind, voice;
        // The meaning depends on the kind: the start for a key on, the target for a loop jump or
        // block end, the current address for a key off, and the matched address for an interrupt,
        // 0x100 * 8 = 0x800.
        int32_t address;
    } want[] = {
        {SPU_EVENT_KEY_ON, 2, 0x2000},    {SPU_EVENT_KEY_ON, 5, 0x3000},
        {SPU_EVENT_LOOP_JUMP, 2, 0x2000}, {SPU_EVENT_BLOCK_END, 5, 0x3100},
        {SPU_EVENT_KEY_OFF, 2, 0x2010},   {SPU_EVENT_IRQ, 0xFF, 0x800},
    };
    // Stops the test on a wrong count, since the loop below indexes want, which has six entries,
    // by the events received.
    ASSERT_EQ(spu_event_total(), 6u);
    const std::vector<SpuEvent> got = events(100);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].seq, i);
        EXPECT_EQ(got[i].frame, 7);
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].voice, want[i].voice) << i;
        EXPECT_EQ(got[i].address, want[i].address) << i;
    }
    EXPECT_EQ(got[1].pitch, 0x0800);
    EXPECT_EQ(got[1].adsr_lo, 0x00FF);
    EXPECT_EQ(got[1].adsr_hi, 0x1FC0);
    EXPECT_EQ(got[1].volume_left, 0x3FFF);
    EXPECT_EQ(got[5].pitch, 0) << "an interrupt carries no voice fields";

    // A request for fewer events than the ring holds drops the older ones, and the rest still come
    // oldest first.
    const std::vector<SpuEvent> last = events(2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].kind, SPU_EVENT_KEY_OFF);
    EXPECT_EQ(last[1].kind, SPU_EVENT_IRQ);
    EXPECT_EQ(spu_event_get(nullptr, 4), 0u);
    EXPECT_EQ(events(0).size(), 0u);

    spu_init();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(events(4).size(), 0u);
}

TEST_F(SpuTest, EventRingKeepsTheLatestMillionOnceItWraps) {
    const uint32_t extra = 5;
    // The index serves as the address, so each surviving event can be matched to its sequence
    // number. Events 0 to 4 are overwritten, which leaves number 5 at the front.
    for (uint32_t i = 0; i < SPU_EVENT_RING_SIZE + extra; i++)
        spu_event_record(SPU_EVENT_KEY_ON, 30, i);  // voice 30: no registers
    EXPECT_EQ(spu_event_total(), SPU_EVENT_RING_SIZE + extra);
    const std::vector<SpuEvent> got = events(SPU_EVENT_RING_SIZE + 100);
    ASSERT_EQ(got.size(), SPU_EVENT_RING_SIZE);
    EXPECT_EQ(got.front().seq, extra);
    EXPECT_EQ(got.front().address, (int32_t)extra);
    EXPECT_EQ(got.back().address, (int32_t)(SPU_EVENT_RING_SIZE + extra - 1));
    EXPECT_EQ(got.back().pitch, 0);
    EXPECT_EQ(got.back().voice, 30);
}

TEST_F(SpuTest, VoiceAndGlobalViewsShowRegistersAndInnerState) {
    put_block(0x2000, 0x00, 0x04, {3, 3, 3});
    setup_voice(4, 0x2000, 0x1800);
    voice_reg(4, 0x2, 0x8010);  // right volume sweeps
    // Replaced by 0x2000 >> 3 = 0x400 when the loop-start block is fetched.
    voice_reg(4, 0xE, 0x0500);
    reg_write(0x180, 0x2000);
    reg_write(0x182, 0xC000);
    reg_write(0x190, 0x0010);
    reg_write(0x196, 0x0002);
    reg_write(0x198, 0x0003);
    reg_write(0x1A2, 0xF000);
    reg_write(0x1A4, 0x0123);
    reg_write(0x1AA, kCtrlOn | 0x0080);
    reg_write(0x188, 1u << 4);  // the latch keeps the last mask written
    // Three frames at pitch 0x1800 add up to 0x4800: position 4 with 0x800 left in the counter.
    // The capture position moves 2 bytes a frame, to 6.
    render(3);

    SpuVoiceState v;
    ASSERT_EQ(spu_get_voice_state(4, &v), &v);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.volume_left, 0x3FFF);
    // This field keeps the raw sweep setting, while the register at 0x42 reads back the level the
    // sweep has reached.
    EXPECT_EQ(v.volume_right, 0x8010);
    EXPECT_EQ(v.pitch, 0x1800);
    EXPECT_EQ(v.start_address, 0x2000 >> 3);
    EXPECT_EQ(v.repeat_address, 0x2000 >> 3) << "the loop-start block set the register";
    EXPECT_EQ(v.current_address, 0x2010u);
    EXPECT_EQ(v.repeat_address_bytes, 0x2000u);
    EXPECT_EQ(v.block_flags, 0x04);
    EXPECT_EQ(v.position, 4);  // 1.5 samples a frame
    EXPECT_EQ(v.pitch_counter, 0x800);
    EXPECT_EQ(v.envelope_level, Section().env_level(4));
    EXPECT_EQ(v.phase, Section().phase(4));
    EXPECT_EQ(v.current_volume_left, 0x7FFE);
    EXPECT_EQ(v.current_volume_right, (int16_t)reg_read(0x42));
    SpuVoiceState none;
    // Voice 24 is past the last voice. Filling the struct first shows that the call itself clears
    // these fields.
    memset(&none, 0xAA, sizeof none);
    ASSERT_EQ(spu_get_voice_state(24, &none), &none);
    EXPECT_EQ(none.active | none.pitch | none.current_address, 0u);
    EXPECT_EQ(spu_get_voice_state(0, nullptr), nullptr);

    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.control, kCtrlOn | 0x0080);
    EXPECT_EQ(g.main_volume_left, 0x2000);
    EXPECT_EQ(g.main_volume_right, 0xC000);
    EXPECT_EQ(g.kon_latch, 1u << 4);
    EXPECT_EQ(g.pitch_modulation, 0x10u);
    // The register at 0x196 holds the upper voices, so its 0x0002 lands in bit 17 of the combined
    // mask.
    EXPECT_EQ(g.noise_enable, 0x20000u);
    EXPECT_EQ(g.reverb_enable, 0x3u);
    EXPECT_EQ(g.active_voices, 1u << 4);
    EXPECT_EQ(g.reverb_master_enable, 1);
    EXPECT_EQ(g.irq_address, 0x123u * 8);
    EXPECT_EQ(g.reverb_start, 0xF000u * 8);
    EXPECT_EQ(g.reverb_current, Section().rev_cur());
    EXPECT_EQ(g.capture_pos, 6u);
    EXPECT_EQ(g.sweep_left_voices, 0u);
    EXPECT_EQ(g.sweep_right_voices, 1u << 4);
    // Bit 1 is the right side: 0xC000 has the sweep bit 15 set, and 0x2000 on the left does not.
    EXPECT_EQ(g.sweep_main, 2u);
}

TEST_F(SpuTest, RamPeekNeverReadsPastTheEnd) {
    uint8_t* ram = spu_get_ram_ptr();
    // Every byte holds the low eight bits of its own address, so the expected data follows from
    // the offset alone.
    for (uint32_t a = 0x7FFE0; a < SPU_RAM_BYTES; a++) ram[a] = (uint8_t)a;
    struct {
        // Copies are cut at 0x80000: 64 bytes from 0x7FFF0 give 16. For offset 0xFFFFFFFF, adding
        // the length in 32 bits would wrap to 3, yet nothing may be copied.
        uint32_t offset, length, copied;
    } cases[] = {{0x7FFE0, 16, 16}, {0x7FFF0, 64, 16},  {0x7FFFF, 4, 1},
                 {0x80000, 4, 0},   {0xFFFFFFFF, 4, 0}, {0x7FFE0, 0, 0}};
    for (auto c : cases) {
        uint8_t out[64] = {};
        EXPECT_EQ(spu_ram_peek(c.offset, out, c.length), c.copied) << std::hex << c.offset;
        for (uint32_t i = 0; i < c.copied; i++) EXPECT_EQ(out[i], (uint8_t)(c.offset + i));
    }
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
}

}  // namespace
}  // namespace spu_test
