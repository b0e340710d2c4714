// The camera view of a native-wide frame: sampled once a frame from the
// game's camera words, carried by the packets of the background host arena
// or by the layer records of the background streaming, and symmetric
// ({o, o, 0, 0, 0}) when nothing is configured.
#include <algorithm>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_view.h"
#include "runtime/core/bus.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"

using namespace bx_gpu;

extern "C" {

WsView ws_view;
WsViewLayer ws_view_layers[8];

}  // extern "C"

namespace {

int32_t native_wide_offset() { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }

WsView symmetric(int32_t o) { return WsView{o, o, 0, 0, 0}; }

void put(const WsView& v, int32_t out[5]) {
    out[0] = v.left;
    out[1] = v.right;
    out[2] = v.shift;
    out[3] = v.spare_a;
    out[4] = v.spare_b;
}

// The packet being executed was built in the background host arena: 1 for
// the plain marker, 2 for the signed 16-bit variant, else 0.
int host_arena_marker(uint32_t a) {
    return g_gpu.gp0.gp0_cmd_source_addr == kNoSource ? 0 : ws_host_arena_marker(a);
}

bool recent(uint32_t stamp, uint32_t frame) { return stamp == frame || stamp + 1 == frame; }

}  // namespace

extern "C" {

int ws_view_configured(void) {
    return g_gpu_ws.ws_view_camera_addr && g_gpu_ws.ws_view_min_addr && g_gpu_ws.ws_view_max_addr &&
           g_gpu_ws.ws_view_active_addr;
}

void ws_view_sample(void) {
    const uint32_t frame = frame_now();
    ws_view_frame = int32_t(frame);
    if (!ws_native_wide_active()) {
        ws_view = symmetric(0);
        return;
    }
    const int32_t o = ws_nw_configured_offset();
    const int32_t camera = int16_t(psx_read_half(g_gpu_ws.ws_view_camera_addr));
    const int32_t lo = ws_view_bounds_override ? ws_view_bounds_min
                                               : int16_t(psx_read_half(g_gpu_ws.ws_view_min_addr));
    const int32_t hi = ws_view_bounds_override ? ws_view_bounds_max
                                               : int16_t(psx_read_half(g_gpu_ws.ws_view_max_addr));
    if (o <= 0 || hi < lo || camera < lo || camera > hi) {
        ws_view = symmetric(o);
    } else {
        const int32_t m = 2 * o, dl = camera - lo;
        const int32_t right = std::min(hi - camera, m - std::min(o, dl));
        const int32_t left = std::min(dl, m - right);
        const int32_t spare = m - left - right, pad_a = spare / 2;
        ws_view = WsView{left, right, left + pad_a - o, pad_a, spare - pad_a};
    }
    // The game's view switch off: the plain view.
    if (psx_read_byte(g_gpu_ws.ws_view_active_addr) == 0) ws_view = symmetric(native_wide_offset());
}

void ws_view_current(int32_t view[5]) {
    const uint32_t frame = frame_now();
    if (ws_view_configured() && ws_native_wide_active() && ws_disp_w() <= 384 &&
        recent(uint32_t(ws_view_frame), frame)) {
        put(ws_view, view);
        return;
    }
    put(symmetric(native_wide_offset()), view);
}

void ws_view_packet(int32_t view[5]) {
    const uint32_t a = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (const int marker = host_arena_marker(a)) {
        const bool wide = ws_native_wide_active();
        const int32_t o = wide ? ws_nw_configured_offset() : 0;
        const uint32_t word3 = psx_read_word(a + 12);
        const int32_t g = marker == 2 ? int32_t(int16_t(word3 & 0xFFFFu)) : int32_t(word3);
        const int32_t e = int32_t(psx_read_word(a + 16)), f = int32_t(psx_read_word(a + 20));
        // Guest words: wrapping sums, as the guest's own arithmetic would.
        const uint32_t left = uint32_t(o) + uint32_t(g) - uint32_t(e);
        const uint32_t right = uint32_t(wide ? 2 * o : 0) - left - uint32_t(e) - uint32_t(f);
        put(WsView{int32_t(left), int32_t(right), g, e, f}, view);
        return;
    }
    if (!(ws_view_configured() && ws_native_wide_active() && ws_disp_w() <= 384) ||
        g_gpu.gp0.gp0_cmd_source_addr == kNoSource) {
        ws_view_current(view);
        return;
    }
    const uint32_t frame = frame_now();
    for (const WsViewLayer& layer : ws_view_layers)
        if (recent(layer.frame, frame) && a >= layer.low && a < layer.high) {
            put(layer.view, view);
            return;
        }
    ws_view_current(view);
}

}  // extern "C"
