// "PSX_SPU_SAMPLE_EVENTS" is off only for exactly "0": "00" leaves sample
// events on.
#include <cstdlib>

#include "../clock_fixture.h"

namespace {

const bool s_env = [] {
    setenv("PSX_SPU_SAMPLE_EVENTS", "00", 1);
    return true;
}();

using SwitchesDoubleZero = ClockTest;

TEST_F(SwitchesDoubleZero, SampleEventsStayOn) {
    ASSERT_TRUE(s_env);
    static int pumps;
    pumps = 0;
    psx_set_midframe_audio_pump([] { pumps++; });
    fake_clock_seams::state().spu_ctrl = 0x40;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    psx_advance_cycles(768 * 4);
    psx_devices_mmio_sync();
    EXPECT_EQ(pumps, 4);
}

}  // namespace
