// Backend selection, optional slots and the inactive Vulkan entry points.
#include <cstring>
#include <string>

#include "gpu_fixture.h"
#include "recording_backend.h"

namespace {

TEST(Backend, UnavailableRenderersFallBackToSoftware) {
    struct Case {
        int requested;
        const char* printed;
    };
    // Known but unavailable renderers announce the fallback; 7 and 0 end on software silently.
    const Case cases[] = {
        {1, "brantovex: renderer = opengl requested but unavailable — falling back to software\n"},
        {2, "brantovex: renderer = vulkan requested but unavailable — falling back to software\n"},
        {7, ""},
        {0, ""},
    };
    g_gpu_fake_gl = nullptr;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        gr_set_backend(c.requested);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(gr_backend(), 0);
        EXPECT_EQ(gr_wide_supported(), 1);
    }
}

TEST(Backend, AvailableRendererIsNamedAndNullSlotsYieldZero) {
    // Capture begins before the backend is installed and ends after it is removed, so the
    // comparison at the end also shows that removal prints nothing.
    testing::internal::CaptureStdout();
    {
        UseRecordingBackend rec;
        EXPECT_EQ(gr_backend(), 1);
        EXPECT_EQ(gr_wide_supported(), 0);
        // The sevens are a sentinel: a call that returns 0 must not have written to the buffer.
        uint32_t out[4] = {7, 7, 7, 7};
        EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 1), 0);
        EXPECT_EQ(out[0], 7u);
        EXPECT_EQ(gr_wide_set_target(0), nullptr);
        EXPECT_EQ(gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0), 0);
        // This call returns nothing, so the empty call record is its only check.
        gr_wide_clear_margins(0, 0, 512, 0, 3);
        EXPECT_TRUE(g_rec.empty());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "brantovex: renderer = opengl (recording)\n");
}

TEST(Backend, VulkanEntryPointsStayInactive) {
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_init_context(), 0);
    EXPECT_EQ(vk_renderer_present_vram(), 0);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The text "[]" needs three bytes with its terminator. Size 2 must write nothing, while size 3
    // returns the length 2 and leaves buf[3] alone.
    EXPECT_EQ(vk_perf_json(buf, 2), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(vk_perf_json(buf, 3), 2);
    EXPECT_STREQ(buf, "[]");
    EXPECT_EQ(buf[3], 'x');
}

TEST(Backend, SoftwareTableForwardsToTheRasteriser) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // Reads the table as an array of pointers starting at init, so the 39 must match the pointer
    // members that follow one another from there.
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND.init);
    for (int i = 0; i < 39; i++) EXPECT_NE(slots[i], nullptr) << i;
    gpu_fake_reset();
    gr_set_backend(0);
    gpu_init();
    gr_vram_write(5, 6, 0x1234);
    EXPECT_EQ(gpu_get_vram()[6 * 1024 + 5], 0x1234);
    EXPECT_EQ(gpu_vram_peek(5, 6), 0x1234);
    // One past either edge reads as 0.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

}  // namespace
