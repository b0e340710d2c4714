// The textured-primitive program on a VRAM word texture: 4-, 8- and 15-bit
// texels through the CLUT, transparency, the texture window and UV limits,
// the filters, modulation, the mask passes and the dual-source factor.
#include <vector>

#include "gl_fixture.h"

namespace {

using gltest::bind_unit;
using gltest::Target;

struct Prim {
    float page_x, page_y, clut_x = 0, clut_y = 0, depth = 2, raw = 1;
    float lim[4] = {0, 0, 255, 255};
    float semi = 0, tw = 0;
    float colour = 0.5f;
};

// A one-row rectangle at VRAM (x, y), w pixels wide, its u running u0..u1
// across it (v fixed).
// A perspective weight q of 0 keeps the affine mapping.
void draw_row(const Prim& p, float x, float y, float w, float u0, float u1, float v = 0,
              float q0 = 0, float q1 = 0) {
    std::vector<GlTexVertex> verts;
    const float corners[6][4] = {{x, y, u0, q0},     {x + w, y, u1, q1},     {x, y + 1, u0, q0},
                                 {x + w, y, u1, q1}, {x + w, y + 1, u1, q1}, {x, y + 1, u0, q0}};
    for (const auto& c : corners) {
        GlTexVertex one{
            c[0],     c[1],     c[2],    v,        p.colour,
            p.colour, p.colour, 1.0f,    p.page_x, p.page_y,
            p.clut_x, p.clut_y, p.depth, p.raw,    {p.lim[0], p.lim[1], p.lim[2], p.lim[3]},
            p.semi,   c[3],     p.tw};
        verts.push_back(one);
    }
    gl.p_glBindVertexArray(gls.s_tex_vao);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_tex_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(GlTexVertex)), verts.data(),
                      GL_STREAM_DRAW);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

