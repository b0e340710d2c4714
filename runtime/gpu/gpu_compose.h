// How the GP0 primitives ask the widescreen layer to compose them. While
// widescreen is off (no mode, no squeeze ratio, no background host area)
// every composition step would leave a primitive as it is, so the drawing
// paths skip them and decode vertices themselves.
#pragma once

#include <stdint.h>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"

namespace bx_gpu {

inline bool ws_engaged() {
    return g_gpu_ws.ws_mode != 0 || g_gpu_ws.ws_xnum != g_gpu_ws.ws_xden ||
           g_gpu_ws.g_bg2d_host_size != 0;
}

inline void decode_vertex(bool engaged, uint32_t word, int32_t* x, int32_t* y) {
    if (engaged) {
        g_gpu_ws_hooks.parse_vertex(word, x, y);
    } else {
        *x = vertex_x(word);
        *y = vertex_y(word);
    }
}

// The horizontal drawing bounds, widened for a shown frame buffer in
// native-wide presentation.
inline void x_bounds(bool engaged, int32_t* left, int32_t* right) {
    *left = int32_t(g_gpu.draw.draw_area_left);
    *right = int32_t(g_gpu.draw.draw_area_right);
    if (engaged) g_gpu_ws_hooks.draw_area_host_x_bounds(left, right);
}

// The native-wide HUD shift of n vertices: the packet's explicit delta, none
// when an anchor address is configured, else the shift of their extent.
inline int32_t ws_nw_hud_shift_vertices(int32_t* xs, int n) {
    int32_t shift = 0;
    if (!g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&shift)) {
        if (g_gpu_ws.ws_anchor_addr) return 0;
        int32_t lo = xs[0], hi = xs[0];
        for (int k = 1; k < n; k++) {
            lo = xs[k] < lo ? xs[k] : lo;
            hi = xs[k] > hi ? xs[k] : hi;
        }
        shift = g_gpu_ws_hooks.ws_nw_hud_shift(lo, hi - lo);
    }
    for (int k = 0; k < n; k++) xs[k] += shift;
    return shift;
}

// r(a) of the squeeze: a scaled by ws_xnum / ws_xden, rounded half away
// from zero.
inline int32_t squeeze(int32_t a) {
    const int64_t n = int64_t(g_gpu_ws.ws_xnum) * a, half = g_gpu_ws.ws_xden / 2;
    return int32_t((a >= 0 ? n + half : n - half) / g_gpu_ws.ws_xden);
}

constexpr uint64_t kTagHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kTagHashPrime = 0x100000001B3ull;

// FNV-1a of n packet words (low byte first) and the count.
inline uint64_t packet_hash_words(const uint32_t* words, uint32_t n) {
    uint64_t h = kTagHashBasis;
    for (uint32_t i = 0; i < n && i < 16; i++)
        for (int k = 0; k < 4; k++) h = (h ^ ((words[i] >> (8 * k)) & 0xFF)) * kTagHashPrime;
    return (h ^ (n & 0xFF)) * kTagHashPrime;
}

// The hash of the command's first n words.
inline uint64_t packet_hash(uint32_t n) { return packet_hash_words(g_gpu.gp0.gp0_cmd_buf, n); }

// Looks the packet being executed up in a 4096-entry tag table: the first
// used slot of its key among eight decides; it holds while 0 to 2 frames old
// with the same word count and hash. Counts into stats when given.
bool packet_tagged(const WsPacketTag* table, uint32_t words, WsTagStats* stats = nullptr);
// The same lookup, giving the matching slot or null.
const WsPacketTag* packet_tag(const WsPacketTag* table, uint32_t words, WsTagStats* stats);

// A vertical split screen outside native wide, seen in both halves within
// 8 frames and in a listed game state: UI both players share is centred and
// drawn once per half.
bool shared_split_ui();

// The native-wide offset when the drawing area is a frame buffer being
// shown, else 0.
int32_t shown_frame_buffer_offset();

}  // namespace bx_gpu
