// Routines the widescreen layer and the GP0 path share: site lists, quad
// shape and packet tests, the displayed picture against the drawing area,
// the split-screen layout and trace; and the GPU's host, mod and debug
// accessors.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bus.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"
#include "runtime/gpu/sw/sw_renderer.h"

using namespace bx_gpu;

namespace {

// Reads one word of guest memory and looks for it among the given values. At most sixteen values
// are compared, and a count of zero never matches.
bool listed(uint32_t address, uint32_t count, const uint32_t* values) {
    const uint32_t word = psx_read_word(address);
    const uint32_t n = std::min<uint32_t>(count, 16);
    for (uint32_t i = 0; i < n; i++)
        if (values[i] == word) return true;
    return false;
}

// Fills in both sizes even when the answer is false. The width is not tested, only the height, so
// callers must not take a true result as proof of a nonzero width.
bool picture_shown(uint32_t* w, uint32_t* h) {
    *w = display_width(nullptr);
    *h = display_height();
    return !(g_gpu.display.display_depth & 1) && !g_gpu.display.display_disabled && *h != 0;
}

// Common precondition of ws_local_viewport_layout and ws_disp_x; every test must pass, and a
// failure makes both of them return 0.
bool local_viewport_gate() {
    if (!g_gpu_ws.ws_local_viewport_cfg || g_gpu_ws.ws_mode != 2) return false;
    // Asks for an aspect wider than 4:3 without dividing: 16:9 gives 36 < 48 and passes, 4:3 gives
    // 12 < 12 and fails. The 64-bit products cannot overflow.
    if (!(int64_t(g_gpu_ws.ws_cfg_den) * 4 < int64_t(g_gpu_ws.ws_cfg_num) * 3)) return false;
    if (g_gpu.ws.split_recent_left_age > 8 || g_gpu.ws.split_recent_right_age > 8) return false;
    // The state word is consulted only when both an address and values are configured; otherwise
    // this condition counts as met.
    if (g_gpu_ws.ws_local_viewport_state_addr && g_gpu_ws.ws_local_viewport_state_value_count &&
        !listed(g_gpu_ws.ws_local_viewport_state_addr, g_gpu_ws.ws_local_viewport_state_value_count,
                g_gpu_ws.ws_local_viewport_state_values))
        return false;
    return true;
}

bool force_2d_env() {
    // The environment is read once, on the first call, so later changes have no effect. Only the
    // first character is compared.
    static const bool on = [] {
        const char* v = std::getenv("PSX_WS_FORCE_2D");
        return v && v[0] == '1';
    }();
    return on;
}

void rederive_precision() {
    // Texture correction needs precise tracking whatever the other switches say, so it is decided
    // first. This result is not refreshed by itself: a setter must store its new value before
    // calling here.
    if (g_gpu.correction.s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    pgxp_set_enabled(gte_geometry_correction_enabled() || g_gpu_ws.ws_precise_nclip_cfg ||
                     g_gpu.correction.s_native_wide_projection_correction);
}

}  // namespace

extern "C" {

int ws_explicit_cmp_u32(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    // Compares instead of subtracting, because an unsigned difference read as an int would
    // misorder distant values such as 0 and 0xFFFFFFFF.
    return x < y ? -1 : x > y ? 1 : 0;
}

// Builds a sorted list without duplicates in items and returns its length. The caller's buffer
// must hold count entries, or 256 if count is larger; on null or empty input it is left untouched.
uint32_t ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name) {
    if (!items || !values || count <= 0) return 0;
    if (count > 256) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the "
                     "cap stay vanilla in interpreted code\n",
                     name ? name : "", count, 256);
        // The cut comes before the sort, so the survivors are the first 256 in the caller's order,
        // not the 256 lowest addresses.
        count = 256;
    }
    // Dropping the top three bits makes mirrored addresses equal: 0x80012340 and 0xA0012340 both
    // become 0x00012340 and end up as one entry.
    for (int i = 0; i < count; i++) items[i] = values[i] & 0x1FFFFFFFu;
    std::qsort(items, size_t(count), sizeof(uint32_t), ws_explicit_cmp_u32);
    // Sorting has put equal entries side by side, so comparing with the last kept one is enough:
    // 4, 4, 8 becomes 4, 8 and returns 2.
    uint32_t kept = 1;
    for (int i = 1; i < count; i++)
        if (items[i] != items[kept - 1]) items[kept++] = items[i];
    return kept;
}

