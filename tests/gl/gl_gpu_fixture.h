// The GPU core on the OpenGL backend over a context at a chosen scale, fed
// GP0 packets, with a patterned background uploaded through GP0 and the
// comparison of the host copy with the GPU's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gl_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace gltest {

inline uint32_t vertex(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

inline void gp0(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

// The background word of (x, y): every colour channel varies, and one
// pixel in five carries the mask bit.
inline uint16_t background_word(int x, int y) {
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    const uint16_t rgb = uint16_t((h >> 7) & 0x7FFF);
    return uint16_t(rgb | ((((x >> 2) + (y >> 2)) % 5 == 0) ? 0x8000 : 0));
}

class GlGpu : public GlWindow {
protected:
    void SetUp() override {
        GlWindow::SetUp();
        if (IsSkipped()) return;
        glb_set_scale(scale());
        ASSERT_NE(init(), 0);
        testing::internal::CaptureStdout();
        gr_set_backend(1);
        gpu_init();
        testing::internal::GetCapturedStdout();
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0xE6000000u});
    }
    void TearDown() override {
        if (!IsSkipped()) {
            gr_set_backend(0);
            gl_renderer_set_cpu_auth_dual(0);
        }
        GlWindow::TearDown();
    }
    virtual int scale() const { return 1; }
    // The background over (x, y, w, h) through a GP0 transfer.
    static void upload_background(int x, int y, int w, int h) {
        gp0({0xA0000000u, vertex(x, y), uint32_t(h) << 16 | uint32_t(w)});
        uint32_t word = 0;
        int n = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                word |= uint32_t(background_word(x + c, y + r)) << (16 * (n & 1));
                if (++n % 2 == 0) {
                    gpu_write_gp0(word);
                    word = 0;
                }
            }
        if (n & 1) gpu_write_gp0(word);
    }
    // Words where the host copy and the GPU's differ.
    static uint32_t diff_count() {
        uint32_t n = 0;
        EXPECT_GT(gl_renderer_vram_diff(&n, nullptr, nullptr, nullptr), 0);
        return n;
    }
    // The GPU's whole VRAM, packed and read back.
    static std::vector<uint16_t> gpu_words() {
        std::vector<uint16_t> out(size_t(1024) * 512);
        EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, out.data()), 1);
        return out;
    }
    static std::vector<uint16_t> host_words() {
        const uint16_t* v = gpu_get_vram();
        return std::vector<uint16_t>(v, v + size_t(1024) * 512);
    }
};

}  // namespace gltest
