// Screenshots as debug commands, taken between guest instructions.
#include "reports/debug_cmd_screenshot.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "reports/debug_capture.h"
#include "reports/debug_cmd_files.h"
#include "diagnostics/debug_reply.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

constexpr size_t kEchoBytes = DEBUG_PATH_BYTES * 6;
// Upper bounds for the picture at native size. They also bound the buffers: 640 x 512 x 3 is
// 983,040 bytes of RGB at most in handle_screenshot_file.
constexpr uint32_t kMaxWidth = 640, kMaxHeight = 512;
// Counted in pixels, not bytes: at four bytes each, handle_wide_full allocates 16 MiB.
constexpr uint32_t kWideFullPixels = 4194304;

// The request's path, or the command's default name, under the path rule.
bool file_path(int id, const char* req, const char* def, char* path) {
    // A request without a usable path falls back to the default name, and that name goes through
    // the same check as a given one. On false the handlers return without sending anything
    // themselves, so they rely on debug_path_allowed, which is given the id, for the answer.
    if (!debug_request_path(req, path, DEBUG_PATH_BYTES)) {
        std::snprintf(path, DEBUG_PATH_BYTES, "%s", def);
    }
    return debug_path_allowed(id, path) != 0;
}

GpuDisplayInfo display() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info;
}

// A zero width or height counts as disabled, so the handlers that ask this first never size a
// buffer or write a PNG for an empty picture.
bool disabled(const GpuDisplayInfo& info) {
    return info.display_disabled || info.width == 0 || info.height == 0;
}

// A scale below 1 is taken as 1, which keeps the sizes multiplied by it from becoming zero or
// negative.
int internal_scale() { return std::max(gr_scale(), 1); }

// Returns null when memory runs out instead of throwing. A request for zero pixels still allocates
// one, so null only ever means failure. The contents are uninitialised until a renderer call fills
// them.
std::unique_ptr<uint32_t[]> pixels(size_t n) {
    return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[n ? n : 1]);
}

// The written file's path and size; `scale` added when not negative.
void reply_written(int id, const char* path, unsigned w, unsigned h, int scale) {
    char echo[kEchoBytes];
    debug_path_echo(echo, sizeof echo, path);
    // A scale of -1 drops the key for pictures that have no scale to report; the high-resolution
    // handlers pass 1 or more.
    if (scale < 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}",
                              id, echo, w, h);
    else
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,"
            "\"scale\":%d}",
            id, echo, w, h, scale);
}

}  // namespace

extern "C" void handle_screenshot_file(int id, const char* req) {
    char path[DEBUG_PATH_BYTES];
    if (!file_path(id, req, "psx_screenshot.png", path)) return;
    const GpuDisplayInfo info = display();
    if (disabled(info)) return debug_server_send_error(id, "display disabled");
    // Has to come before the pixel loop: the loop reads through the GPU module and not through the
    // GL renderer, so what GL holds must be brought over first.
    gl_renderer_sync_cpu();
    // The limits crop and do not shrink: a display 700 wide is saved as its leftmost 640 columns.
    const uint32_t w = std::min(info.width, kMaxWidth), h = std::min(info.height, kMaxHeight);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(w) * h * 3]);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    for (uint32_t row = 0; row < h; row++)
        for (uint32_t col = 0; col < w; col++) {
            // Three bytes per pixel, rows packed without padding. With w = 320, row 2 and column 5
            // start at byte (2 * 320 + 5) * 3 = 1935.
            uint8_t* p = &rgb[(size_t(row) * w + col) * 3];
            gpu_display_pixel_rgb(&info, col, row, &p[0], &p[1], &p[2]);
        }
    if (const char* err = debug_write_rgb_png(path, rgb.get(), w, h))
        return debug_server_send_error(id, err);
    reply_written(id, path, w, h, -1);
}

