// The eight programs drawn into small targets and read back: pack, stencil,
// blit, textured primitives, flat geometry, presentation and temporal blend.
#include <cmath>
#include <vector>

#include "gl_fixture.h"

namespace {

using gltest::bind_unit;
using gltest::draw_fullscreen;
using gltest::GlReady;
using gltest::rgba_texture;
using gltest::Target;

// Pixel (x, y) of a readback, y counted from the bottom as GL does.
using gltest::at;
using gltest::expect_px;
using gltest::Px;

std::vector<uint32_t> read_words(const Target& t) {
    // An integer target has to be read in an integer format. Four components come back for each
    // pixel, and the word is the first of them.
    std::vector<uint32_t> rgba(size_t(t.w) * t.h * 4);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    gl.p_glReadPixels(0, 0, t.w, t.h, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba.data());
    std::vector<uint32_t> words(size_t(t.w) * t.h);
    for (size_t i = 0; i < words.size(); ++i) words[i] = rgba[i * 4];
    return words;
}

// Both textures hold the same levels in different bytes: level 31 is 248 in the upload and 255 in
// the float one. 248 / 255 * 31 is about 30.1, so rounding would lose a level, while the top five
// bits give 31 for both.
TEST_F(GlReady, PackTurnsEveryFiveBitLevelBackIntoItsWord) {
    // Rows 0-5: each channel with the mask bit clear and set, every level.
    // Row 6: (1, 1, 1, 1) and (0, 0, 0, 0.4).
    constexpr int W = 32, H = 7;
    std::vector<uint8_t> bytes(W * H * 4, 0);
    std::vector<float> floats(W * H * 4, 0.0f);
    for (int row = 0; row < 6; ++row)
        for (int v = 0; v < 32; ++v) {
            const size_t i = (size_t(row) * W + v) * 4;
            bytes[i + row / 2] = uint8_t(v << 3);
            floats[i + row / 2] = float(v) / 31.0f;
            bytes[i + 3] = row % 2 ? 255 : 0;
            floats[i + 3] = row % 2 ? 1.0f : 0.0f;
        }
    const size_t last = size_t(6) * W * 4;
    for (int c = 0; c < 4; ++c) bytes[last + c] = 255, floats[last + c] = 1.0f;
    // This is the alpha of the second pixel: 102 / 255 is 0.4, below one half, so the mask bit
    // stays clear and the word is 0.
    bytes[last + 7] = 102;
    floats[last + 7] = 0.4f;

    const GLuint uploaded = rgba_texture(W, H, bytes);
    const GLuint filled = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_FLOAT, floats.data());
    Target out(W, H, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    for (GLuint source : {uploaded, filled}) {
        SCOPED_TRACE(source == uploaded ? "uploaded (v << 3) / 255" : "filled v / 31");
        out.bind();
        bind_unit(0, source);
        gl.p_glUseProgram(gls.s_pack_prog);
        gl.p_glUniform1i(gls.pack_u.u_hr, 0);
        gl.p_glUniform1i(gls.pack_u.u_scale, 1);
        draw_fullscreen(gls.s_pack_prog);
        const std::vector<uint32_t> words = read_words(out);
        // The channel's level lands in its own five bits. Row 3, level 5 is green with the mask
        // bit: 5 << 5 | 0x8000 = 0x80A0.
        for (int row = 0; row < 6; ++row)
            for (int v = 0; v < 32; ++v)
                ASSERT_EQ(words[size_t(row) * W + v],
                          (uint32_t(v) << (5 * (row / 2))) | (row % 2 ? 0x8000u : 0u))
                    << "row " << row << " level " << v;
        EXPECT_EQ(words[size_t(6) * W], 0xFFFFu);
        EXPECT_EQ(words[size_t(6) * W + 1], 0u);
    }

    // At scale 2 each console pixel packs the top-left sample of its block.
    const std::vector<uint8_t> block = {24,  0,   0,   0,   255, 255, 255, 255, 0, 40, 0,
                                        255, 255, 255, 255, 255, 0,   0,   0,   0, 0,  0,
                                        0,   0,   0,   0,   0,   0,   0,   0,   0, 0};
    // White beside the top-left samples and zeros below them would show in the words if another
    // sample of the 2 x 2 block were taken or the block averaged. Red 24 packs as 24 >> 3 = 3,
    // green 40 as 5.
    const GLuint hr = rgba_texture(4, 2, block);
    Target two(2, 1, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    bind_unit(0, hr);
    gl.p_glUseProgram(gls.s_pack_prog);
    gl.p_glUniform1i(gls.pack_u.u_scale, 2);
    draw_fullscreen(gls.s_pack_prog);
    const std::vector<uint32_t> words = read_words(two);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], (5u << 5) | 0x8000u);
}

