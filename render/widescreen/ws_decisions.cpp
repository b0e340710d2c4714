// The per-site widening decisions. Each computes the cull margin M afresh
// and replaces one screen-edge test or constant of the game; with M <= 0
// every decision gives the game's own result.
#include <algorithm>
#include <cmath>
#include <limits>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_sites_internal.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/memory.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"

using namespace ws_sites;

extern "C" {
// Widens the game's screen-edge tests by the margin from psx_ws_x_margin. Simple compares move
// their bound, others scale an operand, angle or plane normal by the aspect. The functions ending
// in _site look up the address and instruction word in tables shared with the rest of the layer,
// then pass to the matching decision. Two further paths replace a normal-clip branch by a more
// precise sign and enlarge a tagged screen mask. The counters here feed the debug record.
uint64_t ws_angle_calls, ws_angle_43_identity;
int32_t ws_angle_max_vanilla, ws_angle_max_widened;
}

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Sign-extends the low half, as the processor does with an instruction's immediate.
int32_t i16(uint32_t x) { return int16_t(x & 0xFFFFu); }

// p / q to the nearest integer, halves away from zero; q > 0.
int64_t round_div(int64_t p, int64_t q) { return p >= 0 ? (p + q / 2) / q : -((-p + q / 2) / q); }

// The GTE's precise sign of the last (or the one before) normal clip, when
// that clip was clamped at the horizontal edge and gave this native value;
// 0 when it has none and the game's own decision stands.
int precise_nclip_sign(bool previous, int32_t value, int* sign) {
    return previous ? gte_nclip_native_wide_previous_sign(value, sign)
                    : gte_nclip_native_wide_sign(value, sign);
}

// The split-screen half's plane normal: 1 with the scaled value when a
// split layout applies.
bool split_plane_nx(int32_t nx, int32_t* out) {
    // A split layout narrows by its own half-to-wide ratio in place of the configured aspect.
    uint32_t half = 0, wide = 0;
    if (!ws_local_viewport_layout(nullptr, &half, &wide, nullptr)) return false;
    *out = int32_t(round_div(int64_t(nx) * half, wide));
    return true;
}

int32_t widened_angle(int32_t a, int32_t m) {
    const int32_t w = psx_ws_widen_angle_q12(a, m);
    // The peaks record the input and the result separately, so they may stem from different calls.
    ws_angle_max_vanilla = std::max(ws_angle_max_vanilla, a);
    ws_angle_max_widened = std::max(ws_angle_max_widened, w);
    return w;
}

}  // namespace

extern "C" {

int psx_ws_cull_slti(int32_t value, int32_t bound) { return value < bound + psx_ws_x_margin(); }

int psx_ws_cull_slti_lower(int32_t value, uint32_t word) {
    // A left-hand bound moves the other way: an immediate of 0 with margin 53 becomes -53.
    return value < i16(word) - psx_ws_x_margin();
}

int psx_ws_cull_sltiu(int32_t value, uint32_t bound) {
    const int32_t m = psx_ws_x_margin();
    // One unsigned compare tests both edges, so the value shifts by m and the range grows by 2m.
    // With bound 320 and m 53, -20 becomes 33 < 426 and passes, while -60 becomes -7, which is
    // huge when unsigned, and fails.
    return uint32_t(i16(uint32_t(value)) + m) < uint32_t(bound + 2 * m);
}

int psx_ws_cull_vxrange(int32_t value, uint32_t immediate) {
    const int32_t m = psx_ws_x_margin();
    // The same range test, but the shifted value wraps at 16 bits, so the upper half of the
    // register has no effect.
    return uint32_t(uint16_t(value + m)) < uint32_t(i16(immediate) + 2 * m);
}

int psx_ws_cull_bltz(int32_t value) { return value < -psx_ws_x_margin(); }
int psx_ws_cull_bgez(int32_t value) { return value >= -std::max(psx_ws_x_margin(), 0); }

int psx_ws_cull_bltz_hi(int32_t value) {
    // The value carries its pixels in the upper half, so the margin is shifted up by 16; 64 bits
    // keep the shift from overflowing.
    return int64_t(value) < -(int64_t(std::max(psx_ws_x_margin(), 0)) << 16);
}

uint32_t psx_ws_cull_lui_hi(uint32_t word) {
    const int32_t m = psx_ws_x_margin(), imm = i16(word);
    if (m <= 0) return (word & 0xFFFFu) << 16;
    // The bound moves away from zero: 320 becomes 373 and -320 becomes -373 with m 53. Zero has no
    // side and stays.
    if (imm > 0) return uint32_t(imm + m) << 16;
    if (imm < 0) return uint32_t(imm - m) << 16;
    return 0;
}

// The largest int takes the place of the right bound, so no coordinate lies beyond it.
int32_t psx_ws_xclip_bound(int32_t loaded) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : loaded; }

