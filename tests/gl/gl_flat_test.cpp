// The flat batch and its neighbours: line quads, when the batch is drawn,
// the write marking, the mask stencil state and the lazy stencil rebuild.
#include <cstdlib>
#include <vector>

#include "gl_gpu_fixture.h"

using namespace gltest;

namespace {

// Stencil bit 0 of the colour target over a rectangle of target pixels.
std::vector<uint8_t> stencil(int x, int y, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.p_glReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint8_t& s : out) s &= 1;
    return out;
}

// Sets the whole colour target's stencil to v, leaving its colour.
void force_stencil(int v) {
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glStencilMask(0xFF);
    gl.p_glClearStencil(v);
    gl.p_glClear(GL_STENCIL_BUFFER_BIT);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<GlCoherencyRecord> draw_records_since(uint64_t from) {
    std::vector<GlCoherencyRecord> out;
    GlCoherencyRecord r{};
    for (uint64_t s = from; s < gl_renderer_coh_total(); ++s)
        if (gl_renderer_coh_get(s, &r) && r.kind == 5) out.push_back(r);
    return out;
}

TEST(GlLineQuad, CornersFollowTheMajorAxisAndExtendHalfAPixel) {
    struct Case {
        int x0, y0, x1, y1;
        float want[4][2];  // A, B, C, D
    };
    const Case cases[] = {
        // x-major, rising gently.
        {10, 10, 20, 12, {{10, 9.9f}, {21, 12.1f}, {10, 10.9f}, {21, 13.1f}}},
        // x-major, leftwards: the half pixel follows the direction.
        {20, 5, 10, 5, {{21, 5}, {10, 5}, {21, 6}, {10, 6}}},
        // y-major, downwards and to the right.
        {0, 0, 2, 10, {{-0.1f, 0}, {2.1f, 11}, {0.9f, 0}, {3.1f, 11}}},
        // y-major, upwards.
        {4, 10, 4, 0, {{4, 11}, {4, 0}, {5, 11}, {5, 0}}},
        // A single point is a one-pixel square.
        {7, 7, 7, 7, {{7, 7}, {8, 7}, {7, 8}, {8, 8}}},
    };
    for (const Case& c : cases) {
        const GlFlatVertex line[2] = {{float(c.x0), float(c.y0), 1, 0, 0, 0},
                                      {float(c.x1), float(c.y1), 0, 1, 0, 1}};
        GlFlatVertex q[6];
        line_to_quad(line, q);
        const GlFlatVertex* corner[4] = {&q[0], &q[1], &q[2], &q[5]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(corner[k]->x, c.want[k][0], 1e-5) << c.x0 << "," << c.y0 << " corner " << k;
            EXPECT_NEAR(corner[k]->y, c.want[k][1], 1e-5) << c.x0 << "," << c.y0 << " corner " << k;
        }
        // B, C repeat as the second triangle; A and C carry the first colour.
        EXPECT_EQ(q[3].x, q[1].x);
        EXPECT_EQ(q[4].y, q[2].y);
        EXPECT_EQ(q[0].r, 1.0f);
        EXPECT_EQ(q[2].r, 1.0f);
        EXPECT_EQ(q[1].g, 1.0f);
        EXPECT_EQ(q[5].a, 1.0f);
    }
}

class FlatBatch : public GlGpu {};

class FlatBatchScale2 : public GlGpu {
protected:
    int scale() const override { return 2; }
};

constexpr uint32_t kRed = 0x0000F8u, kGreen = 0x00F800u;

std::vector<uint32_t> triangle(int semi, int x = 10, int y = 10) {
    return {0x20000000u | (semi ? 0x02000000u : 0u) | kRed, vertex(x, y), vertex(x + 20, y),
            vertex(x, y + 20)};
}

TEST_F(FlatBatch, TrianglesShareABatchUntilTheirStateDiffers) {
    // At scale 1 a triangle reaches the batch as its rows: n vertices.
    gp0(triangle(0));
    const int n = gls.s_fb_n;
    ASSERT_GT(n, 0);
    gp0(triangle(0, 40));
    EXPECT_EQ(gls.s_fb_n, 2 * n);
    EXPECT_EQ(gls.s_fb_semi, -1);
    // Opaque and semi-transparent alternating: every triangle ends the batch.
    for (int i = 1; i <= 6; ++i) {
        gp0(triangle(i & 1, 10 * i));
        EXPECT_EQ(gls.s_fb_n, n) << i;
        EXPECT_EQ(gls.s_fb_semi, (i & 1) ? 0 : -1) << i;
    }
    // Set-mask alone changes the batch's state but flushes nothing until a
    // primitive with the new bit arrives; the check flushes at once.
    gp0({0xE6000001u});
    EXPECT_EQ(gls.s_fb_n, n);
    gp0(triangle(1));
    EXPECT_EQ(gls.s_fb_n, n);
    EXPECT_EQ(gls.s_fb_mask, 1);
    gp0(triangle(1));
    EXPECT_EQ(gls.s_fb_n, 2 * n);
    gp0({0xE6000003u});
    EXPECT_EQ(gls.s_fb_n, 0);
    // The drawing area and offset flush too.
    gp0(triangle(0));
    gp0({0xE5000000u | 5u});
    EXPECT_EQ(gls.s_fb_n, 0);
    gp0(triangle(0));
    gp0({0xE3000000u});
    EXPECT_EQ(gls.s_fb_n, 0);
}

TEST_F(FlatBatch, ABatchIsDrawnBeforeItOverflowsAndNothingIsLost) {
    gl_renderer_set_cpu_auth_dual(1);
    // 1,365 one-pixel rectangles, two triangles each, fill 8,190 vertices;
    // the next triangle finds more than 8,187 and draws the batch first.
    for (int i = 0; i < 1365; ++i) gp0({0x68000000u | kRed, vertex(2 * (i % 300), 2 * (i / 300))});
    EXPECT_EQ(gls.s_fb_n, 8190);
    gp0({0x68000000u | kGreen, vertex(700, 300)});
    EXPECT_EQ(gls.s_fb_n, 6);
    EXPECT_EQ(diff_count(), 0u);
}

// Queued uploads are taken from the host copy when flushed: they must reach
// the GPU before the software rasteriser draws over them, or the GPU would
// blend its primitive over the software's.
TEST_F(FlatBatch, InDualRasterAnUploadThenABlendedRectangleIsBlendedOnce) {
    gl_renderer_set_cpu_auth_dual(1);
    for (int mode = 0; mode < 4; ++mode) {
        upload_background(0, 0, 64, 32);
        gp0({0xE1000000u | uint32_t(mode) << 5, 0x62000000u | 0x806040u, vertex(4, 4),
             20u << 16 | 50u});
        EXPECT_EQ(diff_count(), 0u) << "mode " << mode;
    }
}

TEST_F(FlatBatch, AtScaleOneWithoutTheWindowLinesJoinTheBatchAsTheConsolesPoints) {
    gl_renderer_set_cpu_auth_dual(1);
    gp0({0x70000000u | kRed, vertex(0, 0)});
    ASSERT_EQ(gls.s_fb_n, 6);
    // A horizontal line is one run of points: one rectangle.
    gp0({0x40000000u | kGreen, vertex(0, 40), vertex(100, 40)});
    EXPECT_EQ(gls.s_fb_n, 12);
    gp0({0x40000000u | kGreen, vertex(0, 50), vertex(100, 50)});
    EXPECT_EQ(gls.s_fb_n, 18);
    // Both end pixels are there, as the console draws them.
    const std::vector<uint16_t> w = gpu_words();
    for (int x = 0; x <= 100; ++x) {
        EXPECT_EQ(w[40 * 1024 + x], 0x03E0) << x;
        EXPECT_EQ(w[50 * 1024 + x], 0x03E0) << x;
    }
    EXPECT_EQ(diff_count(), 0u);
}

TEST_F(FlatBatchScale2, LinesBatchAsQuadsUntil8185Vertices) {
    for (int i = 0; i < 1364; ++i)
        gp0({0x40000000u | kGreen, vertex(0, i % 500), vertex(300, (i + 7) % 500)});
    EXPECT_EQ(gls.s_fb_n, 8184);
    EXPECT_EQ(gls.s_fb_mode, GL_TRIANGLES);
    gp0({0x40000000u | kGreen, vertex(0, 0), vertex(300, 7)});
    EXPECT_EQ(gls.s_fb_n, 8190);
    gp0({0x40000000u | kGreen, vertex(0, 0), vertex(300, 7)});
    EXPECT_EQ(gls.s_fb_n, 6);
    // A triangle with the same state joins the quads.
    gp0({0x20000000u | kGreen, vertex(0, 0), vertex(3, 0), vertex(0, 3)});
    EXPECT_EQ(gls.s_fb_n, 9);
}

TEST_F(FlatBatchScale2, AHorizontalLineQuadCoversItsPixelsAtTheFullScale) {
    gl_renderer_set_cpu_auth_dual(1);
    gp0({0x40000000u | kGreen, vertex(5, 20), vertex(60, 20)});
    gp0({0x40000000u | kGreen, vertex(70, 3), vertex(70, 50)});
    EXPECT_EQ(diff_count(), 0u);
}

// While the high-resolution window is on, the colour target stays at scale
// 1 and lines batch as quads for the window; the colour target still gets
// the one-pixel lines it gets when they are drawn at once.
TEST_F(FlatBatch, WithTheWindowOnTheColourTargetGetsTrueLinesFromTheSideList) {
    const std::vector<std::vector<uint32_t>> prims = {
        {0x40000000u | kGreen, vertex(3, 3), vertex(90, 40)},
        {0x40000000u | kRed, vertex(90, 41), vertex(10, 60)},
        {0x60000000u | kRed, vertex(100, 0), 8u << 16 | 8u},
        {0x40000000u | kGreen, vertex(5, 70), vertex(6, 120)},
        {0x48000000u | kRed, vertex(120, 10), vertex(200, 90), vertex(130, 100), 0x55555555u},
        {0x60000000u | kGreen, vertex(0, 200), 8u << 16 | 8u},
    };
    for (const auto& p : prims) gp0(p);
    const std::vector<uint16_t> at_once = gpu_words();

    gp0({0xE6000000u, 0x60000000u, vertex(0, 0), 256u << 16 | 256u});
    gls.s_hiw = 1;
    gls.s_out_scale = 2;
    for (const auto& p : prims) gp0(p);
    EXPECT_EQ(gls.s_fbl_n, 5);
    EXPECT_EQ(gls.s_fb_n, 6 + 5 * 6 + 2 * 6);  // the clearing rectangle too
    const std::vector<uint16_t> batched = gpu_words();
    gls.s_hiw = 0;
    gls.s_out_scale = 1;
    // Without the window the lines are the console's points; the side list
    // draws GL's one-pixel lines, which part from them only where a line
    // ends or steps (a few pixels a line): everything else is the same.
    int differ = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            differ += at_once[size_t(y) * 1024 + x] != batched[size_t(y) * 1024 + x];
    EXPECT_LE(differ, 16);
}

TEST_F(FlatBatch, MarkingCoversTheBoxClippedToTheAreaAndSetsGpuDirtyEvenWhenEmpty) {
    gp0({0xE3000000u | 100u | 100u << 10, 0xE4000000u | 199u | 199u << 10});
    gl_renderer_sync_cpu();
    ASSERT_EQ(gls.s_gpu_dirty, 0);
    const std::vector<uint16_t> before = gpu_words();
    uint64_t from = gl_renderer_coh_total();
    // The core never sends such a triangle; the slot still handles one.
    glb_draw_flat_triangle(300, 300, 320, 300, 300, 320, 0x1F);
    auto recs = draw_records_since(from);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_GT(recs[0].x0, recs[0].x1);
    EXPECT_EQ(gls.s_gpu_dirty, 1);
    EXPECT_FALSE(gls.s_cpu_dirty.valid);
    EXPECT_TRUE(gpu_words() == before);

    // Sub-pixel positions grow the box by one to the right and down.
    const struct {
        int precise;
        int16_t x1, y1;
    } cases[] = {{0, 140, 140}, {1, 141, 141}};
    for (const auto& c : cases) {
        from = gl_renderer_coh_total();
        if (c.precise)
            gr_set_precise_triangle(1, 120 << 16, 120 << 16, (140 << 16) + 0x8000, 120 << 16,
                                    120 << 16, (140 << 16) + 0x8000);
        glb_draw_flat_triangle(120, 120, 140, 120, 120, 140, 0x1F);
        recs = draw_records_since(from);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].x0, 120);
        EXPECT_EQ(recs[0].x1, c.x1) << c.precise;
        EXPECT_EQ(recs[0].y1, c.y1) << c.precise;
        EXPECT_EQ(gls.s_pc_valid, 0);
    }
    EXPECT_EQ(gls.s_cpu_dirty.x0, 120);
    EXPECT_EQ(gls.s_cpu_dirty.x1, 141);
}