// Accepts the four vertices in any order, but each corner of the bounding box must be taken
// exactly once.
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    const int32_t xmin = std::min({xs[0], xs[1], xs[2], xs[3]});
    const int32_t xmax = std::max({xs[0], xs[1], xs[2], xs[3]});
    const int32_t ymin = std::min({ys[0], ys[1], ys[2], ys[3]});
    const int32_t ymax = std::max({ys[0], ys[1], ys[2], ys[3]});
    unsigned corners = 0;
    for (int k = 0; k < 4; k++) {
        if ((xs[k] != xmin && xs[k] != xmax) || (ys[k] != ymin && ys[k] != ymax)) return 0;
        // Sets one bit per corner, numbered by right edge plus twice the bottom edge. For a box
        // from 0 to 10, the vertex (10, 0) sets bit 1 and (10, 10) sets bit 3; a corner used twice
        // leaves another bit clear, so the sum falls short of 0xF.
        corners |= 1u << ((xs[k] == xmax) | (ys[k] == ymax) << 1);
    }
    return corners == 0xF && xmin != xmax && ymin != ymax;
}

// Returns 1 or 2 for the two marker values and 0 for anything else. The address must lie four
// bytes past the start of a 32-byte slot in the host arena.
int ws_host_arena_marker(uint32_t a) {
    // These limits also protect the unsigned arithmetic below: an address under base + 4 or a size
    // under 32 would make a subtraction wrap to a huge value.
    if (!g_gpu_ws.g_bg2d_host_size || a == 4 || a < g_gpu_ws.g_bg2d_host_base + 4 ||
        g_gpu_ws.g_bg2d_host_size < 32)
        return 0;
    const uint32_t o = a - (g_gpu_ws.g_bg2d_host_base + 4);
    // With an arena of 64 bytes, offsets 0 and 32 pass, while 16 is misaligned and 64 lies past
    // the last slot.
    if (o % 32 != 0 || o > g_gpu_ws.g_bg2d_host_size - 32) return 0;
    // This is the last word of the slot, since the address already points four bytes in. The top
    // bit is ignored in the comparison.
    const uint32_t marker = psx_read_word(a + 24) & 0x7FFFFFFFu;
    if (marker == kHostArenaMarker) return 1;
    return marker == kHostArenaMarker + 1 ? 2 : 0;
}

uint32_t ws_bg2d_host_packet(void) {
    // The source must be compared with kNoSource before masking, which could turn that value into
    // an ordinary address.
    if (!g_gpu_ws.g_bg2d_host_size || g_gpu.gp0.gp0_cmd_source_addr == kNoSource) return 0;
    const uint32_t a = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    // Steps back to the start of the slot, four bytes before the address the command came from.
    return ws_host_arena_marker(a) ? a - 4 : 0;
}

// Decides in strict order, and the first source able to answer wins. The recency tests at the end
// are reached only when nothing above them has settled the matter.
int ws_game_mode(void) {
    if (g_gpu_ws.ws_mode == 2 && g_gpu_ws.s_ws_world_scene_predicate &&
        g_gpu_ws.s_ws_world_scene_predicate())
        return 1;
    // A configured state list is final: a word that is not listed means no, even if the forced 2D
    // switch is set or recent activity would say yes.
    if (g_gpu_ws.ws_gameplay_state_addr && g_gpu_ws.ws_gameplay_state_value_count)
        return listed(g_gpu_ws.ws_gameplay_state_addr, g_gpu_ws.ws_gameplay_state_value_count,
                      g_gpu_ws.ws_gameplay_state_values);
    if (force_2d_env() || g_gpu_ws.ws_full_2d) return 1;
    const uint32_t frame = frame_now();
    // Unsigned subtraction keeps these ages right when the frame counter wraps: a stamp of
    // 0xFFFFFFFF seen at frame 1 is two frames old.
    if (g_gpu_ws.ws_gte_game_mode_cfg && frame - ws_last_gte_stamp <= 45) return 1;
    return frame - ws_last_tag_stamp < 3;
}

