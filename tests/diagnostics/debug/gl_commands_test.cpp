// The OpenGL renderer and render-pass commands without a GL context: the
// switches report the renderer's getters and the GPU-side reads refuse.
#include <gtest/gtest.h>

#include <string>

#include "host/frontend/frontend_services.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_render_pass_plan.h"
#include "render/gl/gl_wide.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

TEST(GlCommands, SwitchesSetOnlyGivenValuesAndReportTheGetters) {
    // A known value is set first, so the reply of 1 shows that a command without "on" leaves the
    // switch alone.
    gl_renderer_set_texture_window_batching(1);
    EXPECT_EQ(run_command("{\"cmd\":\"gl_texwin_batch\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"on\":1}\n");  // only reads
    EXPECT_EQ(run_command("{\"cmd\":\"gl_texwin_batch\",\"on\":0}"),
              "{\"id\":0,\"ok\":true,\"on\":0}\n");
    EXPECT_EQ(gl_renderer_get_texture_window_batching(), 0);
    EXPECT_EQ(run_command("{\"cmd\":\"gl_wide_fast\",\"on\":1}"),
              "{\"id\":0,\"ok\":true,\"on\":1}\n");
    // Every nonzero value tried counts as on, and the reply gives the stored 1 rather than the -3
    // that was sent.
    EXPECT_EQ(run_command("{\"cmd\":\"gl_wide_fast\",\"on\":-3}"),
              "{\"id\":0,\"ok\":true,\"on\":1}\n");
    // The switches belong to the renderer and outlast the test, so they are put back to 0 for
    // whatever runs next.
    gl_renderer_set_wide_fast(0);
    // Ablation modes outside 0..3 act as 0.
    EXPECT_EQ(run_command("{\"cmd\":\"gl_ws_ablate\",\"mode\":2}"),
              "{\"id\":0,\"ok\":true,\"mode\":2}\n");
    // A mode out of range replaces the earlier 2 with 0; it is not ignored.
    EXPECT_EQ(run_command("{\"cmd\":\"gl_ws_ablate\",\"mode\":9}"),
              "{\"id\":0,\"ok\":true,\"mode\":0}\n");
    gl_renderer_set_ws_ablate(0);
}

TEST(GlCommands, ScanlineStrengthOnlyInRange) {
    psx_video_set_scanlines(1, 0.4f);
    struct Case {
        const char* args;
        const char* reply;
    };
    // The rows share one state and must run in this order. A percentage outside 0 to 100 leaves
    // the strength at 40, switching off keeps the strength, and a strength of 0 does not switch
    // anything back on. The last row turns the still disabled effect on again, with 5 stored as 1.
    const Case cases[] = {
        {"\"pct\":150", "\"scanlines\":1,\"strength_pct\":40"},
        {"\"pct\":-1", "\"scanlines\":1,\"strength_pct\":40"},
        {"\"on\":0", "\"scanlines\":0,\"strength_pct\":40"},
        {"\"pct\":0", "\"scanlines\":0,\"strength_pct\":0"},
        {"\"on\":5,\"pct\":100", "\"scanlines\":1,\"strength_pct\":100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_command(std::string("{\"cmd\":\"scanline\",") + c.args + "}"),
                  std::string("{\"id\":0,\"ok\":true,") + c.reply + "}\n")
            << c.args;
    psx_video_set_scanlines(0, 0.0f);
}

// Commands that must read back from the GPU fail with an error, while those that only list
// collected records succeed with an empty list.
TEST(GlCommands, GpuSideReadsRefuseWithoutTheRenderer) {
    EXPECT_EQ(run_command("{\"cmd\":\"gl_vram_diff\",\"id\":5}"),
              "{\"id\":5,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
    // One message covers both an inactive pipeline and a bad rectangle, so this reply does not
    // tell whether a width of 500 would be accepted.
    EXPECT_EQ(run_command("{\"cmd\":\"gl_fbo_peek\",\"w\":500}"),
              "{\"id\":0,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"gl_coh_ring\",\"n\":0}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"events\":[]}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"vk_perf\"}"), "{\"id\":0,\"ok\":true,\"vk_perf\":[]}\n");
    // This command sends nothing back at all, not even an error reply.
    EXPECT_EQ(run_command("{\"cmd\":\"synth_recurse\"}"), "");
    // A flip tracker that saw no flip counts one blank per frame.
    EXPECT_EQ(run_command("{\"cmd\":\"gl_interp\"}"),
              "{\"id\":0,\"ok\":true,\"enabled\":0,\"suspended\":0,\"history\":0,"
              "\"host_hz\":0.000,\"target_hz\":0.000,\"swaps\":0,\"source\":\"vblank\","
              "\"flip_period\":1,\"captures\":0,\"duplicates\":0}\n");
    // Only the presence of these groups is checked, apart from the spu count, which must be 0.
    const std::string stats = run_command("{\"cmd\":\"render_pass_stats\"}");
    EXPECT_NE(stats.find("\"dropped\":{\"spu\":0,"), std::string::npos) << stats;
    EXPECT_NE(stats.find(",\"span_fail\":{\"reason\":"), std::string::npos) << stats;
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"render_pass_refuse\"}"), "on"), "0x1");
}

// The folder given by the command is observed through gl_pass_dump_name, which builds file names
// below it. A path sent as a number is taken as hex text, so 255 becomes the folder 0xFF.
TEST(GlCommands, RenderPassDumpFolderFollowsThePathRule) {
    char name[512];
    EXPECT_EQ(run_command("{\"cmd\":\"render_pass_dump\",\"path\":255,\"count\":2}"),
              "{\"id\":0,\"ok\":true,\"count\":2}\n");
    ASSERT_TRUE(gl_pass_dump_name(name, sizeof name, 1, 0, 0));
    EXPECT_EQ(std::string(name).rfind("0xFF/", 0), 0u) << name;
    run_command("{\"cmd\":\"render_pass_dump\",\"path\":\"passes/a b\"}");
    ASSERT_TRUE(gl_pass_dump_name(name, sizeof name, 1, 0, 0));
    EXPECT_EQ(std::string(name).rfind("passes/a b/", 0), 0u) << name;
    // An absolute path, one that climbs to the parent folder and an empty one are all refused. The
    // check after the loop shows that a refusal keeps the folder accepted before.
    for (const char* bad : {"\"/tmp/x\"", "\"../x\"", "\"\""})
        EXPECT_EQ(run_command(std::string("{\"cmd\":\"render_pass_dump\",\"path\":") + bad + "}"),
                  "{\"id\":0,\"ok\":false,\"error\":\"path refused\"}\n")
            << bad;
    ASSERT_TRUE(gl_pass_dump_name(name, sizeof name, 1, 0, 0));
    EXPECT_EQ(std::string(name).rfind("passes/a b/", 0), 0u) << name;  // unchanged
    // Leaving the path out has its own error, distinct from the refusal of an empty path.
    EXPECT_EQ(run_command("{\"cmd\":\"render_pass_dump\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing path\"}\n");
    // Replaces the folder and count set above, so that they do not carry over into later tests.
    gl_renderer_pass_dump_arm(nullptr, 0);
}

}  // namespace