TEST_F(GlReady, StencilMarksExactlyThePixelsWithAlphaOfAtLeastOneHalf) {
    const std::vector<uint8_t> src = {9, 9, 9, 0, 9, 9, 9, 127, 9, 9, 9, 128, 9, 9, 9, 255};
    const GLuint tex = rgba_texture(4, 1, src);
    struct Case {
        int off_x;
        std::vector<int> marked;  // pixels 1..3
    };
    // Target pixel x reads texel x - off_x. With an offset of 1, pixel 2 gets alpha 127 and pixel
    // 3 gets 128, so the first mark moves right by one. Pixel 0 would read texel -1, so it is left
    // out.
    const Case cases[] = {{0, {0, 1, 1}}, {1, {0, 0, 1}}};
    Target t(4, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    for (const Case& c : cases) {
        t.bind();
        // glClear obeys the stencil write mask, so the mask is opened before the clear.
        gl.p_glStencilMask(0xFF);
        gl.p_glClearStencil(0);
        gl.p_glClear(GL_STENCIL_BUFFER_BIT);
        gl.p_glEnable(GL_STENCIL_TEST);
        gl.p_glStencilFunc(GL_ALWAYS, 1, 0xFF);
        // The stencil test lets fragments through and writes 1, so a pixel keeps the cleared 0
        // where the program discards its fragment.
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        gl.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        bind_unit(0, tex);
        gl.p_glUseProgram(gls.s_stencil_prog);
        gl.p_glUniform1i(gls.stencil_u.u_src, 0);
        gl.p_glUniform2i(gls.stencil_u.u_off, c.off_x, 0);
        draw_fullscreen(gls.s_stencil_prog);
        // The colour mask and the stencil test are context state; left as they are, they would
        // spoil later clears and draws.
        gl.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.p_glDisable(GL_STENCIL_TEST);
        // The draw cannot leave a 7, so a read that fails does not pass for a 0 or a 1.
        uint8_t stencil[4] = {7, 7, 7, 7};
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.p_glReadPixels(0, 0, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
        for (int x = 1; x < 4; ++x) EXPECT_EQ(stencil[x], c.marked[size_t(x - 1)]) << x;
    }
}

// Two triangles over the VRAM rectangle (x0, y0)-(x1, y1) in the blit layout.
void draw_blit_rect(GLuint program, float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    // Uniform values belong to the program, so those the caller set before this call still hold
    // when it is made current again.
    gl.p_glUseProgram(program);
    gl.p_glBindVertexArray(gls.s_blit_vao);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_blit_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

TEST_F(GlReady, BlitFetchesExactTexelsAndHonoursTheMaskPasses) {
    // Texels 0-3: alpha clear, set, clear, set; distinct colours, no green.
    const std::vector<uint8_t> src = {10, 0, 20, 0, 30, 0, 40, 255, 50, 0, 60, 100, 70, 0, 80, 200};
    const GLuint tex = rgba_texture(4, 1, src);
    // What a fetch yields: alpha comes out as 0 or 255, split at one half, so 100 becomes 0 and
    // 200 becomes 255.
    const Px texel[4] = {{10, 0, 20, 0}, {30, 0, 40, 255}, {50, 0, 60, 0}, {70, 0, 80, 255}};
    const Px marker = {0, 255, 0, 0};
    struct Case {
        int pass, maskset, div, off;
        int fetched[4];  // texel per pixel, -1 for the untouched marker
        const char* what;
    };
    // Pass 1 lets through texels with alpha clear and pass 2 those with alpha set. In the last row
    // x / 2 + 1 gives 1, 1, 2, 2; adding the offset before dividing would give 0, 1, 1, 2.
    const Case cases[] = {
        {0, 0, 1, 0, {0, 1, 2, 3}, "all texels"},
        {1, 0, 1, 0, {0, -1, 2, -1}, "mask bit 0 only"},
        {2, 0, 1, 0, {-1, 1, -1, 3}, "mask bit 1 only"},
        {0, 1, 1, 0, {0, 1, 2, 3}, "set-mask forces alpha"},
        {0, 0, 2, 1, {1, 1, 2, 2}, "divisor then offset"},
    };
    Target t(1024, 512, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    for (const Case& c : cases) {
        t.bind();
        gl.p_glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
        // The clear paints the marker colour, so a pixel that the program discards or the
        // rectangle misses reads back as the marker.
        gl.p_glClear(GL_COLOR_BUFFER_BIT);
        bind_unit(0, tex);
        gl.p_glUseProgram(gls.s_blit_prog);
        gl.p_glUniform1i(gls.blit_u.u_src, 0);
        gl.p_glUniform1i(gls.blit_u.u_stp_pass, c.pass);
        gl.p_glUniform1i(gls.blit_u.u_maskset, c.maskset);
        gl.p_glUniform1i(gls.blit_u.u_src_div, c.div);
        gl.p_glUniform2i(gls.blit_u.u_src_off, c.off, 0);
        draw_blit_rect(gls.s_blit_prog, 0, 0, 4, 1);
        const std::vector<uint8_t> px = t.rgba();
        for (int x = 0; x < 4; ++x) {
            Px want = c.fetched[x] < 0 ? marker : texel[c.fetched[x]];
            if (c.fetched[x] >= 0 && c.maskset) want.a = 255;
            expect_px(at(px, 1024, x, 0), want, 0, c.what);
        }
        expect_px(at(px, 1024, 4, 0), marker, 0, c.what);
        expect_px(at(px, 1024, 0, 1), marker, 0, c.what);
    }
    // The window-tile blit places the same rectangle u_xoff pixels over, in
    // a target u_xhalf * 2 pixels wide.
    t.bind();
    gl.p_glClear(GL_COLOR_BUFFER_BIT);
    gl.p_glUseProgram(gls.s_blit_hi_prog);
    const GlBlitUniforms& hu = gls.blit_hi_u;
    gl.p_glUniform1i(hu.u_src, 0);
    gl.p_glUniform1i(hu.u_stp_pass, 0);
    gl.p_glUniform1i(hu.u_maskset, 0);
    gl.p_glUniform1i(hu.u_src_div, 1);
    // The offset of -8 cancels u_xoff: pixel 8 reads texel 8 - 8 = 0, so the same four texels show
    // at 8 to 11.
    gl.p_glUniform2i(hu.u_src_off, -8, 0);
    gl.p_glUniform1f(hu.u_shift, gls.s_shift_hr);
    gl.p_glUniform1f(hu.u_xoff, 8.0f);
    gl.p_glUniform1f(hu.u_xhalf, 512.0f);
    draw_blit_rect(gls.s_blit_hi_prog, 0, 0, 4, 1);
    const std::vector<uint8_t> px = t.rgba();
    expect_px(at(px, 1024, 7, 0), marker, 0, "window tile: left of the offset");
    for (int x = 0; x < 4; ++x) expect_px(at(px, 1024, 8 + x, 0), texel[x], 0, "window tile");
    expect_px(at(px, 1024, 12, 0), marker, 0, "window tile: right edge");
}

TEST_F(GlReady, FlatGeometryFollowsTheConsolePixelGridAndStretchesX) {
    Target t(1024, 512, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.p_glClear(GL_COLOR_BUFFER_BIT);
    auto rect = [](float x0, float x1, float y) {
        const float v[36] = {x0, y, 1, 0, 0, 1, x1, y,     1, 0, 0, 1, x0, y + 1, 1, 0, 0, 1,
                             x1, y, 1, 0, 0, 1, x1, y + 1, 1, 0, 0, 1, x0, y + 1, 1, 0, 0, 1};
        gl.p_glBindVertexArray(gls.s_geo_vao);
        gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_geo_vbo);
        gl.p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
    };
    gl.p_glUseProgram(gls.s_geo_prog);
    rect(2, 5, 0);
    // Outside the band of half-width 512 / 2 around 512, x moves outward
    // twice as fast: 200..210 lands on 144..164.
    gl.p_glUniform1f(gls.geo_u.u_xscale, -2.0f);
    gl.p_glUniform1f(gls.geo_u.u_xcenter, 512.0f);
    // The band is 256..768, so 200 lies 56 outside it and lands on 256 - 2 * 56 = 144, and 210
    // lands on 256 - 2 * 46 = 164.
    rect(200, 210, 1);
    rect(300, 303, 2);  // inside the band: unchanged
    // The program keeps its uniforms after the test, so the values that leave x unchanged are put
    // back.
    gl.p_glUniform1f(gls.geo_u.u_xscale, 1.0f);
    gl.p_glUniform1f(gls.geo_u.u_xcenter, 0.0f);
    const std::vector<uint8_t> px = t.rgba();
    auto red = [&](int x, int y) { return at(px, 1024, x, y).r == 255; };
    // Coverage stops before the right edge: 2..5 fills columns 2, 3 and 4, so rectangles that
    // share an edge do not overlap.
    EXPECT_FALSE(red(1, 0));
    EXPECT_TRUE(red(2, 0) && red(4, 0));
    EXPECT_FALSE(red(5, 0));
    EXPECT_FALSE(red(143, 1));
    EXPECT_TRUE(red(144, 1) && red(163, 1));
    EXPECT_FALSE(red(164, 1));
    EXPECT_FALSE(red(299, 2));
    EXPECT_TRUE(red(300, 2) && red(302, 2));
    EXPECT_FALSE(red(303, 2));
}

}  // namespace
