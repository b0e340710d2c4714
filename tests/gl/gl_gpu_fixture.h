// The GPU core on the OpenGL backend over a context at a chosen scale, fed
// GP0 packets, with a patterned background uploaded through GP0 and the
// comparison of the host copy with the GPU's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "render/gl/gl_hires.h"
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

// How a host picture and a GPU picture differ over (0, 0)-(w, h), against
// the background they were drawn over, where colour channels may differ by
// up to max_step.
struct Difference {
    int cover = 0;      // words one side wrote and the other left, or wrote a
                        // different number of times, or far apart in colour
    int colour = 0;     // words both wrote, within max_step
    int texel_bit = 0;  // words apart only in a mask bit the GPU set (when
                        // counted apart)
};

inline Difference compare_pictures(const std::vector<uint16_t>& host,
                                   const std::vector<uint16_t>& gpu, int w, int h, int max_step,
                                   bool texel_bit_apart = false) {
    Difference d;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t a = host[size_t(y) * 1024 + size_t(x)];
            const uint16_t b = gpu[size_t(y) * 1024 + size_t(x)];
            if (a == b) continue;
            if (texel_bit_apart && (a ^ b) == 0x8000 && (b & 0x8000)) {
                ++d.texel_bit;
                continue;
            }
            const uint16_t bg = background_word(x, y);
            int step = 0;
            for (int k = 0; k < 15; k += 5) {
                const int s = std::abs(int((a >> k) & 31) - int((b >> k) & 31));
                step = s > step ? s : step;
            }
            if (a == bg || b == bg || (a & 0x8000) != (b & 0x8000) || step > max_step)
                ++d.cover;
            else
                ++d.colour;
        }
    return d;
}

// Words of (0, 0)-(w, h) where two pictures differ.
inline int words_differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int w,
                           int h) {
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            n += a[size_t(y) * 1024 + size_t(x)] != b[size_t(y) * 1024 + size_t(x)];
    return n;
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

// The GPU core over a context of its own at a scale, with the
// high-resolution window forced on or off; with it on, the tile over
// columns 0 to 319 is made before anything is drawn. A test may bring one
// up and take it down several times.
class GlScaledGpu : public GlGpu {
protected:
    void SetUp() override { GlWindow::SetUp(); }
    // False when the window's tile could not be made.
    bool bring_up(int scale, bool window) {
        setenv("PSX_GL_HIRES_WINDOW", window ? "1" : "0", 1);
        glb_set_scale(scale);
        EXPECT_NE(init(), 0);
        testing::internal::CaptureStdout();
        gr_set_backend(1);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0xE6000000u});
        return !window || hiw_ensure(0, 320) != nullptr;
    }
    // The renderer's log since the bring-up.
    static std::string take_down() {
        gr_set_backend(0);
        gl_renderer_shutdown();
        unsetenv("PSX_GL_HIRES_WINDOW");
        return testing::internal::GetCapturedStdout();
    }
    // What draw leaves in the display (0, 0)-(320, 240) at scale 2, read at
    // that scale.
    std::vector<uint32_t> picture_at_2x(bool window, void (*draw)()) {
        std::vector<uint32_t> px(size_t(640) * 480);
        const bool tiled = bring_up(2, window);
        draw();
        int w = 0, h = 0;
        const int got =
            gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), int(px.size()), &w, &h);
        const std::string log = take_down();
        EXPECT_TRUE(tiled) << log;
        EXPECT_EQ(got, 640 * 480) << log;
        return px;
    }
};

// The same at scale 3, the GPU limit set to just allow it.
class GlGpuScale3 : public GlGpu {
protected:
    void SetUp() override {
        setenv("PSX_GL_MAX_DIM", "3072", 1);
        GlGpu::SetUp();
    }
    void TearDown() override {
        unsetenv("PSX_GL_MAX_DIM");
        GlGpu::TearDown();
    }
    int scale() const override { return 3; }
};

}  // namespace gltest