// Mask pixels in the left half of a 64 x 16 block at (0, 0), not in the right.
class MaskStencil : public GlGpu {
protected:
    void SetUp() override {
        GlGpu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<uint32_t> words = {0xA0000000u, vertex(0, 0), 16u << 16 | 64u};
        for (int i = 0; i < 64 * 16 / 2; ++i) {
            const bool left = (2 * i) % 64 < 32;
            words.push_back(left ? 0x80638063u : 0x00420042u);
        }
        gp0(words);
        gl_renderer_flush_cpu_uploads();
    }
    static std::vector<uint32_t> rect(uint32_t colour) {
        return {0x60000000u | colour, vertex(0, 0), 16u << 16 | 64u};
    }
};

TEST_F(MaskStencil, TheCheckProtectsMaskPixelsAndSetMaskWritesAlphaAndStencil) {
    struct Step {
        uint32_t e6;
        uint32_t colour;
        uint16_t left, right;   // words afterwards
        uint8_t sleft, sright;  // stencil afterwards
    };
    const Step steps[] = {
        // Check on, set-mask off: mask pixels keep colour and stencil; the
        // others take the colour with alpha 0 and stencil 0.
        {0xE6000002u, kRed, 0x8063, 0x001F, 1, 0},
        // Check on, set-mask on: written pixels get alpha 1 and stencil 1...
        {0xE6000003u, kGreen, 0x8063, 0x83E0, 1, 1},
        // ...and a second primitive leaves them.
        {0xE6000003u, kRed, 0x8063, 0x83E0, 1, 1},
        // Check off: everything is written, stencil the set-mask flag.
        {0xE6000000u, kRed, 0x001F, 0x001F, 0, 0},
    };
    for (const Step& s : steps) {
        gp0({s.e6});
        gp0(rect(s.colour));
        const std::vector<uint16_t> w = gpu_words();
        const std::vector<uint8_t> st = stencil(0, 0, 64, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool left = x < 32;
                ASSERT_EQ(w[size_t(y) * 1024 + size_t(x)], left ? s.left : s.right)
                    << std::hex << s.e6 << " " << std::dec << x << "," << y;
                ASSERT_EQ(st[size_t(y) * 64 + size_t(x)], left ? s.sleft : s.sright)
                    << std::hex << s.e6 << " " << std::dec << x << "," << y;
            }
    }
}

