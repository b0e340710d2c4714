// Render passes on the OpenGL renderer: when one may run, the refusals of
// begin, VRAM put back exactly after fills, uploads (the backend's and the
// port's), copies and drawing in and around the pass rectangle (also across
// the VRAM edge), port uploads gated before their first pixel, the
// journal's limit and its printed refusals, the backup's reuse, and the
// images a generation keeps by phase.
#include <cstdlib>
#include <string>

#include "gl_pass_fixture.h"
#include "render/gl/gl_wide.h"

using namespace gltest;

namespace {

TEST(PassesWithoutGpu, NoContextIsCodeOne) {
    pss = GlPassState{};
    g_pass_blend_fake.view = ready_view(kW, kH);
    gl_renderer_pass_force_refuse(0);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    EXPECT_EQ(gl_renderer_pass_ready(), 0);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 0);
}

TEST_F(Passes, AvailabilityCodes) {
    const struct {
        const char* what;
        void (*change)(GlPassBlendView&);
        int code;
    } cases[] = {
        {"ready", [](GlPassBlendView&) {}, 0},
        {"blending off", [](GlPassBlendView& v) { v.enabled = 0; }, 1},
        {"suspended", [](GlPassBlendView& v) { v.suspended = 1; }, 1},
        {"every vertical blank", [](GlPassBlendView& v) { v.flip_source = 0; }, 1},
        {"no source rate", [](GlPassBlendView& v) { v.source_hz = 0; }, 1},
        {"no history", [](GlPassBlendView& v) { v.history_valid = 0; }, 6},
    };
    const GlPassBlendView base = g_pass_blend_fake.view;
    for (const auto& c : cases) {
        g_pass_blend_fake.view = base;
        c.change(g_pass_blend_fake.view);
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << c.what;
        EXPECT_EQ(gl_renderer_pass_ready(), c.code == 0) << c.what;
    }
    g_pass_blend_fake.view = base;
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(gl_renderer_pass_force_refuse(1), 1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    EXPECT_EQ(begin(), 0);
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 0);
}

TEST_F(Passes, RefuseSwitchFromTheEnvironmentIsReadOnceAndPrinted) {
    const struct {
        const char* value;
        int code;
        bool printed;
    } cases[] = {{"0", 0, false}, {"", 0, false}, {"1", 2, true}, {"yes", 2, true}};
    for (const auto& c : cases) {
        pss.s_pass_force_refuse = -1;
        setenv("PSX_RENDER_PASS_REFUSE", c.value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << c.value;
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << c.value;
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line =
            "brantovex: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n";
        EXPECT_EQ(err, c.printed ? line : "") << c.value;
    }
    unsetenv("PSX_RENDER_PASS_REFUSE");
}

TEST_F(Passes, BeginRefusals) {
    const Vram before = vram();
    // Outside VRAM: refused before anything is touched.
    EXPECT_EQ(gl_renderer_pass_begin(1024 - kW + 1, 0, kW, kH, 1, 1, 0), 0);
    EXPECT_EQ(gl_renderer_pass_begin(0, 512 - kH + 1, kW, kH, 1, 1, 0), 0);
    EXPECT_EQ(gl_renderer_pass_begin(-1, 0, kW, kH, 1, 1, 0), 0);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 0, kH, 1, 1, 0), 0);
    EXPECT_EQ(pss.s_pass_allocs, 0u);
    EXPECT_EQ(pss.s_pb_valid, 0);
    EXPECT_EQ(building().open, 0u);
    // A capture of another size cannot open a generation.
    g_pass_blend_fake.view.capture_w = kW * gls.s_hr_scale + 2;
    EXPECT_EQ(begin(), 0);
    EXPECT_EQ(building().open, 0u);
    // Joining needs an open generation over the same rectangle.
    EXPECT_EQ(begin(0), 0);
    g_pass_blend_fake.view.capture_w = kW * gls.s_hr_scale;
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(begin(), 0);  // one pass at a time
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, kW / 2, kH, 0, 1, 0), 0);
    EXPECT_TRUE(vram() == before);
}

