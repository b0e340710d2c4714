// The textured batch: the vertex values of sprites and triangles (UV limits
// and adjustment, page, depth, window), the filter downgrade, the reasons a
// batch ends, the blend code and passes of each mode, and the stencil left
// out of step by opaque texels with their own mask bit.
#include <vector>

#include "gl_gpu_fixture.h"

using namespace gltest;

namespace {

class TexBatch : public GlGpu {
protected:
    // Limits and u coordinates of the first triangle in the batch.
    static void first_triangle(int lim[4], float u[3]) {
        for (int k = 0; k < 4; ++k) lim[k] = int(s_tb[0].lim[k]);
        for (int i = 0; i < 3; ++i) u[i] = s_tb[i].u;
    }
};

constexpr int kPage = 6 | 2 << 7;  // 15-bit page at (384, 0)

TEST_F(TexBatch, SpriteLimitsAndCoordinatesFollowTheTable) {
    struct Case {
        const char* what;
        bool scaled;
        int u0, u1;
        int lo, hi;
        float c0, c1;  // u at the left and right edge
    };
    const Case cases[] = {
        {"sprite at u 0, w 16", false, 0, 16, 0, 15, 0, 16},
        {"mirrored through the scaled slot", true, 15, -1, 0, 15, 16, 0},
        {"sprite across a 256 boundary", false, 250, 266, 0, 255, 250, 266},
    };
    for (const Case& c : cases) {
        if (c.scaled)
            glb_draw_textured_rect_scaled(10, 10, 16, 16, c.u0, 0, c.u1, 16, 0, 0, kPage);
        else
            glb_draw_textured_rect(10, 10, 16, 16, c.u0, 0, 0, 0, kPage);
        ASSERT_EQ(gls.s_tb_n, 6) << c.what;
        int lim[4];
        float u[3];
        first_triangle(lim, u);
        EXPECT_EQ(lim[0], c.lo) << c.what;
        EXPECT_EQ(lim[2], c.hi) << c.what;
        EXPECT_EQ(lim[1], 0) << c.what;
        EXPECT_EQ(lim[3], 15) << c.what;
        EXPECT_EQ(u[0], c.c0) << c.what;  // (x, y)
        EXPECT_EQ(u[1], c.c1) << c.what;  // (x + w, y)
        EXPECT_EQ(s_tb[0].page_x, 384.0f);
        EXPECT_EQ(s_tb[0].depth, 2.0f);
        flush_tex_batch();
    }
}

TEST_F(TexBatch, TriangleLimitsFollowTheGradientSigns) {
    struct Case {
        const char* what;
        int u[3];
        int v[3];
        int lim[4];
        float want_u[3];
    };
    // Vertices (0, 0), (16, 0), (0, 16): positive area. The limits serve
    // filtering (nearest triangles at scale 1 go as rows and take none).
    glb_set_texture_filter(1);
    const Case cases[] = {
        {"u rising along x only", {0, 16, 0}, {0, 0, 16}, {0, 0, 15, 15}, {0, 16, 0}},
        {"u falling along x only", {16, 0, 16}, {0, 0, 16}, {1, 0, 16, 15}, {17, 1, 17}},
        {"u and v along both axes", {0, 16, 8}, {0, 8, 16}, {0, 0, 16, 16}, {0, 16, 8}},
    };
    for (const Case& c : cases) {
        glb_draw_textured_triangle(0, 0, c.u[0], c.v[0], 16, 0, c.u[1], c.v[1], 0, 16, c.u[2],
                                   c.v[2], 0, 0, kPage);
        int lim[4];
        float u[3];
        first_triangle(lim, u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(lim[k], c.lim[k]) << c.what << " limit " << k;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], c.want_u[i]) << c.what << " u " << i;
        flush_tex_batch();
    }
    glb_set_texture_filter(0);
}

TEST_F(TexBatch, StableFilterOnlyForTrianglesWithSubPixelPositions) {
    glb_set_texture_filter(2);
    glb_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage);
    EXPECT_EQ(gls.s_tb_filter, 0);
    flush_tex_batch();
    glb_set_precise_triangle(1, 0, 0, 16 << 16, 0, 0, 16 << 16);
    glb_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage);
    EXPECT_EQ(gls.s_tb_filter, 2);
    EXPECT_EQ(gls.s_pc_valid, 0);
    flush_tex_batch();
    glb_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, kPage);
    EXPECT_EQ(gls.s_tb_filter, 0);
    flush_tex_batch();
    glb_set_texture_filter(0);
}

