// PNG output of the displayed picture and of VRAM.
#include <stb/stb_image_write.h>

#include <vector>

#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "tools/runner/runner.h"

namespace runner {

namespace {
constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;

// Red sits in the low five bits, green above it, blue above that; bit 15 is ignored.
void rgb555(uint16_t p, uint8_t* out) {
    // Full-scale expansion: 31 becomes 255.
    const uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    // Repeating the top three bits at the bottom spreads the range evenly: 16 gives 128 | 4 = 132.
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(g << 3 | g >> 2);
    out[2] = uint8_t(b << 3 | b >> 2);
}
}  // namespace

bool write_png(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb) {
    // An empty picture is refused before `rgb` is looked at, so a caller may arrive here with an
    // empty buffer.
    if (width == 0 || height == 0) return false;
    return stbi_write_png(path.c_str(), int(width), int(height), 3, rgb, int(width * 3)) != 0;
}

bool write_argb_png(const std::string& path, uint32_t width, uint32_t height,
                    const uint32_t* argb) {
    // Widening before the multiplication keeps the size from wrapping at 32 bits.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
        // The top byte, alpha, is dropped: 0xFF102030 is stored as 10 20 30.
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    return write_png(path, width, height, rgb.data());
}

bool write_vram_png(const std::string& path) {
    const uint16_t* vram = gpu_get_vram();
    if (vram == nullptr) return false;
    std::vector<uint8_t> rgb(size_t(kVramWidth) * kVramHeight * 3);
    for (size_t i = 0; i < size_t(kVramWidth) * kVramHeight; i++) rgb555(vram[i], &rgb[i * 3]);
    return write_png(path, kVramWidth, kVramHeight, rgb.data());
}

bool write_display_png(const std::string& path) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A display turned off still has a size; its picture is black.
    const uint32_t w = info.width, h = info.height;
    // These limits also bound the buffer below to 2048 * 1024 * 3 bytes.
    if (w == 0 || h == 0 || w > 2048 || h > 1024) return false;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The vector starts zeroed, so skipping the loop is what leaves the picture black.
    if (!info.display_disabled)
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
            }
    return write_png(path, w, h, rgb.data());
}

bool write_hires_png(const std::string& path, bool opengl) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = int(info.width), h = int(info.height);
    const int s = gr_scale() > 1 ? gr_scale() : 1;
    // With a scale of at most 32 the buffer holds at most 32768 * 16384 = 2^29 pixels, so its size
    // still fits the int passed to the renderer.
    if (w <= 0 || h <= 0 || w > 1024 || h > 512 || s > 32) return false;
    std::vector<uint32_t> argb(size_t(w) * size_t(h) * size_t(s) * size_t(s));
    int ow = 0, oh = 0;
    if (opengl) {
        // The capacity is passed in pixels, and the size written to the PNG is the one reported
        // back through `ow` and `oh`.
        const int n = gl_renderer_read_display_hires(int(info.display_x), int(info.display_y), w, h,
                                                     argb.data(), int(argb.size()), &ow, &oh);
        if (n <= 0) return false;
    } else {
        ow = w * s;
        oh = h * s;
        // Here the row length is in bytes, four per pixel.
        if (gr_render_display_hires(argb.data(), ow * 4, int(info.display_x), int(info.display_y),
                                    w, h) <= 0)
            return false;
    }
    return write_argb_png(path, uint32_t(ow), uint32_t(oh), argb.data());
}

}  // namespace runner