// Any overlap between drawing area and displayed picture is enough. out_x is written only on
// success.
int ws_display_viewport_draw_target(uint32_t* out_x) {
    uint32_t w, h;
    if (!picture_shown(&w, &h)) return 0;
    // The drawing area's right edge is inclusive and the picture's end is exclusive: for a picture
    // 320 wide at 0, a left edge of 319 still overlaps and 320 does not.
    if (g_gpu.draw.draw_area_right < g_gpu.display.display_area_x ||
        g_gpu.draw.draw_area_left >= g_gpu.display.display_area_x + w)
        return 0;
    if (g_gpu.draw.draw_area_bottom < g_gpu.display.display_area_y ||
        g_gpu.draw.draw_area_top >= g_gpu.display.display_area_y + std::min<uint32_t>(h, 512))
        return 0;
    if (out_x) *out_x = g_gpu.display.display_area_x;
    return 1;
}

// Works out how far one half of a side-by-side split may widen. The outputs stay untouched if the
// gate or the picture test fails, but are filled in when only the final width test says no, so
// callers must check the result.
int ws_local_viewport_layout(uint32_t* out_x, uint32_t* out_half, uint32_t* out_wide,
                             uint32_t* out_margin) {
    if (!local_viewport_gate()) return 0;
    uint32_t w, h;
    if (!picture_shown(&w, &h) || (w & 1)) return 0;
    const uint32_t half = w / 2;
    if (out_x) *out_x = g_gpu.display.display_area_x + (g_gpu_ws.ws_local_viewport_slot ? half : 0);
    // Scales the full picture width by the aspect relative to 4:3, with half the divisor added to
    // round to nearest. For 16:9 and a width of 320 this gives 427; with a half of 160 the extra
    // is 267, the margin 133 and the wide size 426.
    const int64_t t = (3 * int64_t(g_gpu_ws.ws_cfg_num) * w + 2 * int64_t(g_gpu_ws.ws_cfg_den)) /
                      (4 * int64_t(g_gpu_ws.ws_cfg_den));
    // The maximum prevents a negative difference from becoming a huge unsigned value.
    const uint32_t extra = uint32_t(std::max<int64_t>(t, half) - half);
    // Both sides get the same margin, so an odd extra column is dropped.
    const uint32_t margin = extra / 2, wide = half + 2 * margin;
    if (out_half) *out_half = half;
    if (out_wide) *out_wide = wide;
    if (out_margin) *out_margin = margin;
    return extra > 1 && half < wide;
}

// Zero can mean either that no split applies or that the origin really is at 0. Unlike the layout
// call, this does not ask whether there is room to widen.
uint32_t ws_disp_x(void) {
    if (!local_viewport_gate()) return 0;
    uint32_t w, h;
    if (!picture_shown(&w, &h) || (w & 1)) return 0;
    return g_gpu.display.display_area_x + (g_gpu_ws.ws_local_viewport_slot ? w / 2 : 0);
}

// Tests the current drawing area against the two halves of the displayed picture and marks the
// half it fits. The marks accumulate in split_trace_this, so a split shows up over several calls.
void split_trace_note_draw_area(void) {
    uint32_t w0;
    const uint32_t w = display_width(&w0), h = display_height();
    const uint32_t hc = std::min<uint32_t>(h, 512);
    if ((g_gpu.display.display_depth & 1) || w0 < 256 || h <= 127 || (w & 1) ||
        g_gpu.display.display_disabled)
        return;
    // A picture reaching past the 1024 by 512 VRAM is skipped, so the edges below need no
    // wrapping.
    if (w + g_gpu.display.display_area_x > 1024 || hc + g_gpu.display.display_area_y > 512) return;
    if (!(g_gpu.draw.draw_area_left < g_gpu.draw.draw_area_right &&
          g_gpu.draw.draw_area_top < g_gpu.draw.draw_area_bottom))
        return;
    SplitTrace& t = g_gpu.ws.split_trace_this;
    // Marks collected for another picture size are dropped, because they would not describe halves
    // of this one. A stored width of 0 means no size has been noted yet.
    if (t.w != 0 && (uint32_t(t.w) != w || uint32_t(t.h) != hc)) t.left = t.right = 0;
    t.w = int16_t(w);
    t.h = int16_t(hc);
    // Slack for games that inset their viewports: 10 pixels at a width of 320, and a fixed 8 when
    // the base width is under 288.
    const int32_t v = w0 >= 288 ? int32_t(w / 32) : 8;
    const int32_t mid = int32_t(g_gpu.display.display_area_x + w / 2);
    const int32_t left = int32_t(g_gpu.draw.draw_area_left),
                  right = int32_t(g_gpu.draw.draw_area_right);
    // For a 320-wide picture at 0 with a slack of 10, the left half needs a left edge up to 10 and
    // a right edge from 149 to 169. The right half needs a left edge from 150 to 170 and a right
    // edge of at least 309. A full-width area from 0 to 319 matches neither.
    if (left <= int32_t(g_gpu.display.display_area_x) + v && right >= mid - v - 1 &&
        right <= mid + v - 1)
        t.left = 1;
    if (left >= mid - v && left <= mid + v &&
        right >= int32_t(g_gpu.display.display_area_x + w) - v - 1)
        t.right = 1;
}

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* h1,
                        uint32_t* h2) {
    if (x1) *x1 = g_gpu.display.h_display_x1;
    if (x2) *x2 = g_gpu.display.h_display_x2;
    if (y1) *y1 = g_gpu.display.v_display_y1;
    if (y2) *y2 = g_gpu.display.v_display_y2;
    if (h1) *h1 = g_gpu.display.hres1;
    if (h2) *h2 = g_gpu.display.hres2;
}

