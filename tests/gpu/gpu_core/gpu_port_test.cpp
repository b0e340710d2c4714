// GP1 commands, GPUSTAT, the display information, polylines and the VBLANK
// hand-off.
#include <cstdlib>
#include <string>

#include "gpu_fixture.h"

namespace {

using Port = GpuTest;

// Drives the GPU as a program would, through GP0 and GP1 words and status reads, and judges the
// result by status bits, display information, VRAM pixels and the calls recorded from the fakes.
// The fixture starts each Port test on a newly initialised GPU, but inside a test the state
// carries over from one step or table row to the next. The poll test stands apart: it sets up its
// own GPU in a child process and reports through the exit code.
TEST_F(Port, Gp1CommandsSetTheirStatusBits) {
    struct Case {
        uint32_t word;
        uint32_t mask;  // GPUSTAT bits the command owns
        uint32_t want;
    };
    // The display mode bits do not keep their order in GPUSTAT: bits 0-1 go to 17-18, bits 2-5 to
    // 19-22, bit 6 down to 16 and bit 7 to 14. So 0x42 gives 1 << 16 | 2 << 17. For the DMA
    // direction, bit 25 is also checked, since its meaning depends on the direction chosen.
    const Case cases[] = {
        {0x03000000u, 1u << 23, 0},         // display on
        {0x03000001u, 1u << 23, 1u << 23},  // display off
        {0x04000001u, 3u << 29 | 1u << 25, 1u << 29 | 1u << 25},
        {0x04000003u, 3u << 29 | 1u << 25, 3u << 29 | 1u << 25},
        {0x04000000u, 3u << 29 | 1u << 25, 0},
        {0x08000001u, 0x7Fu << 16, 1u << 17},             // hres1 = 1
        {0x08000042u, 0x7Fu << 16, 1u << 16 | 2u << 17},  // hres2, hres1 = 2
        {0x08000004u, 0x7Fu << 16, 1u << 19},             // vres
        {0x08000008u, 0x7Fu << 16, 1u << 20},             // PAL
        {0x08000010u, 0x7Fu << 16, 1u << 21},             // 24-bit
        {0x08000020u, 0x7Fu << 16, 1u << 22},             // interlace
        {0x08000080u, 1u << 14, 1u << 14},                // reverse flag
    };
    for (const Case& c : cases) {
        gpu_write_gp1(c.word);
        EXPECT_EQ(gpu_read_gpustat() & c.mask, c.want) << std::hex << c.word;
        // No case leaves a command or transfer open, so the ready bits 26 and 28 must stay set
        // throughout.
        EXPECT_EQ(gpu_read_gpustat() & (1u << 26 | 1u << 28), 1u << 26 | 1u << 28);
    }
    // The last row of the table, 0x80, has the PAL bit clear, so the timing was last told 0.
    EXPECT_EQ(gpu_fake_last("psx_video_timing_set_pal")->a, 0);
    gpu_write_gp1(0x08000008u);
    EXPECT_EQ(gpu_fake_last("psx_video_timing_set_pal")->a, 1);
}

TEST_F(Port, Gp1ResetOfTheCommandBufferDropsAHalfCommand) {
    // A fill takes three words and gets two here. Without the reset, the rectangle's command word
    // would be taken as the fill's size and its vertex as a new command.
    gp0({0x020000FFu, 0x00000000u});
    gpu_write_gp1(0x01000000u);
    gp0({0x68FF0000u, vertex(3, 3)});  // a fresh 1x1 rectangle
    EXPECT_EQ(px(3, 3), 0x7C00);
    EXPECT_EQ(px(0, 0), 0);
}

TEST_F(Port, UnusedGp1CommandsAreIgnoredAndNamedOnce) {
    testing::internal::CaptureStderr();
    const uint32_t before = gpu_read_gpustat();
    gpu_write_gp1(0x09000001u);
    gpu_write_gp1(0x09000001u);
    gpu_write_gp1(0x3F000000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gpu_read_gpustat(), before);
    // The second 0x09 word adds no line, while a different command number still gets its own.
    EXPECT_EQ(err,
              "GPU GP1 command 0x09 ignored (word 0x09000001)\n"
              "GPU GP1 command 0x3F ignored (word 0x3F000000)\n");
}

TEST_F(Port, DisplayInformationFollowsTheDisplayModeAndRanges) {
    struct Case {
        const char* what;
        uint32_t mode, hrange, vrange;
        GpuDisplayInfo want;
    };
    // The width is the horizontal range in clocks over the clocks per pixel: 0xC60 - 0x260 = 2560,
    // which over 8 gives 320, over 5 gives 512 and over 4 gives 640. In the 368 mode 2560 / 7 is
    // about 365, brought to a multiple of four, 364. A one-clock range still gives 4, and a
    // reversed one falls back to the mode's base width. The height is the end line minus the start
    // line, 0x100 - 0x10 = 240, doubled when interlaced; an empty range gives the full default
    // height.
    const Case cases[] = {
        {"ntsc 256", 0x00, 0xC00200u, 0x040010u, {0, 0, 256, 240, 240, 0, 0, 0, 0, 0}},
        {"320 by range", 0x01, 0xC60260u, 0x040010u, {0, 0, 320, 240, 240, 0, 0, 0, 0, 0}},
        {"320 base", 0x01, 0x260C60u, 0x040010u, {0, 0, 320, 240, 240, 0, 0, 0, 0, 0}},
        {"512", 0x02, 0xC60260u, 0x040010u, {0, 0, 512, 240, 240, 0, 0, 0, 0, 0}},
        {"640", 0x03, 0xC60260u, 0x040010u, {0, 0, 640, 240, 240, 0, 0, 0, 0, 0}},
        {"368 mode", 0x40, 0xC60260u, 0x040010u, {0, 0, 364, 240, 240, 0, 0, 0, 0, 0}},
        {"tiny", 0x00, 0x201200u, 0x040010u, {0, 0, 4, 240, 240, 0, 0, 0, 0, 0}},
        {"pal 256 rows",
         0x09,
         0xC60260u,
         0x123u << 10 | 0x23u,
         {0, 0, 320, 256, 256, 0, 0, 0, 0, 0}},
        {"ntsc off-centre",
         0x01,
         0xC60260u,
         0x100u << 10 | 0x20u,
         {0, 0, 320, 224, 224, 0, 0, 8, 0, 0}},
        {"interlaced", 0x25, 0xC60260u, 0x100u << 10 | 0x10u, {0, 0, 320, 480, 480, 0, 0, 0, 0, 0}},
        {"empty range",
         0x01,
         0xC60260u,
         0x010u << 10 | 0x20u,
         {0, 0, 320, 240, 240, 0, 0, 0, 0, 0}},
        {"empty pal vres",
         0x0D,
         0xC60260u,
         0x010u << 10 | 0x20u,
         {0, 0, 320, 480, 480, 0, 0, 0, 0, 0}},
        {"24-bit top hidden",
         0x11,
         0xC60260u,
         0x100u << 10 | 0x08u,
         {0, 0, 320, 240, 240, 0, 8, 0, 1, 0}},
        {"24-bit lower start",
         0x11,
         0xC60260u,
         0x100u << 10 | 0x20u,
         {0, 0, 320, 224, 240, 16, 0, 8, 1, 0}},
        {"24-bit range above",
         0x11,
         0xC60260u,
         0x00Fu << 10 | 0x001u,
         {0, 0, 320, 0, 240, 0, 0, 0, 1, 0}},
        {"15-bit range above",
         0x01,
         0xC60260u,
         0x00Fu << 10 | 0x001u,
         {0, 0, 320, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each row rewrites the mode and both ranges, so no row depends on the one before. The origin
    // and the disabled flag are compared with constants, not with the table; the flag is 1 because
    // no display-on command is sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x06000000u | c.hrange);
        gpu_write_gp1(0x07000000u | c.vrange);
        gpu_write_gp1(0x05000000u | 7u << 10 | 64u);
        GpuDisplayInfo got;
        gpu_get_display_info(&got);
        EXPECT_EQ(got.display_x, 64u);
        EXPECT_EQ(got.display_y, 7u);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.frame_height, c.want.frame_height);
        EXPECT_EQ(got.frame_row, c.want.frame_row);
        EXPECT_EQ(got.vram_row, c.want.vram_row);
        EXPECT_EQ(int32_t(got.screen_offset_y), int32_t(c.want.screen_offset_y));
        EXPECT_EQ(got.depth24, c.want.depth24);
        EXPECT_EQ(got.display_disabled, 1u);
    }
}

TEST_F(Port, FlatPolylineTakesTwoVerticesBeforeItLooksForTheEnd) {
    // Words of the terminator pattern as first and second vertex are drawn
    // as (5,5) -> (10,5); the third such word ends the line.
    gp0({0x480000FFu, 0x50055005u, 0x5005500Au, 0x55555555u});
    EXPECT_EQ(px(10, 5), 0x001F);
    EXPECT_EQ(px(7, 5), 0x001F);
    // If the end had been missed, these two words would be taken as more vertices and no blue
    // pixel would appear.
    gp0({0x68FF0000u, vertex(40, 40)});  // the port takes commands again
    EXPECT_EQ(px(40, 40), 0x7C00);
    EXPECT_EQ(gpu_get_opcode_count(0x48), 1u);
}

TEST_F(Port, ShadedPolylineReadsAColourAfterEveryVertex) {
    gp0({0x580000FFu, vertex(0, 9), 0x50005000u /* colour, not the end */, vertex(20, 9),
         0x55555555u});
    // The first vertex has the command word's red. The second colour, 0x005000, is green 0x50 and
    // not black, so the far end must be nonzero too.
    EXPECT_EQ(px(0, 9), 0x001F);
    EXPECT_NE(px(20, 9), 0);  // blended towards the second colour
    gp0({0x68FF0000u, vertex(40, 40)});
    EXPECT_EQ(px(40, 40), 0x7C00);
}

TEST_F(Port, PolylineSegmentsTooLongAreSkippedButMoveOn) {
    // The first segment is 2000 across, over the 1023 limit. The second is drawn only if the
    // skipped vertex (1000, 3) became its start; measured from -1000 it would be too long as well.
    gp0({0x480000FFu, vertex(-1000, 3), vertex(1000, 3), vertex(1010, 3), 0x50005000u});
    EXPECT_EQ(count_px(0x001F, 0, 3, 1000, 1), 0);
    EXPECT_EQ(px(1005, 3), 0x001F);
}

TEST_F(Port, VblankTogglesTheFieldRaisesIrq0AndCallsTheHost) {
    // Static because the callback captures nothing, and set to zero separately because a static
    // keeps its value if the test runs again in the same process.
    static int presents;
    presents = 0;
    gpu_set_vblank_callback([] { presents++; });
    const uint32_t lcf = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1);
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(gpu_fake_last("psx_irq_raise")->a, 0);
    EXPECT_EQ(gpu_fake_count("mod_runtime_on_vblank"), 1);
    // With network play the present waits for the safe point.
    g_gpu_fake_netplay = 1;
    gpu_vblank_tick();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    // Detached so that ticks in later tests do not call into this one.
    gpu_set_vblank_callback(nullptr);
}

TEST_F(Port, InterlacedFieldFollowsTheOddEvenFlag) {
    gpu_write_gp1(0x08000024u);
    // Three ticks take the field flag through both values. The status is read once per tick so
    // that bits 13 and 31 come from the same sample.
    for (int i = 0; i < 3; i++) {
        gpu_vblank_tick();
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ(s >> 13 & 1, (~s >> 31) & 1);
    }
    gpu_write_gp1(0x08000004u);
    EXPECT_EQ(gpu_read_gpustat() >> 13 & 1, 0u);
}

}  // namespace

namespace {

// "PSX_POLLHACK_VBLANK" is read once per process: the check runs in a fresh
// one.
bool pollhack_injects_vblank() {
    // Has to come before the first status read, since a later change of the variable would not be
    // seen.
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    gpu_fake_reset();
    gr_set_backend(0);
    gpu_init();
    const uint32_t lcf = gpu_read_gpustat() >> 31;  // read 1
    // Reads 2 to 999 must leave the field alone. The call counts are then taken from the fake,
    // which adds no status read, so the next read is exactly the thousandth.
    for (int i = 2; i < 1000; i++)
        if (gpu_read_gpustat() >> 31 != lcf) return false;
    if (gpu_fake_count("psx_irq_raise") != 0) return false;
    const uint32_t s = gpu_read_gpustat();  // read 1000
    const GpuFakeCall* aux = gpu_fake_last("event_ring_record_aux");
    return s >> 31 == (lcf ^ 1) && gpu_fake_count("psx_irq_raise") == 1 && aux && aux->a == 10 &&
           aux->b == 16 && aux->c == -1;
}

TEST(PortPollHack, ThousandthStatusReadOfAFrameInjectsAVblank) {
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // the child does not inherit a variable already read by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(pollhack_injects_vblank() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