TEST_F(MaskStencil, TurningTheCheckOnRebuildsOnlyAnOutOfStepStencil) {
    // A stencil out of step while it counts as valid is left alone: nothing
    // is rebuilt.
    force_stencil(1);
    gp0({0xE6000002u});
    EXPECT_EQ(stencil(40, 0, 1, 1)[0], 1);
    gp0({0xE6000000u});

    // Marked out of step, the whole target is rebuilt from the alpha at
    // scale 1, and the check then protects exactly the mask pixels.
    gls.s_stencil_valid = 0;
    gp0({0xE6000002u});
    EXPECT_EQ(gls.s_stencil_valid, 1);
    const std::vector<uint8_t> st = stencil(0, 0, 64, 16);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(st[size_t(x)], x < 32 ? 1 : 0) << x;
    EXPECT_EQ(stencil(500, 300, 1, 1)[0], 0);
    gp0(rect(kRed));
    const std::vector<uint16_t> w = gpu_words();
    EXPECT_EQ(w[5], 0x8063);
    EXPECT_EQ(w[40], 0x001F);

    // Turning it off never rebuilds.
    force_stencil(1);
    gls.s_stencil_valid = 0;
    gp0({0xE6000000u});
    EXPECT_EQ(stencil(40, 0, 1, 1)[0], 1);
}