void gpu_pgxp_rederive_enable(void) { rederive_precision(); }

// Every call restarts the vertex count, even when the setting does not change.
void psx_mod_set_native_wide_projection_correction(int on) {
    g_gpu.correction.s_native_wide_projection_vertices = 0;
    g_gpu.correction.s_native_wide_projection_correction = on != 0;
    rederive_precision();
}

uint32_t gpu_ws_native_wide_projection_correction(uint64_t* count) {
    if (count) *count = g_gpu.correction.s_native_wide_projection_vertices;
    return g_gpu.correction.s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int on) { pgxp_set_projection_tracking(on); }

void gpu_texture_correction_set(int on) {
    g_gpu.correction.s_texture_correction_enabled = on != 0;
    rederive_precision();
}

uint32_t gpu_texture_correction_enabled(void) {
    return g_gpu.correction.s_texture_correction_enabled;
}
int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_address, uint64_t* misses) {
    if (calls) *calls = g_gpu.correction.s_texcorr[0];
    if (applied) *applied = g_gpu.correction.s_texcorr[1];
    if (disabled) *disabled = g_gpu.correction.s_texcorr[2];
    if (no_address) *no_address = g_gpu.correction.s_texcorr[3];
    if (misses) *misses = g_gpu.correction.s_texcorr[4];
}

void gpu_arm_shaded_quad_capture(void) {
    g_gpu.history.sq_cap_armed = 1;
    g_gpu.history.sq_cap_count = 0;
}

// Ends the capture before handing out the records. The pointer refers to the GPU's own buffer, not
// a copy, and the next arming starts the count again from zero.
uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records) {
    g_gpu.history.sq_cap_armed = 0;
    if (records) *records = g_gpu.history.sq_cap_buf;
    return g_gpu.history.sq_cap_count;
}

int psx_mod_texture_banks_supported(void) {
    // The renderer's hook is asked only when backend 1 is active.
    return gr_backend() == 1 && g_gpu_service_hooks.gl_renderer_texture_banks_supported() == 1;
}

uint32_t gpu_get_a0_count(void) { return g_gpu.history.a0_history_count; }

// The three A0 getters read the same record for the same index, so their results can be combined.
// An index out of range returns 0 and leaves the outputs unwritten.
int gpu_get_a0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* word0,
                       uint32_t* word1, uint32_t* count) {
    if (i < 0 || uint32_t(i) >= g_gpu.history.a0_history_count) return 0;
    const A0Record& r = g_gpu.history.a0_history[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (word0) *word0 = r.words[0];
    if (word1) *word1 = r.words[1];
    if (count) *count = r.count;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* routine, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]) {
    if (i < 0 || uint32_t(i) >= g_gpu.history.a0_history_count) return 0;
    const A0Record& r = g_gpu.history.a0_history[i];
    if (routine) *routine = r.routine;
    if (sp) *sp = r.sp;
    if (ra) *ra = r.ra;
    if (s1) *s1 = r.s1;
    // Copies the whole stored stack, so a non-null array must have room for all ten words.
    if (stack) std::memcpy(stack, r.stack, sizeof r.stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || uint32_t(i) >= g_gpu.history.a0_history_count) return 0;
    const A0Record& r = g_gpu.history.a0_history[i];
    if (s2) *s2 = r.s2;
    if (a0) *a0 = r.a0;
    if (a1) *a1 = r.a1;
    if (frame) *frame = r.frame;
    return 1;
}

