// Render passes over a GL context with the background uploaded, temporal
// blending set up for passes through its fake, and the pass state fresh.
#pragma once

#include <cstdlib>
#include <vector>

#include "gl_gpu_fixture.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/gl/gl_render_pass_plan.h"
#include "tests/fakes/gl_pass_blend_fake.h"

namespace gltest {

inline constexpr int kW = 320, kH = 240;  // the pass rectangle at (0, 0)

inline GlPassBlendView ready_view(int capture_w, int capture_h) {
    GlPassBlendView v{};
    v.enabled = 1;
    v.flip_source = 1;
    v.history_valid = 1;
    v.source_hz = 60;
    v.capture_w = capture_w;
    v.capture_h = capture_h;
    v.source_path = 0;
    return v;
}

inline uint32_t rgb(int r, int g, int b) {
    return uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
}

inline void fill(int x, int y, int w, int h, uint32_t colour) {
    gp0({0x02000000u | colour, vertex(x, y), uint32_t(h) << 16 | uint32_t(w)});
}

// A CPU-to-VRAM upload through the GPU's port, every pixel the value.
inline void upload(int x, int y, int w, int h, uint16_t value) {
    std::vector<uint32_t> words = {0xA0000000u, vertex(x, y), uint32_t(h) << 16 | uint32_t(w)};
    words.resize(words.size() + size_t(w * h + 1) / 2, uint32_t(value) * 0x10001u);
    gp0(words);
}

template <typename Base>
class PassesOver : public Base {
public:
    void SetUp() override {
        pss = GlPassState{};
        pps = GlPassPlanState{};
        Base::SetUp();
        if (this->IsSkipped()) return;
        g_pass_blend_fake = GlPassBlendFake{};
        const int s = gls.s_hr_scale;
        g_pass_blend_fake.view = ready_view(kW * s, kH * s);
        gl_renderer_pass_force_refuse(0);
        Base::upload_background(0, 0, 1024, 512);
        gl_renderer_flush_cpu_uploads();
    }
    // The three copies of VRAM: host words, the colour target's bytes and
    // the raw target's words.
    struct Vram {
        std::vector<uint16_t> host, raw;
        std::vector<uint8_t> colour;
        bool operator==(const Vram& o) const {
            return host == o.host && raw == o.raw && colour == o.colour;
        }
    };
    static Vram vram() {
        const int s = gls.s_hr_scale;
        Vram v;
        v.host = Base::host_words();
        v.colour.resize(size_t(1024) * s * 512 * s * 4);
        v.raw.resize(size_t(1024) * 512);
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_hr_fbo);
        gl.p_glReadPixels(0, 0, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE, v.colour.data());
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_raw_fbo);
        gl.p_glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, v.raw.data());
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return v;
    }
    // The first pixel of an image texture, RGBA.
    static uint32_t texel(GLuint tex, int x, int y) {
        uint8_t p[4] = {};
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, pass_tex_fbo(tex));
        gl.p_glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static int begin(int open = 1, int reuse = 0) {
        return gl_renderer_pass_begin(0, 0, kW, kH, open, 1, reuse);
    }
    static const GlPassGeneration& building() { return pss.s_pgen[1 - pss.s_pgen_cur]; }
    // Two kept passes: red at phase 40,000, then green at 20,000, each
    // filled at (0, 0).
    static void keep_two_images() {
        ASSERT_EQ(begin(), 1);
        fill(0, 0, 32, 32, rgb(255, 0, 0));
        gl_renderer_pass_end(40000, 1);
        ASSERT_EQ(begin(0), 1);
        fill(0, 0, 32, 32, rgb(0, 255, 0));
        gl_renderer_pass_end(20000, 1);
    }
};

using Passes = PassesOver<GlGpu>;
// At scale 3 the colour target and every image are three times larger.
using PassesScale3 = PassesOver<GlGpuScale3>;

}  // namespace gltest
