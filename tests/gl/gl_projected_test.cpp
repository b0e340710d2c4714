// Projected triangles: clipping at W = 1 and one pixel beyond the extended
// bounds of the wide view, the fan with sub-pixel positions, q = 1 / W and
// floating-point texture coordinates, limits from the incoming vertices,
// affine pieces without the perspective flag; plus the support query, the
// batching switch and the drawing diagnostics.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gl_gpu_fixture.h"
#include "render/gl/gl_projected.h"

using namespace gltest;

namespace {

constexpr int kPage = 6 | 2 << 7;

class Projected : public GlGpu {
protected:
    void TearDown() override {
        gls.g_wide_cur = gls.g_wide_cur_base = gls.g_wide_off = gls.g_wide_w = 0;
        gls.view_shift = 0;
        GlGpu::TearDown();
    }
    static std::vector<GlTexVertex> batch() {
        return std::vector<GlTexVertex>(s_tb, s_tb + gls.s_tb_n);
    }
};

TEST_F(Projected, AVertexBehindWOneIsClippedAndTheRestDrawnAsAFan) {
    // (10, 10) and (50, 10) at W = 2; the third at W = 0.5.
    const GlProjectedVertex v[3] = {
        {20, 20, 2, 0, 0, 1, 1, 1}, {100, 20, 2, 90, 0, 1, 1, 1}, {15, 20, 0.5, 0, 60, 1, 1, 1}};
    gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 1, -1, 1);
    const std::vector<GlTexVertex> b = batch();
    ASSERT_EQ(b.size(), 6u);  // four vertices: two fan triangles
    // The new vertices lie at W = 1, two thirds along (v1, v2) and one third
    // along (v2, v0).
    bool edge12 = false, edge20 = false;
    for (const GlTexVertex& t : b) {
        EXPECT_GE(t.q, 0.5f - 1e-6f);
        EXPECT_LE(t.q, 1.0f + 1e-6f);
        if (std::fabs(t.x - (100.0f - 85.0f * 2 / 3)) < 1e-3f && t.q == 1.0f) {
            edge12 = true;
            EXPECT_NEAR(t.u, 30.0f, 1e-3f);
            EXPECT_NEAR(t.v, 40.0f, 1e-3f);
        }
        if (std::fabs(t.x - (15.0f + 5.0f / 3)) < 1e-3f && t.q == 1.0f) edge20 = true;
        // Limits come from the incoming vertices alone.
        EXPECT_EQ(t.lim[0], 0.0f);
        EXPECT_EQ(t.lim[1], 0.0f);
        EXPECT_EQ(t.lim[2], 90.0f);
        EXPECT_EQ(t.lim[3], 60.0f);
    }
    EXPECT_TRUE(edge12);
    EXPECT_TRUE(edge20);
    EXPECT_EQ(gls.s_pc_valid, 0);
    EXPECT_EQ(gls.s_pq_valid, 0);
    EXPECT_EQ(gls.s_projected_uv_valid, 0);
    flush_tex_batch();
}

TEST_F(Projected, ClippedOnePixelOutsideTheExtendedLeftBound) {
    // The wide view reaches 64 columns left of the drawing area.
    gls.g_wide_cur = 1;
    gls.g_wide_cur_base = 0;
    gls.g_wide_off = 64;
    gls.g_wide_w = 640;
    const GlProjectedVertex v[3] = {{-200, 10, 1, 0, 0, 1, 1, 1},
                                    {300, 10, 1, 250, 0, 1, 1, 1},
                                    {300, 200, 1, 250, 100, 1, 1, 1}};
    gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 1, -1, 1);
    const std::vector<GlTexVertex> b = batch();
    ASSERT_GE(b.size(), 3u);
    ASSERT_LE(b.size(), 30u);  // at most ten fan triangles
    float left = 1e9f;
    for (const GlTexVertex& t : b) left = std::min(left, t.x);
    EXPECT_FLOAT_EQ(left, -65.0f);
    for (const GlTexVertex& t : b)
        if (t.x == -65.0f && t.y == 10.0f) EXPECT_NEAR(t.u, 67.5f, 1e-3f);
    flush_tex_batch();
}