int32_t psx_ws_clip_edge_x(int32_t loaded, int32_t width) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return loaded;
    // A loaded 0 is the left edge and a loaded width is the right one. Any other value is an inner
    // clip edge and must not move.
    if (loaded == 0) return -m;
    return loaded == width ? loaded + m : loaded;
}

int32_t psx_ws_screen_x_bound(int32_t edge) {
    if (edge == 0) return 0;
    const int32_t m = psx_ws_x_margin();
    return edge < 0 ? edge - m : edge + m;
}

int32_t psx_ws_player_x_bound(int32_t bound) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return bound;
    // Scales by the widened width over 320: with m 53, a bound of 100 becomes 100 * 426 / 320 =
    // 133.
    return int32_t(int64_t(bound) * (2 * int64_t(m) + 320) / 320);
}

int32_t psx_ws_depth_bound(int32_t bound) {
    if (psx_ws_x_margin() <= 0 || 4 * int64_t(g_gpu_ws.ws_cfg_den) <= 0) return bound;
    // Grows with the aspect relative to 4:3; at 16:9 a bound of 900 becomes 1200.
    return int32_t(
        round_div(3 * int64_t(g_gpu_ws.ws_cfg_num) * bound, 4 * int64_t(g_gpu_ws.ws_cfg_den)));
}

int32_t psx_ws_plane_nx(int32_t nx) {
    if (psx_ws_x_margin() <= 0) return nx;
    int32_t split = 0;
    // The split ratio goes first, because each half has its own width. Otherwise the normal's x
    // part shrinks by the inverse aspect: 4096 becomes 3072 at 16:9.
    if (split_plane_nx(nx, &split)) return split;
    if (3 * int64_t(g_gpu_ws.ws_cfg_num) <= 0) return nx;
    return int32_t(
        round_div(4 * int64_t(g_gpu_ws.ws_cfg_den) * nx, 3 * int64_t(g_gpu_ws.ws_cfg_num)));
}

int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0 || half_extent <= 0) return value;
    // Computed in 64 bits and clamped, so a large value saturates and does not change sign. With
    // half extent 160 and m 53, 100 becomes 133.
    const int64_t scaled = int64_t(value) * int64_t(uint32_t(half_extent + m)) / half_extent;
    return int32_t(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int result, int* out) {
    for (int32_t i = 0; i < ws_cull_keep_n; i++) {
        const CullKeepSite& s = ws_cull_keep_sites[i];
        if (s.address != (pc & kPhys) || s.expected != word) continue;
        // A matching site is reported as handled even without a margin; the game's own result is
        // then written back.
        if (out) *out = psx_ws_x_margin() <= 0 ? result : int(s.result);
        return 1;
    }
    return 0;
}

int psx_ws_cull_keep_result(int result, int forced) {
    return psx_ws_x_margin() <= 0 ? result : forced != 0;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, int32_t value, int taken) {
    for (int32_t i = 0; i < ws_masked_reject_n; i++) {
        const MaskedRejectSite& s = ws_masked_reject_sites[i];
        if (s.address == (pc & kPhys) && s.expected == word)
            return psx_ws_masked_reject(value, int32_t(s.reject_mask));
    }
    return taken;
}

int psx_ws_masked_reject(int32_t value, int32_t mask) {
    // Without a margin any set bit rejects, as in the game. With one, just the masked bits do:
    // value 1 with mask 0x10 is no longer rejected.
    return psx_ws_x_margin() <= 0 ? value != 0 : (value & mask) != 0;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int32_t rs, int32_t rt, int* out) {
    for (int32_t i = 0; i < ws_cull_scale_n; i++) {
        const CullScaleSite& s = ws_cull_scale_sites[i];
        if (s.address != (pc & kPhys) || s.expected != word) continue;
        // The table says which side of the compare is scaled; the other stays as loaded.
        if (s.operand)
            rt = psx_ws_cull_scale(rt, s.half_extent);
        else
            rs = psx_ws_cull_scale(rs, s.half_extent);
        // Function code 0x2A is SLT and compares signed; other words compare unsigned.
        if (out) *out = (word & 0x3F) == 0x2A ? rs < rt : uint32_t(rs) < uint32_t(rt);
        return 1;
    }
    return 0;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
    for (int32_t i = 0; i < ws_angle_n; i++) {
        if (ws_angle_sites[i].address != (pc & kPhys) || ws_angle_sites[i].expected != word)
            continue;
        if (out) *out = uint32_t(psx_ws_angle_widen(i16(word)));
        return 1;
    }
    return 0;
}

