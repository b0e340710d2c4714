// The present rings, the presented-image ring and the present capture as
// debug commands, and the window size and display aspect setters.
#include "reports/debug_cmd_present.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "reports/debug_cmd_files.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_reply_text.h"
#include "diagnostics/present_image_ring.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/present_shot.h"
#include "platform/host_time.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu.h"

namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

constexpr size_t kEchoBytes = DEBUG_PATH_BYTES * 6;
constexpr unsigned kDumpWidth = 512, kDumpHeight = 240;

// The table is indexed by the stored value, so its order is part of the reply's meaning; values
// from 4 up show as a question mark.
const char* present_path_name(uint8_t path) {
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return path < 4 ? kNames[path] : "?";
}

const char* gl_present_kind_name(uint8_t kind) {
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp"};
    return kind < 5 ? kNames[kind] : "?";
}

// Asks for 300 events by default and turns 0 into 1 and 9999 into 4096. The limit also bounds the
// reply buffers, which take 112 bytes an event: 4096 * 112 + 96 = 458848.
int clamp_n(const char* req) { return std::clamp(json_get_int(req, "n", 300), 1, 4096); }

}  // namespace

extern "C" void handle_present_ring(int id, const char* req) {
    const int n = clamp_n(req);
    const uint64_t total = present_ring_total();
    const size_t cap = size_t(n) * 112 + 96;
    DebugReplyText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
    // Taking the smaller of n and total keeps the unsigned subtraction from wrapping: with n 300,
    // a total of 1000 starts at 700 and a total of 100 at 0.
    const uint64_t first = total - std::min<uint64_t>(uint64_t(n), total);
    bool any = false;
    // Stops 32 bytes before the end, which leaves space for the closing brackets.
    for (uint64_t seq = first; seq < total && t.size() < cap - 32; seq++) {
        PresentRingEntry e{};
        // A sequence number the ring cannot supply is skipped, so there may be fewer events than
        // asked for. The comma therefore depends on any and not on the position in the loop.
        if (!present_ring_get(seq, &e)) continue;
        // Rows are bare arrays to save space, so clients rely on the order of the values. tag_age
        // is limited to the 16-bit range, which keeps it within six characters.
        if (!t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u]", any ? "," : "", ull(seq),
                   e.frame, present_path_name(e.path), e.out_width, e.width, e.rows,
                   e.wide_fallback, e.game_mode, e.present_native_43,
                   std::clamp<int32_t>(e.tag_age, -32768, 32767), e.nw_extra, e.gte_verts,
                   e.ovh_prims))
            break;
        any = true;
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

extern "C" void handle_gl_present_ring(int id, const char* req) {
    const int n = clamp_n(req);
    const uint64_t total = gl_renderer_pres_total();
    const size_t cap = size_t(n) * 112 + 96;
    DebugReplyText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // now_ms keeps the low 32 bits of the host's monotonic clock and so wraps after about 49.7
    // days.
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, ull(total),
          uint32_t(psx_host_mono_ms()));
    const uint64_t first = total - std::min<uint64_t>(uint64_t(n), total);
    bool any = false;
    for (uint64_t seq = first; seq < total && t.size() < cap - 64; seq++) {
        GlPresentRecord r{};
        if (!gl_renderer_pres_get(seq, &r)) continue;
        // Passing gl_error through uint16_t keeps a code held in a signed field from being
        // sign-extended; 0x0502 prints as 1282. The last group is three colour values followed by
        // target_probed.
        if (!t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                   any ? "," : "", ull(seq), r.frame, gl_present_kind_name(r.kind), r.host_ms,
                   r.src_x, r.src_y, r.src_w, r.src_h, r.view_x, r.view_y, r.view_w, r.view_h,
                   r.probe_rgb[0], r.probe_rgb[1], r.probe_rgb[2], unsigned(uint16_t(r.gl_error)),
                   r.target_rgb[0], r.target_rgb[1], r.target_rgb[2], r.target_probed))
            break;
        any = true;
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

extern "C" void handle_present_image_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    int count = 0;
    present_image_ring_span(&oldest, &newest, &count);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,"
        "\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
        id, oldest, newest, count, present_image_ring_frozen(), PRESENT_IMAGE_SLOTS,
        PRESENT_IMAGE_ROWS);
}