TEST_F(TexBatch, BatchesEndForTheirReasonsInOrder) {
    const uint64_t* reason = gls.s_batch_reason;
    // Drawn below the page, so that no pack ends a batch.
    auto tri = [](int x) {
        glb_draw_textured_triangle(x, 300, 0, 0, x + 8, 300, 8, 0, x, 308, 0, 8, 0, 0, kPage);
    };
    // Filtered, so that each triangle is three vertices (nearest ones at
    // scale 1 go as their rows).
    glb_set_texture_filter(1);
    const std::vector<uint64_t> before(reason, reason + 7);
    const uint64_t batches = gls.s_batch_total;
    tri(0);
    tri(10);
    EXPECT_EQ(gls.s_tb_n, 6);
    // Opaque, then semi-transparent: the second may not share (reason 0)
    // and is drawn at once.
    glb_set_semi_transparency(1, 1);
    tri(20);
    EXPECT_EQ(reason[0], before[0] + 1);
    EXPECT_EQ(gls.s_tb_n, 0);
    // Two semi-transparent ones: two batches, no reason counted.
    tri(30);
    EXPECT_EQ(gls.s_tb_n, 0);
    EXPECT_EQ(reason[0], before[0] + 1);
    EXPECT_EQ(gls.s_batch_total, batches + 3);
    glb_set_semi_transparency(0, 0);
    // Set-mask (2), filter (3), texture window (5), in turn.
    tri(0);
    glb_set_mask_bits(1, 0);
    tri(10);
    EXPECT_EQ(reason[2], before[2] + 1);
    glb_set_texture_filter(0);
    tri(20);
    EXPECT_EQ(reason[3], before[3] + 1);
    glb_set_texture_window(0x1F);
    tri(30);
    EXPECT_EQ(reason[5], before[5] + 1);
    // A full batch: 2,730 triangles fill it; the next counts reason 6.
    flush_tex_batch();
    glb_set_texture_filter(1);
    for (int i = 0; i < 2730; ++i) tri(i % 900);
    EXPECT_EQ(gls.s_tb_n, 8190);
    tri(0);
    EXPECT_EQ(reason[6], before[6] + 1);
    EXPECT_EQ(gls.s_tb_n, 3);
    EXPECT_EQ(reason[1], before[1]);
    EXPECT_EQ(reason[4], before[4]);
    glb_set_texture_window(0);
    glb_set_texture_filter(0);
    glb_set_mask_bits(0, 0);
}

TEST_F(TexBatch, BlendCodeOfEachModeWithAndWithoutTheCheck) {
    struct Case {
        int mode, check, code;
    };
    const Case cases[] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 2}, {3, 0, 4},
                          {0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}};
    for (const Case& c : cases) {
        glb_set_mask_bits(0, c.check);
        glb_set_semi_transparency(1, c.mode);
        // A batch of its own is drawn at once: look before it goes.
        glb_set_semi_transparency(0, 0);
        glb_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, kPage);
        glb_set_semi_transparency(1, c.mode);
        const uint64_t share = gls.s_batch_reason[0];
        glb_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, kPage);
        EXPECT_EQ(gls.s_batch_reason[0], share + 1);
        EXPECT_EQ(gls.s_tb_semi, c.code) << c.mode << " " << c.check;
    }
    glb_set_semi_transparency(0, 0);
    glb_set_mask_bits(0, 0);
}

// Opaque texels with their own mask bit get alpha 1 but, with the check and
// set-mask off, stencil 0: the stencil is out of step until the check turns
// on and rebuilds it, after which those pixels are protected.
TEST_F(TexBatch, OpaqueMaskTexelsLeaveTheStencilOutOfStepUntilTheCheckTurnsOn) {
    gl_renderer_set_cpu_auth_dual(1);
    gp0({0xA0000000u, vertex(384, 0), 1u << 16 | 2u, 0x801F801Fu});  // two mask texels
    gp0({0xE1000000u | kPage, 0x65808080u, vertex(10, 10), 0, 1u << 16 | 2u});
    gp0({0xE1000000u | kPage, 0x65808080u, vertex(20, 10), 0, 1u << 16 | 2u});
    flush_batches();
    EXPECT_EQ(gls.s_stencil_valid, 0);
    gp0({0xE6000002u});
    EXPECT_EQ(gls.s_stencil_valid, 1);
    gp0({0x60000000u | 0x00F800u, vertex(0, 0), 32u << 16 | 32u});
    const std::vector<uint16_t> w = gpu_words();
    EXPECT_EQ(w[10 * 1024 + 10], 0x801F);
    EXPECT_EQ(w[10 * 1024 + 21], 0x801F);
    EXPECT_EQ(w[10 * 1024 + 12], 0x03E0);
    gp0({0xE6000000u});
}

}  // namespace