using StencilScale3 = GlGpuScale3;

TEST_F(StencilScale3, TheTiledRebuildCoversTheStaleRegionOnly) {
    ASSERT_EQ(gls.s_hr_scale, 3);
    gl_renderer_flush_cpu_uploads();
    // A wide rectangle with set-mask marks the stale region: 801 columns
    // are 2,403 target pixels, two tiles across.
    gp0({0xE6000001u, 0x60000000u | kRed, vertex(10, 100), 20u << 16 | 800u});
    gp0({0xE6000000u});
    ASSERT_TRUE(gls.s_stencil_stale.valid);
    EXPECT_EQ(gls.s_stencil_stale.x0, 10);
    EXPECT_EQ(gls.s_stencil_stale.x1, 810);
    EXPECT_EQ(gls.s_stencil_stale.y1, 120);
    force_stencil(1);
    gls.s_stencil_valid = 0;
    gp0({0xE6000002u});
    EXPECT_FALSE(gls.s_stencil_stale.valid);
    EXPECT_EQ(gls.s_stencil_valid, 1);
    // Inside the region the stencil follows the alpha, in both tiles;
    // outside it is left as it was.
    const struct {
        int x, y;
        uint8_t want;
    } probes[] = {{10, 100, 1}, {400, 110, 1}, {809, 119, 1}, {810, 110, 0}, {300, 120, 0},
                  {9, 100, 1},  {300, 99, 1},  {811, 100, 1}, {300, 130, 1}};
    for (const auto& p : probes)
        EXPECT_EQ(stencil(p.x * 3 + 1, p.y * 3 + 1, 1, 1)[0], p.want) << p.x << "," << p.y;
}

}  // namespace