extern "C" void handle_present_image_ring_get(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    char path[DEBUG_PATH_BYTES];
    if (frame < 0 || !debug_request_path(req, path, sizeof path))
        return debug_server_send_error(id, "need frame and path");
    // Nothing is sent here on refusal: debug_path_allowed receives the id and is left to answer.
    if (!debug_path_allowed(id, path)) return;
    uint8_t* rgb = nullptr;
    uint32_t width = 0;
    int height = 0;
    // On success the pixel buffer belongs to this handler.
    if (!present_image_ring_get_rgb(frame, &rgb, &width, &height))
        return debug_server_send_error(id, "frame not in presented-image ring");
    const char* err = debug_write_rgb_png(path, rgb, width, unsigned(height));
    // Freed before the error test, so that a failed write releases the pixels as well.
    std::free(rgb);
    if (err) return debug_server_send_error(id, "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"width\":%d,\"height\":%d}", id,
                          frame, int(width), height);
}

extern "C" void handle_window_size(int id, const char* req) {
    const int w = json_get_int(req, "w", -1);
    const int h = json_get_int(req, "h", -1);
    // A missing w or h arrives as -1, below the range named in the error text. The reply repeats
    // the requested size and does not measure the window.
    if (!psx_debug_window_size(w, h))
        return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

extern "C" void handle_display_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", -1);
    const int den = json_get_int(req, "den", -1);
    const int adaptive = json_get_int(req, "adaptive", 0) != 0;
    // A missing term is -1, which becomes 4294967295 as unsigned, far outside the 1..99 that the
    // error text allows.
    if (!psx_debug_display_aspect(unsigned(num), unsigned(den), adaptive))
        return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num,
                          den, adaptive);
}

// 512 x 240 pixels of VRAM from row y through the display colour table, as
// a 15-bit display at (0, y) would show them.
extern "C" void handle_dump_buffer(int id, const char* req) {
    char path[DEBUG_PATH_BYTES] = "psx_buffer.png";
    debug_request_path(req, path, sizeof path);
    if (!debug_path_allowed(id, path)) return;
    const int y = json_get_int(req, "y", 0);
    // Must come before the pixel reads, which would otherwise show what the CPU side held before
    // the sync.
    gl_renderer_sync_cpu();
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[kDumpWidth * kDumpHeight * 3]);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    // Fields not set below stay zero, which is what puts the left edge at x = 0.
    GpuDisplayInfo view{};
    view.display_y = uint32_t(y);
    view.width = kDumpWidth;
    view.height = kDumpHeight;
    for (unsigned row = 0; row < kDumpHeight; row++)
        for (unsigned col = 0; col < kDumpWidth; col++) {
            // Three bytes a pixel, rows packed without padding: row 1, column 2 starts at (512 +
            // 2) * 3 = 1542.
            uint8_t* p = &rgb[(row * kDumpWidth + col) * 3];
            gpu_display_pixel_rgb(&view, col, row, &p[0], &p[1], &p[2]);
        }
    if (const char* err = debug_write_rgb_png(path, rgb.get(), kDumpWidth, kDumpHeight))
        return debug_server_send_error(id, err);
    char echo[kEchoBytes];
    debug_path_echo(echo, sizeof echo, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, echo, y);
}

extern "C" void handle_present_shot(int id, const char* req) {
    char path[DEBUG_PATH_BYTES] = "psx_present_shot.png";
    debug_request_path(req, path, sizeof path);
    if (!debug_path_allowed(id, path)) return;
    // This only stages the shot, so success here does not mean that the file exists. The seq in
    // the reply is there to compare with later answers of handle_present_shot_seq, whose wrote
    // value tells how the writing went.
    if (!present_shot_request(path))
        return debug_server_send_error(
            id,
            "present_shot unavailable (headless, or the Vulkan backend which has no present "
            "readback)");
    char echo[kEchoBytes];
    debug_path_echo(echo, sizeof echo, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id,
                          echo, int(present_shot_seq()));
}

extern "C" void handle_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id,
                          int(present_shot_seq()), present_shot_ok() ? 1 : 0);
}