int32_t psx_ws_angle_widen(int32_t angle) {
    ws_angle_calls++;
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        ws_angle_43_identity++;
        return angle;
    }
    return widened_angle(angle, m);
}

int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m) {
    if (m <= 0 || a == 0) return a;
    // 1024 is a quarter turn, where the tangent has no finite value, so 1023 is the ceiling. The
    // unsigned compare sends negative angles there too.
    if (uint32_t(a) > 1023) return 1023;
    const double turn = 2.0 * M_PI / 4096.0;
    // Widens the tangent, not the angle, since screen distance follows the tangent. For a 512 (45
    // degrees) and m 53, atan(213 / 160) gives 604.
    const double widened = std::atan((m + 160) / 160.0 * std::tan(a * turn)) / turn;
    return int32_t(std::clamp<long>(std::lround(widened), 1, 1023));
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, int taken) {
    if (ws_nclip_site_count == 0 || !g_gpu_ws.ws_precise_nclip_cfg || psx_ws_x_margin() <= 0)
        return taken;
    for (int32_t i = 0; i < ws_nclip_site_count; i++) {
        if (ws_nclip_sites[i].address != (pc & kPhys) || ws_nclip_sites[i].word != word) continue;
        int sign = 0;
        // Without a precise sign for this very value the game's branch stands.
        if (!precise_nclip_sign(ws_nclip_previous[i] != 0, value, &sign)) return taken;
        const uint32_t op = word >> 26;
        int result;
        // Opcode 6 is BLEZ and 7 is BGTZ. For the rest, bit 16 tells BGEZ (1) from BLTZ (0), and
        // the exclusive or flips the "negative" test for BGEZ.
        if (op == 6)
            result = sign <= 0;
        else if (op == 7)
            result = sign > 0;
        else
            result = int((word >> 16) & 1) ^ int(sign < 0);
        // Counts the branches whose outcome really changed.
        if (result != (taken != 0)) ws_nclip_rescues++;
        return result;
    }
    return taken;
}

int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys) {
    using namespace bx_gpu;
    if (g_gpu_ws.ws_mode != 2 || (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) ||
        gpu_ws_present_native_43() || psx_ws_x_margin() <= 0 ||
        g_gpu.gp0.gp0_cmd_source_addr == kNoSource)
        return 0;
    // The packet's RAM address, word-aligned, is the key; its tag is looked for in eight
    // neighbouring slots of 256.
    const uint32_t key = g_gpu.gp0.gp0_cmd_source_addr & g_psx_ram_mask & 0x7FFFFCu;
    const WsRadialMaskTag* tag = nullptr;
    for (uint32_t k = 0; k < 8 && !tag; k++) {
        const WsRadialMaskTag& t =
            g_gpu_ws_tags.ws_radial_screen_mask_tags[((key >> 2) + k) & 0xFF];
        if (t.used && t.key == key) tag = &t;
    }
    // A tag more than two frames old is not used.
    if (!tag || frame_now() - tag->frame > 2) return 0;
    // Length and hash must still match, so a packet rewritten at the same address is not enlarged
    // by an old tag.
    if (g_gpu.gp0.gp0_words_needed != tag->count || packet_hash(tag->count) != tag->hash) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const double s = tag->factor, w = ws_disp_w(), h = info.height ? info.height : 240;
    // A tagged mask with an unusable factor still counts as handled, so 1 is returned with the
    // vertices unchanged.
    if (w <= 0 || !std::isfinite(s) || s < 1.0 || s > 64.0) return 1;
    for (int k = 0; k < 4; k++) {
        // Scales about the display centre: at width 320 and factor 1.5, x 0 becomes -80 and x 320
        // becomes 400.
        xs[k] = int32_t(std::llround((xs[k] - w / 2) * s + w / 2));
        ys[k] = int32_t(std::llround((ys[k] - h / 2) * s + h / 2));
    }
    return 1;
}

}  // extern "C"
