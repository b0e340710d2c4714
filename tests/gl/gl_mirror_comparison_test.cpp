// Uploads, fills, copies and flat rectangles at scale 2: the OpenGL
// renderer's picture, with the high-resolution window off and on, against
// the software mirror drawn from the same packets.
#include <string>
#include <vector>

#include "gl_gpu_fixture.h"
#include "render/gl/gl_hires.h"

using namespace gltest;

namespace {

// Uploads, fills, copies and flat rectangles at scale 2 drawn by the
// software mirror and by the OpenGL renderer from the same packets.
class MirrorComparison : public GlScaledGpu {
protected:
    static void packets() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        gp0({0x02203040u, vertex(16, 16), 32u << 16 | 64u});
        gp0({0x80000000u, vertex(0, 0), vertex(250, 180), 40u << 16 | 48u});
        gp0({0x6000A0F0u, vertex(100, 30), 50u << 16 | 70u});
        gp0({0xE1000000u | 1u << 5});
        gp0({0x62406080u, vertex(120, 50), 60u << 16 | 90u});
        gp0({0xE1000000u | 2u << 5});
        gp0({0x7A00FF00u, vertex(10, 200)});
        gp0({0xE6000001u});
        gp0({0x680000FFu, vertex(300, 5)});
        gp0({0xE6000002u});
        gp0({0x60FFFFFFu, vertex(0, 100), 40u << 16 | 320u});
        gp0({0xE6000000u});
        gp0({0x80000000u, vertex(100, 30), vertex(5, 60), 20u << 16 | 30u});
    }

    // The picture as 5-bit channels, so that the two colour expansions meet.
    static std::vector<uint32_t> five_bit(const std::vector<uint32_t>& px) {
        std::vector<uint32_t> out(px.size());
        for (size_t i = 0; i < px.size(); ++i) out[i] = (px[i] >> 3) & 0x1F1F1Fu;
        return out;
    }

    static std::vector<uint32_t> software() {
        std::vector<uint32_t> px(size_t(640) * 480);
        gr_set_backend(0);
        gpu_init();
        gr_set_scale(2);
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0xE6000000u});
        packets();
        EXPECT_EQ(gr_render_display_hires(px.data(), 640 * 4, 0, 0, 320, 240), 640 * 480);
        gr_set_scale(1);
        return five_bit(px);
    }

    std::vector<uint32_t> opengl(bool window) { return five_bit(picture_at_2x(window, packets)); }
};

TEST_F(MirrorComparison, FillsCopiesUploadsAndFlatRectanglesMatchTheSoftwareMirror) {
    const std::vector<uint32_t> sw = software();
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window on" : "window off");
        const std::vector<uint32_t> gpu = opengl(window);
        int differing = 0, first = -1;
        for (size_t i = 0; i < sw.size(); ++i)
            if (sw[i] != gpu[i] && differing++ == 0) first = int(i);
        EXPECT_EQ(differing, 0) << "first at x " << first % 640 << " y " << first / 640
                                << ": software " << std::hex << (first >= 0 ? sw[size_t(first)] : 0)
                                << ", GPU " << (first >= 0 ? gpu[size_t(first)] : 0);
    }
}

}  // namespace
