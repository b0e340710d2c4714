// The 24-bit display under the OpenGL renderer is scanned out of the host
// copy, as the software renderer's is. Each case runs a scene twice: in
// dual raster (the host copy is the software rasteriser's picture) and
// GPU-authoritative, and stages the displayed picture at the same points
// through the frontend's present. Both must give the same pixels: right
// after the display enters 24-bit mode over a picture the GPU drew, after
// movie frames uploaded with no present between them (frames falling
// behind), and after a present held while the display height changes.
#include <string>
#include <vector>

#include "gl_gpu_fixture.h"
#include "host/frontend/sw_present.h"

namespace {

using gltest::gp0;
using gltest::vertex;

// The movie frame n: 480 x 240 words of 24-bit pixels, varying by column,
// row and frame.
std::vector<uint32_t> movie_frame(int n) {
    std::vector<uint32_t> p = {0xA0000000u, vertex(0, 0), 240u << 16 | 480u};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 480; x += 2) {
            const uint32_t a = uint32_t(x * 7 + y * 3 + n * 40) & 0xFFFF;
            const uint32_t b = uint32_t(x * 5 ^ (y * 11 + n)) & 0xFFFF;
            p.push_back(a | b << 16);
        }
    return p;
}

// The steps of a scene; the picture is staged after each one that asks.
struct Step {
    const char* name;
    void (*run)();
    bool stage;
};

void draw_15bit_scene() {
    gpu_write_gp1(0x08000001);  // 320 x 240, 15-bit
    gp0({0x02203040u, vertex(0, 0), 240u << 16 | 480u});
    gp0({0x6000A0F0u, vertex(20, 10), 200u << 16 | 300u});
    gp0({0x62F000FFu, vertex(200, 20), 190u << 16 | 270u});
}

const Step kScene[] = {
    {"15-bit picture drawn", draw_15bit_scene, false},
    {"display enters 24-bit mode", [] { gpu_write_gp1(0x08000011); }, true},
    {"one movie frame", [] { gp0(movie_frame(0)); }, true},
    {"three frames without a present",
     [] {
         for (int n = 1; n <= 3; ++n) gp0(movie_frame(n));
     },
     true},
    {"slices of a frame",
     [] {
         for (int x = 0; x < 480; x += 24) {
             std::vector<uint32_t> p = {0xA0000000u, vertex(x, 0), 240u << 16 | 24u};
             for (int i = 0; i < 24 * 240 / 2; ++i) p.push_back(uint32_t(x * 977 + i * 31));
             gp0(p);
         }
     },
     true},
    {"height change holds the present",
     [] {
         gpu_write_gp1(0x07000000u | 16u | (16u + 200u) << 10);
         gp0(movie_frame(5));
     },
     true},
    {"back to 15-bit and again 24-bit",
     [] {
         gpu_write_gp1(0x08000001);
         gp0({0x6000F0A0u, vertex(10, 10), 150u << 16 | 300u});
         gpu_write_gp1(0x08000011);
     },
     true},
};

class Depth24Present : public gltest::GlGpu {
protected:
    // The staged pictures of the scene, one per staging step.
    static std::vector<std::vector<uint32_t>> run_scene(bool dual) {
        gl_renderer_set_cpu_auth_dual(dual ? 1 : 0);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0xE6000000u});
        gpu_write_gp1(0x03000000u);  // display on
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 512, 64);
        sw_present_reset_run();
        std::vector<std::vector<uint32_t>> out;
        for (const Step& s : kScene) {
            s.run();
            if (!s.stage) continue;
            GpuDisplayInfo info{};
            gpu_get_display_info(&info);
            EXPECT_EQ(info.depth24, 1u) << s.name;
            SwStagedFrame f{};
            EXPECT_EQ(sw_present_stage(&info, &f), 0) << s.name;
            out.emplace_back(f.pixels, f.pixels + size_t(f.w) * f.h);
        }
        return out;
    }
};

TEST_F(Depth24Present, TheGpuShowsTheSoftwarePictureAtEveryStep) {
    const std::vector<std::vector<uint32_t>> software = run_scene(true);
    const std::vector<std::vector<uint32_t>> gpu = run_scene(false);
    ASSERT_EQ(software.size(), gpu.size());
    size_t k = 0;
    for (const Step& s : kScene) {
        if (!s.stage) continue;
        const std::vector<uint32_t>& a = software[k];
        const std::vector<uint32_t>& b = gpu[k++];
        ASSERT_EQ(a.size(), b.size()) << s.name;
        int differ = 0, first = -1;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) {
                first = first < 0 ? int(i) : first;
                ++differ;
            }
        EXPECT_EQ(differ, 0) << s.name << ", first at pixel " << first;
    }
}

}  // namespace