// Tries three sources in turn, each used only if the one before failed: the GL renderer's own
// high-resolution read, the backend's scaled render, then the backend's native-size render. The
// reply's size and scale describe the source that worked.
extern "C" void handle_screenshot_hires(int id, const char* req) {
    char path[DEBUG_PATH_BYTES];
    if (!file_path(id, req, "psx_screenshot_hires.png", path)) return;
    const GpuDisplayInfo info = display();
    if (disabled(info)) return debug_server_send_error(id, "display disabled");
    // Refused before any allocation. handle_screenshot_file has no such limit, because it converts
    // pixel by pixel from the display information.
    if (info.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    const int s = internal_scale();
    const int w = int(std::min(info.width, kMaxWidth)), h = int(std::min(info.height, kMaxHeight));
    // The scaled size of the cropped picture: 320 x 240 at scale 4 gives 1280 x 960, a buffer of
    // 1,228,800 pixels.
    const int tw = s * w, th = s * h;
    auto buf = pixels(size_t(tw) * size_t(th));
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const int x = int(info.display_x), y = int(info.display_y);
    bool hires = false;
    if (gl_renderer_active() && s >= 2) {
        int ow = 0, oh = 0;
        // A read that reports any size other than tw x th is rejected, because the PNG below would
        // be written with the wrong row length.
        hires = gl_renderer_read_display_hires(x, y, w, h, buf.get(), tw * th, &ow, &oh) > 0 &&
                ow == tw && oh == th;
    }
    // The second argument is the row pitch in bytes, hence the 4. Only a full count of tw * th
    // pixels is accepted.
    if (!hires) hires = gr_render_display_hires(buf.get(), tw * 4, x, y, w, h) == tw * th;
    int out_w = tw, out_h = th, scale = s;
    if (!hires) {
        // Reuses the same buffer, which is large enough because s is at least 1. Whatever a failed
        // attempt left there is overwritten, and the output size and scale drop to native.
        if (gr_render_display(buf.get(), w * 4, x, y, w, h) != w * h)
            return debug_server_send_error(id, "no display surface");
        out_w = w;
        out_h = h;
        scale = 1;
    }
    if (const char* err = debug_write_argb_png(path, buf.get(), unsigned(out_w), unsigned(out_h)))
        return debug_server_send_error(id, err);
    reply_written(id, path, unsigned(out_w), unsigned(out_h), scale);
}

extern "C" void handle_screenshot_wide_hires(int id, const char* req) {
    char path[DEBUG_PATH_BYTES];
    if (!file_path(id, req, "psx_screenshot_wide_hires.png", path)) return;
    const GpuDisplayInfo info = display();
    if (disabled(info)) return debug_server_send_error(id, "display disabled");
    const int64_t s = internal_scale();
    const int64_t wide_w = int64_t(gpu_ws_display_width()) + std::max(ws_nw_extra(), 0);
    // Pixels from the top of the surface down to the bottom of the displayed band, at internal
    // scale. Scale 4, display_y 240, height 240 and a wide width of 428 give 16 * 480 * 428 =
    // 3,287,040. The factors are 64-bit so the product cannot wrap in 32 bits.
    const int64_t budget = s * s * (int64_t(info.display_y) + info.height) * wide_w;
    // A budget from 67,108,865 to 268,435,455 is used as it is; any other value gives 67,108,864
    // pixels, which is 256 MiB.
    const uint32_t capacity =
        budget >= 67108865 && budget <= 268435455 ? uint32_t(budget) : 67108864u;
    auto buf = pixels(capacity);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    int sw = 0, sh = 0;
    // Defaults to the displayed picture's left edge, while handle_wide_full defaults to 0.
    const int base = json_get_int(req, "base_x", int(info.display_x));
    if (gr_wide_dump_full(buf.get(), capacity, &sw, &sh, base) <= 0 || sw <= 0 || sh <= 0)
        return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    // Cuts the displayed band out of the full surface. At scale 2 with display_y 16 and height
    // 240, the band starts at row 32 and has 480 rows; on a surface of only 400 rows it is cut to
    // 400 - 32 = 368.
    const int64_t first = std::max<int64_t>(s * info.display_y, 0);
    const int64_t rows = std::min<int64_t>(s * info.height, int64_t(sh) - first);
    if (rows <= 0) return debug_server_send_error(id, "display band outside the surface");
    // Surface rows are sw pixels apart, so adding first * sw skips the rows above the band without
    // copying.
    if (const char* err =
            debug_write_argb_png(path, buf.get() + first * sw, unsigned(sw), unsigned(rows)))
        return debug_server_send_error(id, err);
    reply_written(id, path, unsigned(sw), unsigned(rows), int(s));
}

extern "C" void handle_wide_shot(int id, const char* req) {
    char path[DEBUG_PATH_BYTES];
    if (!file_path(id, req, "psx_wide.png", path)) return;
    gl_renderer_sync_cpu();
    if (!gr_wide_supported())
        return debug_server_send_error(id, "active backend has no wide compositor");
    int w = 0, h = 0;
    if (const char* err = write_wide_png(path, &w, &h)) return debug_server_send_error(id, err);
    reply_written(id, path, unsigned(w), unsigned(h), -1);
}

extern "C" void handle_wide_full(int id, const char* req) {
    char path[DEBUG_PATH_BYTES];
    if (!file_path(id, req, "psx_wide_full.png", path)) return;
    gl_renderer_sync_cpu();
    auto buf = pixels(kWideFullPixels);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    int sw = 0, sh = 0;
    // Takes the whole surface with no crop to the displayed band. A non-positive result and a
    // non-positive size both count as having no wide surface.
    if (gr_wide_dump_full(buf.get(), kWideFullPixels, &sw, &sh, json_get_int(req, "base_x", 0)) <=
            0 ||
        sw <= 0 || sh <= 0)
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    if (const char* err = debug_write_argb_png(path, buf.get(), unsigned(sw), unsigned(sh)))
        return debug_server_send_error(id, err);
    reply_written(id, path, unsigned(sw), unsigned(sh), -1);
}

// The wide picture when this frame has extra wide columns to show.
extern "C" void handle_present_screenshot(int id, const char* req) {
    // The chosen handler does its own path check and supplies its own default name, so without a
    // path the file is psx_wide.png or psx_screenshot.png depending on this test.
    if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, req);
    handle_screenshot_file(id, req);
}
