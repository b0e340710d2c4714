// The native-wide surfaces on the OpenGL renderer: their slots under
// configure and set-target, the view, clears of rows and margins with the
// mask bit, the ablation switch, the centre refreshed from the colour
// target, and the aspect fitted to the GPU limit.
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_wide.h"

using namespace gltest;

namespace {

class WideTargets : public GlReady {
protected:
    // Pixel (x, y) of the surface for base, in surface pixels.
    static uint32_t pixel(int base, int x, int y) {
        std::vector<uint32_t> all(size_t(gls.g_wide_w) * 512);
        int w = 0, h = 0;
        EXPECT_GT(glb_wide_dump_full(all.data(), uint32_t(all.size()), &w, &h, base), 0);
        return all[size_t(y) * size_t(w) + size_t(x)];
    }
    static uint8_t alpha(GLuint fbo, int x, int y) {
        uint8_t rgba[4] = {};
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.p_glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rgba[3];
    }
    static uint8_t stencil(GLuint fbo, int x, int y) {
        uint8_t v = 0;
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.p_glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return v;
    }
};

TEST_F(WideTargets, SlotsFollowTheWidthAndTheBases) {
    glb_wide_configure(426, 53);
    glb_wide_set_target(0);
    const GLuint first = GLuint(gls.g_wide_cur);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(gls.g_wide_cur_base, 0);
    // The same width with a new offset keeps the surfaces.
    glb_wide_configure(426, 40);
    EXPECT_EQ(pass_wide_fbo_for(0), first);
    EXPECT_EQ(gls.g_wide_off, 40);
    for (int base : {320, 640, 960}) glb_wide_set_target(base);
    // A fifth base: no surface, nothing printed.
    testing::internal::CaptureStdout();
    glb_wide_set_target(100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gls.g_wide_cur, 0);
    glb_wide_set_target(640);
    EXPECT_NE(gls.g_wide_cur, 0);
    glb_wide_disable_target();
    EXPECT_EQ(gls.g_wide_cur, 0);
    // Width 0 deletes every surface; set-target then gives none.
    glb_wide_configure(0, 53);
    for (int i = 0; i < GL_WIDE_SLOTS; ++i) EXPECT_EQ(gls.s_wide_base[i], -1);
    EXPECT_EQ(pass_wide_fbo_for(0), 0u);
    glb_wide_set_target(0);
    EXPECT_EQ(gls.g_wide_cur, 0);
    EXPECT_EQ(gls.g_wide_off, 0);
}

// A surface past the GPU limit is refused with one message per width: a
// repeated target or a new offset says nothing more, a new width re-arms it.
TEST_F(WideTargets, TheLimitMessageIsPrintedOncePerWidth) {
    gls.s_gl_max_dim = 512;
    struct Step {
        int width, offset;
        bool message;
    } steps[] = {
        {520, 100, true}, {520, 100, false}, {520, 90, false}, {540, 110, true}, {540, 110, false}};
    for (const Step& st : steps) {
        glb_wide_configure(st.width, st.offset);
        testing::internal::CaptureStdout();
        glb_wide_set_target(0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gls.g_wide_cur, 0);
        const std::string line = "brantovex: GL native-wide surface " + std::to_string(st.width) +
                                 "x512 at 1x exceeds the GPU limit 512; "
                                 "presenting 4:3\n";
        EXPECT_EQ(out, st.message ? line : "") << st.width << " " << st.offset;
    }
    // Within the limit the surface is made.
    glb_wide_configure(500, 90);
    glb_wide_set_target(0);
    EXPECT_NE(gls.g_wide_cur, 0);
}

// Rescued precise triangles count only while a surface is current.
TEST_F(WideTargets, RescuedTrianglesCountOnlyIntoACurrentSurface) {
    glb_wide_configure(400, 40);
    struct Step {
        int target;  // -1: no current surface
        int flag;
        uint64_t counted;
    } steps[] = {{-1, 1, 0}, {0, 0, 0}, {0, 1, 1}, {320, 1, 1}, {-1, 1, 0}};
    for (const Step& st : steps) {
        if (st.target < 0)
            glb_wide_disable_target();
        else
            glb_wide_set_target(st.target);
        const uint64_t before = gl_renderer_wide_triangle_recovery_count();
        gl_renderer_note_wide_triangle_recovery(st.flag);
        EXPECT_EQ(gl_renderer_wide_triangle_recovery_count() - before, st.counted)
            << "target " << st.target << " flag " << st.flag;
    }
}

TEST_F(WideTargets, ADisabledViewStoresZerosAndRepeatingItFlushesNothing) {
    glb_wide_set_view(0, 5, 6, 7);
    EXPECT_EQ(gls.view_shift, 0);
    EXPECT_EQ(wides.view_pad_left, 0);
    EXPECT_EQ(wides.view_pad_right, 0);
    // A pending batch stays pending through a repeated view.
    gls.s_fb_n = 3;
    glb_wide_set_view(0, 1, 2, 3);
    EXPECT_EQ(gls.s_fb_n, 3);
    gls.s_fb_n = 0;
    glb_wide_set_view(1, 4, 8, 8);
    EXPECT_EQ(wides.view_enabled, 1);
    EXPECT_EQ(wides.view_pad_left, 8);
    glb_wide_set_view(0, 0, 0, 0);
}

TEST_F(WideTargets, ClearsTakeAlphaAndStencilFromBit15AndMarginsTheirSides) {
    // Without the fast path the centre is not refreshed from VRAM on reading.
    gl_renderer_set_wide_fast(0);
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x801F);  // red with the mask bit
    const GLuint fbo = pass_wide_fbo_for(0);
    ASSERT_NE(fbo, 0u);
    EXPECT_EQ(stencil(fbo, 200, 10), 1);
    EXPECT_EQ(alpha(fbo, 200, 10), 255);
    EXPECT_EQ(pixel(0, 200, 10) & 0xFFFFFFu, 0xFF0000u);
    // With offset 0 a margin clear does nothing.
    glb_wide_configure(400, 0);
    glb_wide_clear_margins(0, 0, 512, 0x7C00, 3);
    EXPECT_EQ(pixel(0, 5, 10) & 0xFFFFFFu, 0xFF0000u);
    // Sides 3 clears both margins, rows 8 to 15 only, without the mask bit.
    glb_wide_configure(400, 40);
    glb_wide_clear_margins(0, 8, 8, 0x7C00, 3);
    EXPECT_EQ(pixel(0, 5, 10) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(pixel(0, 395, 10) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(stencil(fbo, 395, 10), 0);
    EXPECT_EQ(alpha(fbo, 395, 10), 0);
    EXPECT_EQ(pixel(0, 200, 10) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(pixel(0, 5, 20) & 0xFFFFFFu, 0xFF0000u);
    // Ablation 1: no clears at all.
    gl_renderer_set_ws_ablate(1);
    glb_wide_clear(0, 0, 512, 0);
    gl_renderer_set_ws_ablate(0);
    EXPECT_EQ(pixel(0, 200, 10) & 0xFFFFFFu, 0xFF0000u);
    gl_renderer_set_ws_ablate(7);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    gl_renderer_set_wide_fast(1);
}

TEST_F(WideTargets, TheCentreBandIsTheColourTargetsPicture) {
    // A fill in VRAM at the base's columns reaches the centre on compose.
    glb_fill_rect(0, 0, 320, 240, 0x03E0);
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    glb_wide_clear_margins(0, 0, 512, 0x001F, 3);
    std::vector<uint32_t> rows(size_t(400) * 240);
    ASSERT_EQ(glb_render_wide_display(rows.data(), 400 * 4, 0, 0, 240), 400 * 240);
    // The colour target keeps channels as c x 8.
    EXPECT_EQ(rows[size_t(10) * 400 + 40] & 0xFFFFFFu, 0x00F800u);
    EXPECT_EQ(rows[size_t(10) * 400 + 359] & 0xFFFFFFu, 0x00F800u);
    EXPECT_EQ(rows[size_t(10) * 400 + 39] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(rows[size_t(10) * 400 + 360] & 0xFFFFFFu, 0xFF0000u);
}

// Reading a surface back: rows kept inside the surface, a pitch or a
// capacity too small for one row gives nothing, a smaller capacity fewer rows.
TEST_F(WideTargets, ReadingBackKeepsToTheSurfaceThePitchAndTheCapacity) {
    glb_wide_configure(400, 40);
    std::vector<uint32_t> px(size_t(400) * 512);
    EXPECT_EQ(glb_render_wide_display(px.data(), 400 * 4, 0, 0, 10), 0) << "no surface yet";
    glb_wide_set_target(0);
    struct Rows {
        int pitch, y, rows, pixels;
    } rows[] = {{400 * 4, 0, 10, 4000},
                {400 * 4, 500, 40, 4800},
                {400 * 4, 512, 4, 0},
                {399 * 4, 0, 10, 0},
                {400 * 4, -5, 10, 4000}};
    for (const Rows& r : rows)
        EXPECT_EQ(glb_render_wide_display(px.data(), r.pitch, 0, r.y, r.rows), r.pixels)
            << "pitch " << r.pitch << " y " << r.y << " rows " << r.rows;
    struct Dump {
        uint32_t capacity;
        int pixels, height;
    } dumps[] = {
        {400 * 512, 400 * 512, 512}, {0, 400 * 512, 512}, {400 * 7 + 5, 2800, 7}, {399, 0, -1}};
    for (const Dump& d : dumps) {
        int w = -1, h = -1;
        EXPECT_EQ(glb_wide_dump_full(px.data(), d.capacity, &w, &h, 0), d.pixels) << d.capacity;
        EXPECT_EQ(h, d.height) << d.capacity;
    }
}

TEST_F(WideTargets, TheAspectNarrowsOnlyWhereTheSurfaceWouldNotFit) {
    struct Case {
        int scale, dim, num, den, result, out_num, out_den;
    };
    const Case cases[] = {{4, 4096, 16, 9, 0, 16, 9}, {8, 4096, 32, 9, 1, 511, 240}};
    for (const Case& c : cases) {
        gls.s_out_scale = c.scale;
        gls.s_gl_max_dim = c.dim;
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_fit_wide_aspect(320, &num, &den), c.result);
        EXPECT_EQ(num, c.out_num);
        EXPECT_EQ(den, c.out_den);
    }
}

}  // namespace