TEST_F(Projected, WithoutThePerspectiveFlagPiecesKeepSubPixelPositions) {
    const GlProjectedVertex v[3] = {
        {21, 21, 2, 0, 0, 1, 1, 1}, {101, 21, 2, 90, 0, 1, 1, 1}, {61, 161, 2, 40, 60, 1, 1, 1}};
    for (int perspective : {0, 1}) {
        gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 1, -1, perspective);
        const std::vector<GlTexVertex> b = batch();
        ASSERT_EQ(b.size(), 3u);
        EXPECT_FLOAT_EQ(b[0].x, 10.5f);
        EXPECT_FLOAT_EQ(b[2].y, 80.5f);
        EXPECT_FLOAT_EQ(b[0].q, perspective ? 0.5f : 0.0f);
        flush_tex_batch();
    }
}

TEST_F(Projected, NothingIsDrawnBehindWOneOrOutsideTheBounds) {
    const GlProjectedVertex behind[3] = {
        {1, 1, 0.9, 0, 0, 1, 1, 1}, {5, 1, 0.5, 0, 0, 1, 1, 1}, {1, 5, -1, 0, 0, 1, 1, 1}};
    const GlProjectedVertex below[3] = {
        {10, 600, 1, 0, 0, 1, 1, 1}, {50, 600, 1, 0, 0, 1, 1, 1}, {10, 700, 1, 0, 0, 1, 1, 1}};
    gl_renderer_draw_projected_triangle(behind, kPage, 0, 0, 1, -1, 1);
    gl_renderer_draw_projected_triangle(below, kPage, 0, 0, 1, -1, 1);
    EXPECT_EQ(gls.s_tb_n, 0);
}

TEST_F(Projected, APerspectiveTriangleDrawsTheTexture) {
    // A 15-bit page of one colour, drawn through a projected quad's half.
    std::vector<uint16_t> texels(64 * 64, 0x03E0);
    glb_vram_transfer_in(384, 0, 64, 64, texels.data());
    const GlProjectedVertex v[3] = {{20, 20, 2, 0, 0, 0.5, 0.5, 0.5},
                                    {120, 20, 2, 63, 0, 0.5, 0.5, 0.5},
                                    {20, 80, 1, 0, 63, 0.5, 0.5, 0.5}};
    gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 0, -1, 1);
    const std::vector<uint16_t> got = gpu_words();
    EXPECT_EQ(got[size_t(15) * 1024 + 15], 0x03E0);
    EXPECT_EQ(got[size_t(5) * 1024 + 5], 0u);
}

TEST_F(Projected, SupportFollowsTheWideSurfaceDualRasterAndTheRun) {
    EXPECT_EQ(gl_renderer_projective_supported(), 0);  // no native-wide surface
    gls.g_wide_cur = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
}

TEST_F(Projected, SwitchesAndDiagnostics) {
    double share = -1;
    const uint64_t prims = gl_renderer_perf_prim_split(&share);
    EXPECT_GE(share, 0.0);
    for (int on : {5, 0, 1}) {
        gl_renderer_set_texture_window_batching(on);
        EXPECT_EQ(gl_renderer_get_texture_window_batching(), on != 0);
    }
    gl_renderer_set_texture_window_batching(0);
    glb_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, kPage);
    EXPECT_EQ(gl_renderer_perf_prim_split(nullptr), prims + 2);
    flush_tex_batch();
    GlBatchDiag d{};
    EXPECT_EQ(gl_renderer_batch_diag(&d), gls.s_batch_total);
    EXPECT_EQ(d.total, gls.s_batch_total);
    EXPECT_EQ(d.reason[6], gls.s_batch_reason[6]);
    GlPerfAggregate a;
    a.prims_avg = 3;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0);
    EXPECT_EQ(a.prims_avg, 0.0);
}

}  // namespace
