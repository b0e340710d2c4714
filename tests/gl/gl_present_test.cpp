// The presentation and temporal-blend programs drawn into small targets:
// orientation, scanlines gated by the rows per source row, gamma, and the
// change-adaptive blend.
#include <cmath>
#include <vector>

#include "gl_fixture.h"

namespace {

using gltest::at;
using gltest::bind_unit;
using gltest::draw_fullscreen;
using gltest::expect_px;
using gltest::GlReady;
using gltest::Px;
using gltest::rgba_texture;
using gltest::Target;

struct Present {
    int sharp = 0, scanline = 0;
    float gamma = 1.0f, strength = 0.0f, lines = 2.0f, scanline_scale = 1.0f;
};

std::vector<uint8_t> present(const Target& t, GLuint tex, int tw, int th, const Present& p) {
    t.bind();
    bind_unit(0, tex);
    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    gl.p_glUniform2f(u.u_tex_size, float(tw), float(th));
    gl.p_glUniform2f(u.u_sharp_scale, float(t.w) / float(tw), float(t.h) / float(th));
    gl.p_glUniform1i(u.u_sharp, p.sharp);
    gl.p_glUniform1f(u.finish.u_gamma, p.gamma);
    gl.p_glUniform1i(u.finish.u_scanline, p.scanline);
    gl.p_glUniform1f(u.finish.u_scanline_strength, p.strength);
    gl.p_glUniform1f(u.finish.u_scanline_lines, p.lines);
    gl.p_glUniform1f(u.finish.u_scanline_scale, p.scanline_scale);
    draw_fullscreen(gls.s_present_prog);
    return t.rgba();
}

TEST_F(GlReady, PresentationOrientationScanlinesAndGamma) {
    // 2 x 2 source; texture row 0 (first in memory) holds red, green.
    const std::vector<uint8_t> src = {200, 0, 0,   255, 0,  200, 0,  255,
                                      0,   0, 200, 255, 64, 64,  64, 255};
    const GLuint tex = rgba_texture(2, 2, src);
    Target t(4, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);

    // Full strength, but one screen row per source row: no scanlines.
    Target one(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    Present flat;
    flat.scanline = 1;
    flat.strength = 1.0f;
    std::vector<uint8_t> px = present(one, tex, 2, 2, flat);
    // rect.y is sampled at the top edge: the top screen row (GL row 1)
    // shows texture row 0.
    expect_px(at(px, 2, 0, 1), {200, 0, 0, 255}, 0, "top left");
    expect_px(at(px, 2, 1, 1), {0, 200, 0, 255}, 0, "top right");
    expect_px(at(px, 2, 1, 0), {64, 64, 64, 255}, 0, "bottom right");

    // Two rows per source row: full-strength scanlines, every row centre at
    // a quarter of its line, so each is dimmed by sin(pi / 4).
    Present lines = flat;
    lines.scanline_scale = 2.0f;
    px = present(t, tex, 2, 2, lines);
    const double dim = std::sin(3.14159265 / 4.0);
    for (int y = 0; y < 4; ++y)
        EXPECT_NEAR(at(px, 4, 0, y).r + at(px, 4, 0, y).b, 200 * dim, 2) << y;

    // Gamma 2: each channel becomes its square root.
    Present gamma;
    gamma.gamma = 2.0f;
    px = present(t, tex, 2, 2, gamma);
    EXPECT_NEAR(at(px, 4, 3, 0).r, 255.0 * std::sqrt(64.0 / 255.0), 2);
    EXPECT_NEAR(at(px, 4, 0, 3).r, 255.0 * std::sqrt(200.0 / 255.0), 2);

    // The filters agree on a flat area (bicubic and area resolve included).
    const std::vector<uint8_t> grey(4 * 4 * 4, 100);
    const GLuint flat_tex = rgba_texture(4, 4, grey);
    for (int sharp = 0; sharp < 4; ++sharp) {
        px = present(t, flat_tex, 4, 4, Present{sharp});
        EXPECT_NEAR(at(px, 4, 1, 1).g, 100, 1) << "filter " << sharp;
    }
}

TEST_F(GlReady, ChangeAdaptiveBlendSnapsToTheNearerCapture) {
    Target t(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    struct Case {
        uint8_t prev, curr;
        int mode;
        float alpha;
        double want;
    };
    const Case cases[] = {
        {51, 178, 1, 0.3f, 51},              // changed by 0.5: the previous capture
        {51, 178, 1, 0.7f, 178},             // nearer the current one
        {51, 178, 0, 0.3f, 51 + 0.3 * 127},  // linear mixes
        {100, 105, 1, 0.3f, 100 + 0.3 * 5},  // small change: linear
    };
    for (const Case& c : cases) {
        const GLuint prev = rgba_texture(1, 1, {c.prev, c.prev, c.prev, 255});
        const GLuint curr = rgba_texture(1, 1, {c.curr, c.curr, c.curr, 255});
        t.bind();
        bind_unit(0, prev);
        bind_unit(1, curr);
        const GlInterpUniforms& u = gls.interp_u;
        gl.p_glUseProgram(gls.s_interp_prog);
        gl.p_glUniform1i(u.u_prev, 0);
        gl.p_glUniform1i(u.u_curr, 1);
        gl.p_glUniform1f(u.u_alpha, c.alpha);
        gl.p_glUniform1i(u.u_blend_mode, c.mode);
        gl.p_glUniform1f(u.finish.u_gamma, 1.0f);
        gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
        gl.p_glUniform1i(u.finish.u_scanline, 0);
        draw_fullscreen(gls.s_interp_prog);
        EXPECT_NEAR(at(t.rgba(), 1, 0, 0).r, c.want, 1) << int(c.mode) << " " << c.alpha;
    }
}

}  // namespace
