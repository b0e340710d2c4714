// The switches as a player turns them off or tunes them, set before any
// module reads them: "PSX_MMIO_WAIT" off, "PSX_POLL_PROOF" 40 and
// "PSX_SPU_SAMPLE_EVENTS" off.
#include <cstdlib>

#include "../clock_fixture.h"

namespace {

const bool s_env = [] {
    setenv("PSX_MMIO_WAIT", "0", 1);
    setenv("PSX_POLL_PROOF", "40", 1);
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    return true;
}();

class SwitchesOff : public ClockTest {
protected:
    void after_non_load() {
        std::memset(cpu.load_credit, 0, sizeof cpu.load_credit);
        cpu.credit_slot = 0;
        cpu.pending_load_reg = PSX_NO_REG;
        psx_cyc_step(&cpu, 0);
    }
};

TEST_F(SwitchesOff, EveryIoRegisterWaitsLikeAnyOtherIoAddress) {
    ASSERT_TRUE(s_env);
    const uint32_t io[] = {0x1F801C00, 0x1F801800, 0x1F801814, 0x1F801070, 0x1F801100};
    for (uint32_t a : io) {
        SCOPED_TRACE(a);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, a, 2, 0); }), 1u + 2u + 2u);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_half_slow(&cpu, a, 2, 0); }), 1u + 2u + 2u);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, a, 2, 0); }), 1u + 2u + 2u);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, a); }), 1u + 2u);
    }
}

TEST_F(SwitchesOff, PollProofAddsToRamLoadsOnTheSlowPathOnly) {
    const struct {
        const char* what;
        uint32_t address;
        uint64_t extra;
    } cases[] = {
        {"RAM", 0x80001000, 40},
        {"BIOS ROM", 0xBFC00000, 0},
        {"scratchpad", 0x1F800000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        after_non_load();
        const uint64_t plain = c.address == 0x80001000 ? 8 : c.address == 0xBFC00000 ? 5 : 1;
        EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, c.address, 2, 0); }), plain + c.extra);
    }
    after_non_load();
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x80001000); }), 4u + 2u + 40u);
    after_non_load();
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, 0x80001000, 2, 0); }), 8u)
        << "the fast RAM load of generated code does not add it";
}

TEST_F(SwitchesOff, NoSampleEventsWhenSwitchedOff) {
    psx_set_midframe_audio_pump([] { FAIL() << "the pump must not run"; });
    fake_clock_seams::state().spu_ctrl = 0x40;
    const uint64_t rejects = g_spu_sample_mode_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_spu_sample_mode_rejects, rejects + 1);
    psx_advance_cycles(768 * 4);
    psx_devices_mmio_sync();
}

}  // namespace