// A pass that fills inside and outside its rectangle (once across the
// VRAM edge), uploads and copies outside it and draws across its edge.
void writes_in_and_around_the_pass() {
    pss.s_pass_verify = 1;
    const Passes::Vram before = Passes::vram();
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, kH, 1, 1, 0), 1);
    fill(16, 16, 64, 64, rgb(255, 0, 0));     // inside: no journal
    fill(400, 300, 32, 32, rgb(0, 255, 0));   // outside
    fill(1008, 300, 32, 16, rgb(0, 0, 255));  // outside, wraps to column 0
    const uint16_t words[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    gr_vram_transfer_in(500, 10, 2, 2, words);  // outside: the backend's upload
    upload(1020, 400, 8, 2, 0x7C1F);            // outside through the port, wraps to column 0
    gp0({0x80000000u, vertex(0, 0), vertex(600, 100), 64u << 16 | 64u});  // copy out
    gp0({0x60FFFFFFu, vertex(300, 200), 64u << 16 | 64u});                // drawn only inside
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    EXPECT_EQ(gl_renderer_pass_journaled(), 7u);  // the wrapped fill and upload take two
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_TRUE(Passes::vram() == before);
    uint32_t differing = 0;
    EXPECT_GT(gl_renderer_vram_diff(&differing, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(differing, 0u);
}

TEST_F(Passes, VramComesBackExactlyAfterWritesInAndAroundThePass) {
    writes_in_and_around_the_pass();
}

TEST_F(PassesScale3, VramComesBackExactlyAfterWritesInAndAroundThePass) {
    ASSERT_EQ(gls.s_hr_scale, 3);
    writes_in_and_around_the_pass();
}

TEST_F(Passes, SixtyFifthOutsideRectangleIsRefusedAndPrinted) {
    const Vram before = vram();
    ASSERT_EQ(begin(), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 64; ++i)
        fill(384 + (i % 32) * 16, 256 + (i / 32) * 16, 16, 16, rgb(9, 9, 9));
    EXPECT_EQ(gl_renderer_pass_journaled(), 64u);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    for (int i = 0; i < 10; ++i) fill(384 + i * 16, 400, 16, 16, rgb(200, 9, 9));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gl_renderer_pass_leaks(), 10u);
    size_t lines = 0;
    for (size_t at = err.find('\n'); at != std::string::npos; at = err.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(
        err.rfind("brantovex: render pass refused fill 384,400 16x16 outside 0,0 320x240\n", 0),
        0u);
    // Writes inside the rectangle or over a journalled one still land.
    fill(384, 256, 16, 16, rgb(0, 0, 0));
    fill(0, 0, 16, 16, rgb(0, 0, 0));
    EXPECT_EQ(gl_renderer_pass_leaks(), 10u);
    gl_renderer_pass_end(0, 0);
    EXPECT_TRUE(vram() == before);
}

// An upload through the port passes the gate before its first pixel:
// inside the rectangle it lands and is in the kept image; outside, once
// the journal is full, it is refused and lands nowhere, not even in the
// host copy, and the port reads the command after its words.
TEST_F(Passes, PortUploadInsideIsKeptAndOneRefusedLandsNowhere) {
    pss.s_pass_verify = 1;
    const Vram before = vram();
    ASSERT_EQ(begin(), 1);
    upload(0, 0, 32, 32, 0x03E0);  // green
    EXPECT_EQ(host_words()[31 * 1024 + 31], 0x03E0);
    for (int i = 0; i < 64; ++i)
        fill(384 + (i % 32) * 16, 256 + (i / 32) * 16, 16, 16, rgb(9, 9, 9));
    const std::vector<uint16_t> full = host_words();
    testing::internal::CaptureStderr();
    upload(600, 100, 4, 4, 0x7FFF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: render pass refused upload 600,100 4x4 outside 0,0 320x240\n");
    EXPECT_TRUE(host_words() == full);
    upload(64, 64, 2, 1, 0x001F);
    EXPECT_EQ(host_words()[64 * 1024 + 65], 0x001F);
    gl_renderer_pass_end(30000, 1);
    EXPECT_EQ(gl_renderer_pass_leaks(), 1u);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_TRUE(vram() == before);
    const GlPassGeneration& g = building();
    ASSERT_EQ(g.count, 2u);
    EXPECT_EQ(texel(pss.s_pgen_tex[1 - pss.s_pgen_cur][1], 0, 0) & 0xFFFFFFu, 0x00F800u);
}

TEST_F(Passes, ReuseRestoresTheEarlierBackupWithoutCopying) {
    const Vram before = vram();
    ASSERT_EQ(begin(), 1);
    fill(0, 0, 64, 64, rgb(255, 255, 0));
    gl_renderer_pass_end(0, 0);
    const uint32_t allocs = pss.s_pass_allocs;
    // A word the next backup would catch if it were taken again.
    gls.s_vram[5 * 1024 + 5] ^= 0x1F;
    ASSERT_EQ(begin(0, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 1u);
    EXPECT_EQ(pss.s_pass_allocs, allocs);
    gl_renderer_pass_end(0, 0);
    EXPECT_TRUE(vram() == before);
    // A fresh backup of the same size makes no new images either.
    ASSERT_EQ(begin(0, 0), 1);
    fill(400, 300, 16, 16, rgb(1, 2, 3));
    gl_renderer_pass_end(0, 0);
    ASSERT_EQ(begin(0, 0), 1);
    const uint32_t warmed = pss.s_pass_allocs;
    fill(400, 300, 16, 16, rgb(1, 2, 3));
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(pss.s_pass_allocs, warmed);
}

TEST_F(Passes, VerificationCatchesAStaleReusedBackup) {
    pss.s_pass_verify = -1;
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    ASSERT_EQ(begin(), 1);
    unsetenv("PSX_RENDER_PASS_VERIFY");
    EXPECT_EQ(pss.s_pass_verify, 1);  // read once, at the first begin
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    // Drawn between passes: a pass that reuses the backup puts back the
    // older picture, and the comparison says so.
    fill(32, 32, 16, 16, rgb(0, 255, 255));
    ASSERT_EQ(begin(0, 1), 1);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
    ASSERT_EQ(begin(0, 0), 1);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
}

TEST_F(Passes, GenerationKeepsImagesByPhaseAndPhaseZeroKeepsNone) {
    const Vram before = vram();
    const int s = gls.s_hr_scale;
    keep_two_images();
    ASSERT_EQ(begin(0), 1);
    fill(0, 0, 32, 32, rgb(0, 0, 255));
    gl_renderer_pass_end(0, 1);  // phase 0: no image
    ASSERT_EQ(begin(0), 1);
    gl_renderer_pass_end(30000, 0);  // not kept
    EXPECT_TRUE(vram() == before);
    const GlPassGeneration& g = building();
    ASSERT_EQ(g.count, 3u);
    EXPECT_EQ(g.phases[0], 0u);
    EXPECT_EQ(g.phases[1], 20000u);
    EXPECT_EQ(g.phases[2], 40000u);
    const GLuint* tex = pss.s_pgen_tex[1 - pss.s_pgen_cur];
    // Red, green, blue from the low byte up; image 0 is the background.
    EXPECT_NE(texel(tex[0], 0, 0) & 0xFFFFFFu, 0x0000F8u);
    EXPECT_EQ(texel(tex[1], 0, 0) & 0xFFFFFFu, 0x00F800u);
    EXPECT_EQ(texel(tex[2], 0, 0) & 0xFFFFFFu, 0x0000F8u);
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 3u);
    EXPECT_EQ(bytes, 3ull * 4 * kW * s * kH * s);
}

}  // namespace

namespace {

uint32_t surface_pixel(GLuint fbo, int x, int y) {
    uint8_t p[4] = {};
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.p_glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

TEST_F(Passes, NativeWideSourceIsCapturedAndItsRowsComeBack) {
    glb_wide_configure(426, 53);
    glb_wide_set_target(0);
    glb_wide_clear(0, 0, 512, 0x001F);  // red margins and centre
    const GLuint surface = pass_wide_fbo_for(0);
    ASSERT_NE(surface, 0u);
    GlPassBlendView& v = g_pass_blend_fake.view;
    v.source_path = 1;
    EXPECT_EQ(begin(), 0);  // the capture is as wide as the surface
    v.capture_w = 426;
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(building().source_kind, 1u);
    EXPECT_EQ(texel(pss.s_pgen_tex[1 - pss.s_pgen_cur][0], 0, 0), 0x0000FFu);
    glb_wide_clear(0, 0, kH, 0x03E0);  // the pass's rows turn green
    EXPECT_EQ(surface_pixel(surface, 0, 0), 0x00FF00u);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(surface_pixel(surface, 0, 0), 0x0000FFu);
    EXPECT_EQ(surface_pixel(surface, 425, kH - 1), 0x0000FFu);
    glb_wide_configure(0, 0);
}

}  // namespace
