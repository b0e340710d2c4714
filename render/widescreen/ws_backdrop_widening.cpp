// Backdrop widening: the preload edge in its four modes, the widened
// backdrop x for native wide and squeeze, and the 512-record ring.
#include "render/widescreen/ws_backdrop_widening.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_globals.h"
#include "render/widescreen/widescreen.h"
#include "runtime/gpu/gpu.h"

extern "C" {
// Zero-initialised, so preloading starts switched off and the ring starts empty.
WsBackdropState ws_backdrop;
}

namespace {

// Negative like the whole-row modes, so it has to be tested before the general mode < 0 case.
constexpr int32_t kAdaptive = -2;
// The longest possible record takes 178 characters, so one begun with 200 bytes left is never cut
// and the closing bracket still fits.
constexpr int kJsonReserve = 200;

// c + (num * rel) / den to the nearest integer, halves away from zero.
int spread(int32_t c, int32_t rel, int64_t num, int64_t den) {
    // Division truncates toward zero, so the half takes the sign of rel: 5 * 3 / 2 gives 8 and -5
    // * 3 / 2 gives -8.
    const int64_t half = rel >= 0 ? den / 2 : -(den / 2);
    return int(c + (num * rel + half) / den);
}

void note(uint32_t pc, int32_t kind, int32_t wc, int32_t o, int32_t fin, int32_t ext, int32_t cam,
          int32_t cnt, uint32_t base, uint32_t dl) {
    // Once full, the oldest record is overwritten. 512 divides 2^32, so the slots stay in sequence
    // when the counter wraps.
    WsBackdropRingRecord& r = ws_backdrop.s_bd_ring[ws_backdrop.s_bd_ring_seq & 511u];
    // The values follow the field order of the struct, which differs from the parameter order.
    r = WsBackdropRingRecord{
        uint32_t(s_frame_count), pc, o, fin, base, dl, kind, wc, ext, cam, cnt};
    ws_backdrop.s_bd_ring_seq++;
}

}  // namespace

extern "C" {

int gpu_ws_set_adaptive_backdrop_preload(int on) {
    ws_backdrop.g_ws_bd_margin = on ? kAdaptive : 0;
    return ws_backdrop.g_ws_bd_margin;
}

int psx_ws_backdrop_value(int value, int right, int delta) {
    if (!psx_ws_backdrop_preload()) return value;
    const bool from_interp = ws_backdrop.g_ws_bd_from_interp != 0;
    // The flag covers one call only; left set, it would keep later decisions out of the ring.
    ws_backdrop.g_ws_bd_from_interp = 0;
    const int32_t mode = ws_backdrop.g_ws_bd_margin;
    // Widened first, because the magnitude of INT32_MIN does not fit in 32 bits.
    const int64_t magnitude = std::llabs(int64_t(delta));
    int result = value;
    if (mode == kAdaptive) {
        const int64_t w = ws_disp_w(), m = psx_ws_x_margin();
        int64_t h = 0;
        // The delta scaled by margin over width, rounded up: delta 16, margin 53 and width 320
        // give 1167 / 320 = 3.
        if (m > 0 && delta != 0 && w > 0)
            h = std::min<int64_t>((magnitude * m + w - 1) / w, 0x3FFF);
        result =
            int(std::clamp<int64_t>(right ? int64_t(value) + h : int64_t(value) - h, 0, 0x7FFF));
    } else if (mode < 0) {
        result = right ? 0x7FFF : 0;
    } else if (mode > 0) {
        // Unsigned arithmetic wraps instead of overflowing, and unlike the adaptive edge the
        // result is not clamped.
        result = int(right ? uint32_t(value) + uint32_t(mode) : uint32_t(value) - uint32_t(mode));
    }
    if (!from_interp)
        note(0, right ? 2 : 1, int32_t(std::min<int64_t>(magnitude, INT32_MAX)), value, result, 0,
             0, 0, 0, 0);
    return result;
}

int psx_ws_backdrop_x(int x) {
    const int32_t v = int16_t(x & 0xFFFF);
    const int32_t w = int32_t(ws_disp_w());
    if (w <= 0) return v;  // no display to spread about
    const int32_t c = int32_t(ws_disp_x()) + w / 2, rel = v - c;
    // With width 320, offset 53 and display x 0, an x of 0 lands on -53, the left edge of the wide
    // canvas.
    if (ws_native_wide_active()) return spread(c, rel, int64_t(w) + 2 * int64_t(ws_nw_offset()), w);
    if (g_gpu_ws.ws_xnum == g_gpu_ws.ws_xden) return v;
    if (g_gpu_ws.ws_mode != 0 && ((s_ws_native_scene_predicate && s_ws_native_scene_predicate()) ||
                                  gpu_ws_present_native_43()))
        return v;
    return spread(c, rel, g_gpu_ws.ws_xnum, g_gpu_ws.ws_xden);
}

void psx_ws_backdrop_ring_note(int pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt,
                               int base, int dl) {
    note(uint32_t(pc), kind, wc, o, fin, ext, cam, cnt, uint32_t(base), uint32_t(dl));
}

int psx_ws_backdrop_ring_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int pos = 0;
    // Each piece is bounded by the space left; a cut piece ends the text.
    auto put = [&](int n) {
        // snprintf returns the length it wanted, so pos is held at the terminating NUL at most.
        if (n > 0) pos += std::min(n, size - 1 - pos);
    };
    const uint32_t seq = ws_backdrop.s_bd_ring_seq;
    const int n = int(std::min<uint32_t>(seq, WS_BACKDROP_RING_SIZE));
    put(std::snprintf(buf, size_t(size), "\"seq\":%u,\"n\":%d,\"ents\":[", seq, n));
    for (int i = 0; i < n && size - pos >= kJsonReserve; i++) {
        // Oldest first: with seq at 600 the walk starts at slot 88 and wraps round to slot 87.
        const WsBackdropRingRecord& r =
            ws_backdrop.s_bd_ring[(seq - uint32_t(n) + uint32_t(i)) & 511u];
        put(std::snprintf(buf + pos, size_t(size - pos),
                          "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,"
                          "\"ext\":%d,\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                          i ? "," : "", r.f, r.pc, r.k, r.wc, int(int16_t(r.o)),
                          int(int16_t(r.fin)), r.ext, r.cam, r.cnt, r.base, r.dl));
    }
    put(std::snprintf(buf + pos, size_t(size - pos), "]"));
    return pos;
}

}  // extern "C"