uint32_t gpu_get_c0_count(void) { return g_gpu.history.c0_history_count_fwd; }

int gpu_get_c0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* routine,
                       uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1,
                       uint32_t* count) {
    if (i < 0 || uint32_t(i) >= g_gpu.history.c0_history_count_fwd) return 0;
    const C0Record& r = g_gpu.history.c0_history_fwd[i];
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    if (routine) *routine = r.routine;
    if (sp) *sp = r.sp;
    if (s1) *s1 = r.s1;
    if (word0) *word0 = r.words[0];
    if (word1) *word1 = r.words[1];
    if (count) *count = r.count;
    return 1;
}

}  // extern "C"

namespace {
// Switching geometry correction makes the GPU re-derive its precision needs.
[[maybe_unused]] const bool gte_attached = [] {
    GteHostHooks hooks{};
    // Only this slot is filled; the braces above leave the others empty.
    hooks.rederive_precision = gpu_pgxp_rederive_enable;
    gte_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace

namespace bx_gpu {

// Counterpart of local_viewport_gate for when ws_mode is not 2: it applies the same age and state
// tests but no aspect test.
bool shared_split_ui() {
    if (!g_gpu_ws.ws_local_viewport_cfg || g_gpu_ws.ws_mode == 2) return false;
    if (g_gpu.ws.split_recent_left_age > 8 || g_gpu.ws.split_recent_right_age > 8) return false;
    return !(g_gpu_ws.ws_local_viewport_state_addr &&
             g_gpu_ws.ws_local_viewport_state_value_count) ||
           listed(g_gpu_ws.ws_local_viewport_state_addr,
                  g_gpu_ws.ws_local_viewport_state_value_count,
                  g_gpu_ws.ws_local_viewport_state_values);
}

bool packet_tagged(const WsPacketTag* table, uint32_t words, WsTagStats* stats) {
    return packet_tag(table, words, stats) != nullptr;
}

// Finds the tag left for the current command's source address and checks that it still describes
// this packet. The stats, when given, tell a stale tag from a mismatched one; a plain miss is not
// counted.
const WsPacketTag* packet_tag(const WsPacketTag* table, uint32_t words, WsTagStats* stats) {
    if (g_gpu.gp0.gp0_cmd_source_addr == kNoSource || words < 1 || words > 12) return nullptr;
    const uint32_t key = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (key >= g_psx_ram_size || (key & 3)) return nullptr;
    const uint32_t frame = frame_now();
    for (uint32_t i = 0; i < 8; i++) {
        // Probes eight neighbouring slots from the address's word index: 0x4010 is word 4100, so
        // slots 4 to 11 are tried. An unused slot does not end the search.
        const WsPacketTag& t = table[(key / 4 + i) % 4096];
        if (!t.used || t.key != key) continue;
        // A tag made in frame 10 is good through frame 12 and stale at 13. From here on the key
        // has matched, so any failure ends the search.
        if (frame - t.frame > 2) {
            if (stats) stats->stale++;
            return nullptr;
        }
        // Memory at one address may be reused for another packet, so length and contents must both
        // agree. The hash is computed only when the length matches.
        if (t.count != words || t.hash != packet_hash(words)) {
            if (stats) stats->guard_mismatch++;
            return nullptr;
        }
        if (stats) {
            stats->hit++;
            stats->last_hit_frame = frame;
        }
        return &t;
    }
    return nullptr;
}

int32_t shown_frame_buffer_offset() {
    uint32_t x;
    // The first test that succeeds spares the rest. x only receives the hook's output and is not
    // used.
    bool shown = g_gpu_ws_hooks.ws_local_viewport_draw_target(&x) ||
                 ws_display_viewport_draw_target(nullptr);
    // A drawing area starting exactly at one of up to four listed bases also counts, even when it
    // does not overlap the displayed picture.
    for (uint32_t i = 0; !shown && i < ws_fb_n && i < 4; i++)
        shown = ws_fb_base[i] == g_gpu.draw.draw_area_left;
    return shown ? g_gpu_ws_hooks.ws_nw_offset() : 0;
}

}  // namespace bx_gpu
