/*
 * Holds a moment for inspection: a capture mark notes the frame, saves the wide picture as a PNG
 * when the renderer supports it, and sets three diagnostic rings to frozen. The mark, release,
 * reset and state calls share s_capture, whose frozen flag makes further marks return 0 until a
 * release. The PNG writer can also be called alone; it returns null on success or a fixed error
 * text.
 */
#include "reports/debug_capture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "diagnostics/debug_globals.h"
#include "diagnostics/gpu_timeline.h"
#include "diagnostics/present_image_ring.h"
#include "platform/png_writer.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

DebugCaptureState s_capture;

void freeze_rings(int frozen) {
    gpu_gp0_ring_set_frozen(frozen);
    present_image_ring_set_frozen(frozen);
    gpu_timeline_set_frozen(frozen);
}

}  // namespace

extern "C" const char* write_wide_png(const char* path, int* out_w, int* out_h) {
    const int extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.display_disabled || info.width == 0 || info.height == 0) return "display disabled";
    const int scale = gr_scale() > 1 ? gr_scale() : 1;
    // At scale 2, a 320 by 240 display with an extra of 106 gives a picture of 852 by 480.
    const int width = scale * (int(info.width) + extra);
    const int height = scale * int(info.height);
    std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]);
    if (!argb) return "alloc failed";
    if (gr_render_wide_display(argb.get(), width * 4, int(info.display_x), int(info.display_y),
                               int(info.height)) <= 0)
        return "no wide surface for displayed buffer";
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 3]);
    if (!rgb) return "alloc failed";
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
        // Each pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; 0x00112233
        // is stored as bytes 11 22 33 in hex, and the top byte is dropped.
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return "cannot open file";
    const int ok = png_write_rgb(f, rgb.get(), unsigned(width), unsigned(height));
    std::fclose(f);
    if (!ok) return "png encode failed";
    if (out_w) *out_w = width;
    if (out_h) *out_h = height;
    return nullptr;
}

extern "C" int debug_server_capture_mark(void) {
    if (s_capture.s_capture_frozen) return 0;
    s_capture.s_capture_mark_count++;
    s_capture.s_capture_mark_frame = s_frame_count;
    std::snprintf(s_capture.s_capture_wide_path, sizeof s_capture.s_capture_wide_path,
                  "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_capture.s_capture_mark_frame));
    gl_renderer_sync_cpu();
    // Cleared first, so an unsupported or failed wide picture leaves 0 although the path is
    // already filled in; the mark itself still succeeds.
    s_capture.s_capture_wide_ok = 0;
    if (gr_wide_supported())
        s_capture.s_capture_wide_ok =
            write_wide_png(s_capture.s_capture_wide_path, nullptr, nullptr) == nullptr ? 1 : 0;
    s_capture.s_capture_frozen = 1;
    freeze_rings(1);
    return 1;
}

extern "C" void debug_capture_release(void) {
    s_capture.s_capture_frozen = 0;
    freeze_rings(0);
}

extern "C" void debug_capture_reset_for_tests(void) {
    // Released first, because clearing the struct alone would leave the rings frozen.
    debug_capture_release();
    s_capture = DebugCaptureState{};
}

extern "C" int debug_capture_frozen(void) { return s_capture.s_capture_frozen; }
extern "C" const DebugCaptureState* debug_capture_state(void) { return &s_capture; }
