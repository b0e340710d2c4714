// The display ring's debug commands: its span, a held frame's picture as
// PNG and its VRAM copy as raw words.
#include <cstdio>
#include <memory>
#include <new>

#include "reports/debug_cmd_files.h"
#include "reports/debug_cmd_present.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_reply.h"

using debug_history_detail::DisplayEntry;
using debug_history_detail::s_hist;

namespace {

constexpr size_t kEchoBytes = DEBUG_PATH_BYTES * 6;
// The VRAM size is given in bytes, while fwrite below counts 16-bit words.
constexpr size_t kVramWords = DEBUG_DISPLAY_VRAM_BYTES / 2;

// The frame and path keys and the slot that holds the frame; null after
// answering the error.
const DisplayEntry* held_slot(int id, const char* req, int* frame, char* path) {
    *frame = json_get_int(req, "frame", -1);
    // A missing key and a negative number get the same answer. The comma expression sends the
    // error first and then yields the null result.
    if (*frame < 0) return debug_server_send_error(id, "missing frame"), nullptr;
    if (!debug_request_path(req, path, DEBUG_PATH_BYTES))
        return debug_server_send_error(id, "missing path"), nullptr;
    // The check has already sent its refusal, so a second error here would answer the same request
    // twice.
    if (!debug_path_allowed(id, path)) return nullptr;
    if (!s_hist.s_disp_ring_px)
        return debug_server_send_error(id, "display ring not started"), nullptr;
    // Frames that lie a multiple of DEBUG_DISPLAY_RING apart share a slot. The slot's own frame
    // number must therefore match, or a newer or older picture would be returned under the
    // requested number.
    const DisplayEntry& e = s_hist.s_disp_ring[uint32_t(*frame) % DEBUG_DISPLAY_RING];
    if (!e.valid || e.frame != uint32_t(*frame))
        return debug_server_send_error(id, "frame not in display ring"), nullptr;
    // The entry stays owned by the ring; callers read it and must not free it.
    return &e;
}

}  // namespace

extern "C" void handle_display_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    // Before the ring is started the span is not asked for, and the reply gives 0 for valid,
    // oldest and newest.
    const int valid = s_hist.s_disp_ring_px ? debug_display_ring_span(&oldest, &newest) : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,"
        "\"oldest_frame\":%u,\"newest_frame\":%u}",
        id, DEBUG_DISPLAY_RING, valid, oldest, newest);
}

extern "C" void handle_display_ring_get(int id, const char* req) {
    int frame = 0;
    char path[DEBUG_PATH_BYTES];
    const DisplayEntry* e = held_slot(id, req, &frame, path);
    if (!e) return;
    if (e->depth24) return debug_server_send_error(id, "frame is 24bpp scanout (unsupported)");
    const size_t n = size_t(e->width) * e->height;
    // The extra byte keeps the allocation from being empty when width or height is 0.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[n * 3 + 1]);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    for (size_t i = 0; i < n; i++) {
        const uint16_t p = e->picture[i];
        // Five bits per channel, red lowest, each shifted up to eight bits; bit 15 is ignored. A
        // pixel of 0x7FFF becomes 248, 248, 248, and 0x001F becomes 248, 0, 0.
        rgb[i * 3] = uint8_t((p & 31) << 3);
        rgb[i * 3 + 1] = uint8_t(((p >> 5) & 31) << 3);
        rgb[i * 3 + 2] = uint8_t(((p >> 10) & 31) << 3);
    }
    if (const char* err = debug_write_rgb_png(path, rgb.get(), e->width, e->height))
        return debug_server_send_error(id, err);
    char echo[kEchoBytes];
    debug_path_echo(echo, sizeof echo, path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,"
        "\"height\":%u}",
        id, frame, echo, unsigned(e->width), unsigned(e->height));
}

extern "C" void handle_display_ring_aux(int id, const char* req) {
    int frame = 0;
    char path[DEBUG_PATH_BYTES];
    const DisplayEntry* e = held_slot(id, req, &frame, path);
    if (!e) return;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return debug_server_send_error(id, "cannot open file");
    // VRAM words are stored in host order, little-endian on this machine.
    const size_t words = std::fwrite(e->vram, 2, kVramWords, f);
    std::fclose(f);
    char echo[kEchoBytes];
    debug_path_echo(echo, sizeof echo, path);
    // vram_words is the count fwrite returned, so a client can compare it with the full VRAM size.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}",
                          id, frame, echo, unsigned(words));
}