class Textured : public gltest::GlReady {
protected:
    void SetUp() override {
        GlReady::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        words_.assign(1024 * 512, 0);
        target_ = std::make_unique<Target>(1024, 512, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    void put(int x, int y, uint16_t w) { words_[size_t(y) * 1024 + size_t(x)] = w; }
    // Uploads the words, clears the target to a green marker and selects
    // the program with the given filter, pass and blending mode.
    void begin(int filter = 0, int semipass = 0, int semimode = 0) {
        vram_ = gl_new_texture();
        gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, 1024, 512, 0, GL_RED_INTEGER,
                          GL_UNSIGNED_SHORT, words_.data());
        target_->bind();
        gl.p_glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
        gl.p_glClear(GL_COLOR_BUFFER_BIT);
        bind_unit(0, vram_);
        gl.p_glUseProgram(gls.s_tex_prog);
        gl.p_glUniform1i(gls.tex_u.u_vram, 0);
        gl.p_glUniform1i(gls.tex_u.u_palette, 0);
        gl.p_glUniform1i(gls.tex_u.u_filter, filter);
        gl.p_glUniform1i(gls.tex_u.u_semipass, semipass);
        gl.p_glUniform1i(gls.tex_u.u_semimode, semimode);
        gl.p_glUniform1i(gls.tex_u.u_maskset, 0);
    }
    gltest::Px px(int x, int y) {
        if (pixels_.empty()) pixels_ = target_->rgba();
        const uint8_t* p = &pixels_[(size_t(y) * 1024 + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint16_t> words_;
    std::unique_ptr<Target> target_;
    std::vector<uint8_t> pixels_;
    GLuint vram_ = 0;
};

const gltest::Px kMarker = {0, 255, 0, 0};
// A 5-bit channel c lands as c * 8 in the target, as uploads write it.
const gltest::Px kRed = {248, 0, 0, 0}, kGreen = {0, 248, 0, 0}, kBlue = {0, 0, 248, 0};
const gltest::Px kBlackMask = {0, 0, 0, 255};

TEST_F(Textured, TexelsOfEachDepthComeThroughTheClutAndZeroIsTransparent) {
    // 15-bit page at (512, 0).
    put(512, 0, 0x001F);
    put(513, 0, 0x03E0);
    put(514, 0, 0x7C00 | 0x8000);
    put(515, 0, 0x0000);
    // 4-bit page at (640, 0): indices 0..3; CLUT at (0, 500).
    put(640, 0, 0x3210);
    put(0, 500, 0x0000);
    put(1, 500, 0x8000);
    put(2, 500, 0x001F);
    put(3, 500, 0x7C00);
    // 8-bit page at (768, 0): indices 2 and 3; CLUT at (0, 501).
    put(768, 0, 0x0302);
    put(2, 501, 0x03E0);
    put(3, 501, 0x001F);
    begin();
    Prim p15{512, 0};
    draw_row(p15, 0, 0, 4, 0, 4);
    Prim p4{640, 0, 0, 500, 0};
    draw_row(p4, 0, 2, 4, 0, 4);
    Prim p8{768, 0, 0, 501, 1};
    draw_row(p8, 0, 4, 2, 0, 2);
    gltest::expect_px(px(0, 0), kRed, 0, "15-bit red");
    gltest::expect_px(px(1, 0), kGreen, 0, "15-bit green");
    gltest::expect_px(px(2, 0), {0, 0, 248, 255}, 0, "15-bit blue with the mask bit");
    gltest::expect_px(px(3, 0), kMarker, 0, "15-bit word 0 discarded");
    gltest::expect_px(px(0, 2), kMarker, 0, "4-bit CLUT word 0 discarded");
    gltest::expect_px(px(1, 2), kBlackMask, 0, "4-bit CLUT word 0x8000 drawn");
    gltest::expect_px(px(2, 2), kRed, 0, "4-bit index 2");
    gltest::expect_px(px(3, 2), kBlue, 0, "4-bit index 3");
    gltest::expect_px(px(0, 4), kGreen, 0, "8-bit index 2");
    gltest::expect_px(px(1, 4), kRed, 0, "8-bit index 3");
}

TEST_F(Textured, TextureWindowAndUvLimits) {
    // Page (576, 0): u 0..3 blue, 8..11 red.
    for (int u = 0; u < 4; ++u) put(576 + u, 0, 0x7C00);
    for (int u = 8; u < 12; ++u) put(576 + u, 0, 0x001F);
    // Page (576, 1): u 42 red, u 44 green.
    put(576 + 42, 1, 0x001F);
    put(576 + 44, 1, 0x03E0);
    begin();
    Prim window{576, 0};
    window.tw = float(1 | (1 << 10));  // mask x 1, offset x 1: u = (u & ~8) | 8
    draw_row(window, 0, 0, 4, 0, 4);
    Prim limited{576, 1};
    limited.lim[0] = 40;
    limited.lim[2] = 42;
    draw_row(limited, 0, 2, 1, 300, 300);  // 300 wraps to 44, clamped to 42
    Prim open{576, 1};
    draw_row(open, 1, 2, 1, 300, 300);  // 300 wraps to 44
    for (int x = 0; x < 4; ++x) gltest::expect_px(px(x, 0), kRed, 0, "window");
    gltest::expect_px(px(0, 2), kRed, 0, "wrapped and clamped");
    gltest::expect_px(px(1, 2), kGreen, 0, "wrapped");
}

TEST_F(Textured, ModulationMaskPassesAndTheDualSourceFactor) {
    put(704, 0, 8 | (8 << 5) | (8 << 10));
    put(705, 0, 0x7C00 | 0x8000);
    put(706, 0, 0x001F);
    begin();
    Prim p{704, 0};
    p.raw = 0;
    p.colour = 1.0f;
    draw_row(p, 0, 0, 1, 0, 1);  // 8 x 255 / 128: 15
    p.colour = 0.5f;
    draw_row(p, 1, 0, 1, 0, 1);  // neutral
    p.raw = 1;
    p.colour = 1.0f;
    draw_row(p, 2, 0, 1, 0, 1);  // raw: no modulation
    gl.p_glUniform1i(gls.tex_u.u_semipass, 1);
    draw_row(p, 0, 2, 3, 0, 3);  // only texels without the mask bit
    gl.p_glUniform1i(gls.tex_u.u_semipass, 2);
    draw_row(p, 0, 4, 3, 0, 3);  // only texels with it
    gl.p_glUniform1i(gls.tex_u.u_semipass, 0);
    // Average blending through the second output: src / 2 + dst / 2.
    gl.p_glEnable(GL_BLEND);
    gl.p_glBlendFunc(GL_ONE, GL_SRC1_ALPHA);
    gl.p_glUniform1i(gls.tex_u.u_semimode, 4);
    p.semi = 1;
    draw_row(p, 1, 6, 2, 1, 3);
    gl.p_glDisable(GL_BLEND);
    const int doubled = 15 * 8, plain = 8 * 8;
    gltest::expect_px(px(0, 0), {doubled, doubled, doubled, 0}, 0,
                      "vertex colour 1.0 nearly doubles");
    gltest::expect_px(px(1, 0), {plain, plain, plain, 0}, 0, "vertex colour 0.5 is neutral");
    gltest::expect_px(px(2, 0), {plain, plain, plain, 0}, 0, "raw texture");
    gltest::expect_px(px(1, 2), kMarker, 0, "pass 1 drops the mask texel");
    gltest::expect_px(px(2, 2), kRed, 0, "pass 1 keeps the others");
    gltest::expect_px(px(0, 4), kMarker, 0, "pass 2 drops texels without the mask");
    gltest::expect_px(px(1, 4), {0, 0, 248, 255}, 0, "pass 2 keeps the mask texel");
    gltest::expect_px(px(1, 6), {0, 128, 124, 255}, 1, "mode 1 averages with the target");
    gltest::expect_px(px(2, 6), kRed, 0, "no mask bit: no blending factor");
}

TEST_F(Textured, BilinearKeepsCutOutEdgesAndStableMatchesNearestAtOneToOne) {
    // Row 0: red, transparent, blue. Row 1: red, blue.
    put(832, 0, 0x001F);
    put(834, 0, 0x7C00);
    put(832, 1, 0x001F);
    put(833, 1, 0x7C00);
    put(834, 1, 0x03E0);
    begin(1);
    Prim cut{832, 0};
    draw_row(cut, 0, 0, 4, 0, 2);  // magnified twice
    Prim solid{832, 1};
    draw_row(solid, 0, 2, 4, 0, 2);
    gl.p_glUniform1i(gls.tex_u.u_filter, 2);
    draw_row(solid, 0, 4, 3, 0, 3);
    gltest::expect_px(px(1, 0), kRed, 2, "edge beside a transparent texel keeps its colour");
    gltest::expect_px(px(2, 0), kMarker, 0, "transparent base discards");
    const gltest::Px mixed = px(1, 2);
    EXPECT_NEAR(mixed.r, 126, 4);
    EXPECT_NEAR(mixed.b, 122, 4);
    gltest::expect_px(px(0, 4), kRed, 1, "stable 1:1");
    gltest::expect_px(px(1, 4), kBlue, 1, "stable 1:1");
    gltest::expect_px(px(2, 4), kGreen, 1, "stable 1:1");
}

TEST_F(Textured, PerspectiveWeightsGiveThePerspectiveMapping) {
    // Page (896, 0): texel u has red level u.
    for (int u = 0; u < 8; ++u) put(896 + u, 0, uint16_t(u));
    begin();
    Prim p{896, 0};
    draw_row(p, 0, 0, 8, 0, 8);           // affine
    draw_row(p, 0, 2, 8, 0, 8, 0, 1, 3);  // q from 1 to 3
    draw_row(p, 0, 4, 8, 0, 8, 0, 2, 2);  // equal weights: affine again
    for (int x = 0; x < 8; ++x) {
        // Perspective: u = 24 s / (1 + 2 s), s the fragment centre's place
        // along the row (the sub-pixel shift puts it 1/64 past the pixel).
        const double s = (x + 0.015625) / 8.0;
        const int persp = int(24.0 * s / (1.0 + 2.0 * s));
        EXPECT_EQ(px(x, 0).r, x * 8) << x;
        EXPECT_EQ(px(x, 2).r, persp * 8) << x;
        EXPECT_EQ(px(x, 4).r, x * 8) << x;
    }
}

TEST_F(Textured, StableFootprintLeftOfZeroStaysInsideTheUvLimits) {
    // Page (960, 0): u 0..3 red, u 255 green. Minified twice, the footprint
    // of pixel 0 reaches u = -1, which must not wrap to 255.
    for (int u = 0; u < 4; ++u) put(960 + u, 0, 0x001F);
    put((960 + 255) & 1023, 0, 0x03E0);  // VRAM x wraps at 1024
    begin(2);
    Prim p{960, 0};
    draw_row(p, 0, 0, 2, 0, 4);
    EXPECT_EQ(px(0, 0).g, 0);
    EXPECT_EQ(px(0, 0).r, 248);
}

}  // namespace
