/*
 * Supplies what the GPU code calls outside itself, with guest memory, widescreen, precision,
 * renderer and colour table cut down to fixed or test-set answers. Calls worth checking go through
 * note() into g_gpu_fake_calls, which gpu_fake_count() and gpu_fake_last() search by function
 * name. Many of the functions are reached through two hooks records, which gpu_fake_attach_hooks()
 * fills during static initialisation and again on each gpu_fake_reset().
 * gpu_fake_recording_sw_backend() adds a software backend whose wide slots are logged and then
 * carried out by the real rasteriser.
 */
#include "fakes/gpu_neighbours_fake.h"

#include <algorithm>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_inactive.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/gpu_widescreen.h"
#include "render/widescreen/ws_debug.h"
#include "runtime/core/bus.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/sw/sw_renderer.h"

std::vector<GpuFakeCall> g_gpu_fake_calls;
uint8_t g_gpu_fake_ram[2 * 1024 * 1024];
uint8_t g_gpu_fake_scratch[1024];
uint32_t g_gpu_fake_bank;
int g_gpu_fake_netplay;
uint16_t g_gpu_fake_depth[3];
int g_gpu_fake_depth_next;
const RendererBackend* g_gpu_fake_gl;
WsDebugInfo g_gpu_fake_ws_debug;
int g_gpu_fake_precise;
// Negative means no anchor, because 0 is a usable x position.
int32_t g_gpu_fake_anchor = -1;
int32_t g_gpu_fake_view[5];
int g_gpu_fake_ui_anchor;
int g_gpu_fake_projective;
int32_t g_gpu_fake_nw_offset;

namespace {
// Arguments a caller leaves out are logged as 0. An unsigned 32-bit argument widens without
// becoming negative, so 0xFFFFFFFF is logged as 4294967295 unless the caller casts it first.
void note(const char* fn, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0,
          int64_t e = 0) {
    g_gpu_fake_calls.push_back({fn, a, b, c, d, e});
}
}  // namespace

// The widescreen steps and the services below, in the GPU's hooks records.
void gpu_fake_attach_hooks();

void gpu_fake_reset() {
    // Attaching again puts the fakes back if a test has installed hooks of its own.
    gpu_fake_attach_hooks();
    g_gpu_fake_calls.clear();
    g_gpu_fake_ws_debug = WsDebugInfo{};
    std::memset(g_gpu_fake_ram, 0, sizeof g_gpu_fake_ram);
    std::memset(g_gpu_fake_scratch, 0, sizeof g_gpu_fake_scratch);
    g_gpu_fake_bank = 0;
    g_gpu_fake_netplay = 0;
    // Only the read position is rewound; the three depths stay, so a test that relies on them sets
    // them itself. The pointer g_gpu_fake_gl is left alone too.
    g_gpu_fake_depth_next = 0;
    g_gpu_fake_precise = 0;
    g_gpu_fake_anchor = -1;
    for (int32_t& v : g_gpu_fake_view) v = 0;
    g_gpu_fake_ui_anchor = 0;
    g_gpu_fake_projective = 0;
    g_gpu_fake_nw_offset = 0;
    g_gpu_ws = GpuWsInputs{};
    g_gpu_ws_tags.ws_ui_prepass_count = 0;
    std::memset(g_gpu_ws_tags.ws_screen_mask_tags, 0, sizeof g_gpu_ws_tags.ws_screen_mask_tags);
    std::memset(g_gpu_ws_tags.ws_reveal_clear_tags, 0, sizeof g_gpu_ws_tags.ws_reveal_clear_tags);
    s_frame_count = 0;
    debug_cpu_ptr = nullptr;
    g_debug_current_func_addr = 0;
}

int gpu_fake_count(const std::string& fn) {
    int n = 0;
    for (const auto& c : g_gpu_fake_calls) n += c.fn == fn;
    return n;
}

// Searches from the newest call back and returns null if there is none. The pointer leads into the
// vector, so it must be used before another call is logged or the log is cleared, either of which
// can invalidate it.
const GpuFakeCall* gpu_fake_last(const std::string& fn) {
    for (auto it = g_gpu_fake_calls.rbegin(); it != g_gpu_fake_calls.rend(); ++it)
        if (it->fn == fn) return &*it;
    return nullptr;
}

extern "C" {

// Clock, interrupts, video timing.
void psx_irq_raise(uint32_t line, uint32_t source_tag) { note("psx_irq_raise", line, source_tag); }
int psx_video_timing_set_pal(int pal) {
    note("psx_video_timing_set_pal", pal);
    return pal;
}
[[noreturn]] void psx_fatal_halt(const char* reason) {
    // The function may not return, so it throws, which unwinds out of the GPU code and lets a test
    // catch the halt and read its reason.
    throw GpuFakeHalt(reason ? reason : "(fatal)");
}

// Diagnostics.
void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b) {
    note("gpu_timeline_note", kind, a, b);
}
int event_ring_record(int kind, int value) {
    note("event_ring_record", kind, value);
    return 1;
}
int event_ring_record_aux(int kind, int detail, uint32_t aux) {
    // The cast makes large values signed in the log: an aux of 0xFFFFFFFF is recorded as -1.
    note("event_ring_record_aux", kind, detail, int32_t(aux));
    return 1;
}
uint32_t g_debug_current_func_addr;
CPUState* debug_cpu_ptr;
uint64_t s_frame_count;

// Guest memory: 2 MiB of RAM and the scratchpad.
uint8_t* const g_psx_ram = g_gpu_fake_ram;
// The RAM size less one; it has to change together with the size and the array.
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_psx_ram_size = 0x200000;
uint32_t psx_read_word(uint32_t address) {
    // Dropping the top three bits makes 0x80000010 and 0xA0000010 the same physical address.
    // Whatever lies outside both RAM and the 1 KiB scratchpad reads 0, for example 0x1F800400.
    const uint32_t phys = address & 0x1FFFFFFF;
    uint32_t v = 0;
    // The 2 MiB array repeats through the first 8 MiB, so 0x00200004 reads offset 4. The mask
    // below also clears the two low bits, which keeps the four-byte copy inside the array.
    if (phys < 0x800000)
        std::memcpy(&v, g_gpu_fake_ram + (phys & 0x1FFFFC), 4);
    else if ((phys & ~0x3FFu) == 0x1F800000)
        std::memcpy(&v, g_gpu_fake_scratch + (phys & 0x3FC), 4);
    return v;
}
uint32_t psx_read_half(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFF;
    uint16_t v = 0;
    // Same windows as psx_read_word(), but aligned to two bytes: 0x80000003 reads the half-word at
    // offset 2.
    if (phys < 0x800000)
        std::memcpy(&v, g_gpu_fake_ram + (phys & 0x1FFFFE), 2);
    else if ((phys & ~0x3FFu) == 0x1F800000)
        std::memcpy(&v, g_gpu_fake_scratch + (phys & 0x3FE), 2);
    return v;
}

// Widescreen layer: off. Its values are the GPU's own (gpu_ws_inputs.h);
// the steps below reach the GPU through its hooks record.
void ws_nw_sync_target(void) { note("ws_nw_sync_target"); }
int gpu_ws_present_native_43(void) { return g_gpu_ws.ws_mode == 0; }
int psx_ws_prim_is_tagged(void) { return 0; }
int ws_local_viewport_draw_target(uint32_t*) { return 0; }
uint32_t ws_disp_w(void) { return 320; }
// The 4:3 answer above is true only in mode 0, so here mode 2 alone decides.
int ws_native_wide_active(void) { return g_gpu_ws.ws_mode == 2 && !gpu_ws_present_native_43(); }
// Counts the offset on both sides: an offset of 40 gives 80 extra columns in mode 2 and 0 in the
// other modes.
int ws_nw_extra(void) { return ws_native_wide_active() ? 2 * g_gpu_fake_nw_offset : 0; }
void gpu_ws_get_debug(WsDebugInfo* out) {
    if (out) *out = g_gpu_fake_ws_debug;
}

// Composition of primitives: widescreen off unless a test turns it on.
int g_exec_phase;
int ws_auto_ui_anchor(int32_t* x) {
    // Logs the shared-copy flag as it stands during the call, so a test can tell whether the GPU
    // had it set at that moment.
    note("ws_auto_ui_anchor", g_gpu_ws.ws_shared_ui_copy);
    *x = 0;
    return g_gpu_fake_ui_anchor;
}
int32_t ws_nw_offset(void) { return g_gpu_fake_nw_offset; }
void ws_view_current(int32_t view[5]) {
    for (int i = 0; i < 5; i++) view[i] = g_gpu_fake_view[i];
}
void ws_view_packet(int32_t view[5]) {
    for (int i = 0; i < 5; i++) view[i] = g_gpu_fake_view[i];
}
// Takes two signed 11-bit fields, x from bits 0 to 10 and y from bits 16 to 26. Each is shifted up
// until its sign bit is bit 31, then shifted back down as a signed value. The word 0x000207FF
// gives x = -1 and y = 2.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = int32_t(word << 21) >> 21;
    *y = int32_t(word << 5) >> 21;
}
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int i, int j) {
    // Vertex 1 is a corner in each case, and i and j pick the other two. The pairs (0, 2) and (2,
    // 3) therefore cover both halves of a quad that share the edge from 1 to 2.
    const int32_t x[3] = {xs[i], xs[1], xs[j]}, y[3] = {ys[i], ys[1], ys[j]};
    const int32_t w = std::max({x[0], x[1], x[2]}) - std::min({x[0], x[1], x[2]});
    const int32_t h = std::max({y[0], y[1], y[2]}) - std::min({y[0], y[1], y[2]});
    // The extents are plain differences, so x from 0 to 1023 passes and x from 0 to 1024 is
    // rejected. In height, 511 passes and 512 does not.
    return w >= 1024 || h >= 512;
}
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t*, const int32_t*) {
    note("prepare_precise_triangle", i0, i1, i2);
}
int native_wide_projective_draw(uint32_t op) {
    note("native_wide_projective_draw", op);
    return g_gpu_fake_projective;
}
int32_t draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    // gpu_get_draw_area() fills six values; the helpers here use 0 to 3 as left, top, right and
    // bottom.
    int32_t b[6];
    gpu_get_draw_area(b);
    *left = b[0];
    // The right edge is both stored and returned.
    return *right = b[2];
}
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys) {
    int32_t b[6];
    gpu_get_draw_area(b);
    const int32_t x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
    const int32_t y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
    // The edges belong to the draw area: with a right edge of 319, a box starting at 319 is kept
    // and one starting at 320 is out. This compares bounding boxes, so a triangle that misses the
    // area can still count as inside.
    return x0 > b[2] || x1 < b[0] || y1 < b[1] || y0 > b[3];
}
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t b[6];
    gpu_get_draw_area(b);
    // An empty rectangle covers no pixel and is out wherever it lies, which the edge tests below
    // would not tell for a position inside the area.
    if (w <= 0 || h <= 0) return 1;
    // The last covered pixel is x + w - 1, so x = -8 with w = 8 ends at -1 and is out of an area
    // that starts at 0.
    return x + w - 1 < b[0] || x > b[2] || y + h - 1 < b[1] || y > b[3];
}
int ws_nw_explicit_hud_delta(int32_t* delta) {
    *delta = 0;
    return 0;
}
int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_auto_ui_transform_part(int32_t*) {}
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
int ws_tagged_anchor(int32_t* x) {
    // Without an anchor the caller's x is left unwritten, so only a result of 1 makes it valid.
    if (g_gpu_fake_anchor < 0) return 0;
    *x = g_gpu_fake_anchor;
    return 1;
}
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t, int32_t,
                                    int32_t, int32_t) {
    note("ws_repeat_textured_rect_reveal", x, y, w, h);
}

}  // extern "C"

namespace {
// The comma expression turns a void call into an initialiser, so the hooks are in place before a
// test first calls gpu_fake_reset().
[[maybe_unused]] const bool s_hooks_attached = (gpu_fake_attach_hooks(), true);
}  // namespace

void gpu_fake_attach_hooks() {
    // The record starts value-initialised, so a new fake is reached through the hooks only once it
    // has its own line here.
    GpuWsHooks hooks{};
    hooks.parse_vertex = parse_vertex;
    hooks.gpu_triangle_rejected = gpu_triangle_rejected;
    hooks.prepare_precise_triangle = prepare_precise_triangle;
    hooks.native_wide_projective_draw = native_wide_projective_draw;
    hooks.draw_area_host_x_bounds = draw_area_host_x_bounds;
    hooks.draw_area_out_bbox = draw_area_out_bbox;
    hooks.draw_area_out_rect = draw_area_out_rect;
    hooks.ws_repeat_textured_rect_reveal = ws_repeat_textured_rect_reveal;
    hooks.gpu_ws_present_native_43 = gpu_ws_present_native_43;
    hooks.ws_disp_w = ws_disp_w;
    hooks.ws_nw_offset = ws_nw_offset;
    hooks.ws_local_viewport_draw_target = ws_local_viewport_draw_target;
    hooks.ws_nw_sync_target = ws_nw_sync_target;
    hooks.ws_view_current = ws_view_current;
    hooks.ws_view_packet = ws_view_packet;
    hooks.psx_ws_prim_is_tagged = psx_ws_prim_is_tagged;
    hooks.ws_tagged_anchor = ws_tagged_anchor;
    hooks.ws_nw_explicit_hud_delta = ws_nw_explicit_hud_delta;
    hooks.ws_nw_hud_shift = ws_nw_hud_shift;
    hooks.ws_auto_ui_anchor = ws_auto_ui_anchor;
    hooks.ws_auto_ui_transform_part = ws_auto_ui_transform_part;
    hooks.ws_auto_ui_transform_quad = ws_auto_ui_transform_quad;
    hooks.ws_auto_ui_transform_rect = ws_auto_ui_transform_rect;
    hooks.ws_nw_radial_mask_transform = ws_nw_radial_mask_transform;
    hooks.ws_nw_backdrop_stretch_quad = ws_nw_backdrop_stretch_quad;
    hooks.ws_expand_fullscreen_rect = ws_expand_fullscreen_rect;
    hooks.ws_sprt_fixed_transform = ws_sprt_fixed_transform;
    gpu_ws_attach_hooks(&hooks);

    // The renderer, mod, text and netplay services travel in a second record, separate from the
    // widescreen steps.
    GpuServiceHooks services{};
    services.gl_backend_get = gl_backend_get;
    services.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
    services.gl_renderer_select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
    services.gl_renderer_texture_banks_supported = gl_renderer_texture_banks_supported;
    services.mod_runtime_on_vblank = mod_runtime_on_vblank;
    services.mod_texture_packet_bank = mod_texture_packet_bank;
    services.text_xlate_vram_upload = text_xlate_vram_upload;
    services.psx_netplay_active = psx_netplay_active;
    gpu_attach_service_hooks(&services);
}

extern "C" {

// Mod runtime.
void mod_runtime_on_vblank(void) { note("mod_runtime_on_vblank"); }
void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    note("text_xlate_vram_upload", x, y, w, h);
}
// The packet is ignored: each one gets the bank the test set last.
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return g_gpu_fake_bank; }

// Network play and the safe point.
int psx_netplay_active(void) { return g_gpu_fake_netplay; }
uint32_t psx_get_in_exception(void) { return 0; }

// GTE precision layer.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t*, int32_t*, uint16_t* z) {
    note("gte_precision_load_word", address, word);
    // Depths are handed out in call order whatever the address, one per call. After the third the
    // answer is 0 until g_gpu_fake_depth_next is rewound, and the two coordinate outputs are not
    // written in either case.
    if (g_gpu_fake_depth_next >= 3) return 0;
    *z = g_gpu_fake_depth[g_gpu_fake_depth_next++];
    return 1;
}
int gte_geometry_correction_enabled(void) { return 0; }
int pgxp_probe_precise_vertex(uint32_t address, uint32_t, int32_t, int32_t) {
    note("pgxp_probe_precise_vertex", address);
    return g_gpu_fake_precise;
}
void pgxp_note_rect_bypass(int bypassed) { note("pgxp_note_rect_bypass", bypassed); }
// The plain precise-triangle step needs these; the fake's own step is attached.
int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, int16_t*) {
    return 0;
}
void pgxp_note_triangle(int) {}
void pgxp_set_enabled(int on) { note("pgxp_set_enabled", on); }
void pgxp_set_projection_tracking(int on) { note("pgxp_set_projection_tracking", on); }

// OpenGL renderer: not available.
const RendererBackend* gl_backend_get(void) { return g_gpu_fake_gl; }
int gl_renderer_select_texture_bank(uint32_t bank) {
    note("gl_renderer_select_texture_bank", bank);
    return 1;
}
int gl_renderer_texture_banks_supported(void) { return 1; }
int gl_renderer_select_texture_bank_live_clut(uint32_t bank) {
    note("gl_renderer_select_texture_bank_live_clut", bank);
    return 1;
}

// Display colour table: a recognisable stand-in that maps every colour to
// (1, 2, 3), or a pass-through table for kind 0.
uint8_t* color_lut_create(const ColorLutParams* params) {
    note("color_lut_create", params ? params->kind : -1);
    // Three bytes for each of the 32768 colours make 98304, plus one last byte that holds the
    // pass-through flag.
    uint8_t* t = new uint8_t[98305];
    for (int i = 0; i < 32768; i++) {
        t[3 * i] = 1;
        t[3 * i + 1] = 2;
        t[3 * i + 2] = 3;
    }
    // Null parameters count as pass-through as well. Only this flag differs; the entries hold 1,
    // 2, 3 either way, so a caller has to ask color_lut_is_passthrough() before mapping.
    t[98304] = (!params || params->kind == 0) ? 1 : 0;
    return t;
}
// Pairs with the array new in color_lut_create(); a null table is accepted and does nothing.
void color_lut_destroy(uint8_t* table) { delete[] table; }
int color_lut_is_passthrough(const uint8_t* table) { return table ? table[98304] : 0; }
void color_lut_map555(const uint8_t* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Bit 15 is not part of the colour, so 0x8001 and 0x0001 both read the entry at offset 3.
    // Masking it also keeps the lookup clear of the flag byte.
    const uint8_t* e = table + 3 * (colour & 0x7FFF);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

}  // extern "C"

// The software backend with its wide slots recorded on the way to the real
// rasteriser, for tests that check what the GPU asks of the wide surfaces.
namespace {
// Static storage, because callers keep a pointer to it after the function returns.
RendererBackend s_recording_sw;
void rec_wide_configure(int w, int m) {
    // Logged before forwarding, as in the other wrappers, so the request comes ahead of anything
    // the rasteriser might log.
    note("sw_wide_configure", w, m);
    sw_wide_configure(w, m);
}
void rec_wide_set_view(int e, int s, int l, int r) {
    note("sw_wide_set_view", e, s, l, r);
    sw_wide_set_view(e, s, l, r);
}
uint16_t* rec_wide_set_target(int base) {
    note("sw_wide_set_target", base);
    // The rasteriser's own pointer is passed back, so drawing goes to the real wide surface.
    return sw_wide_set_target(base);
}
void rec_wide_disable_target(void) {
    note("sw_wide_disable_target");
    sw_wide_disable_target();
}
void rec_wide_clear(int base, int y, int h, uint16_t colour) {
    note("sw_wide_clear", base, y, h, colour);
    sw_wide_clear(base, y, h, colour);
}
void rec_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    note("sw_wide_clear_margins", base, y, h, colour, flags);
    sw_wide_clear_margins(base, y, h, colour, flags);
}
}  // namespace

const RendererBackend* gpu_fake_recording_sw_backend(void) {
    // The copy must come first, or it would overwrite the recording slots set below. Slots not
    // replaced keep calling the software renderer directly and leave no log entry. Each call
    // refills and returns the same object.
    s_recording_sw = SW_BACKEND;
    s_recording_sw.name = "software (recorded)";
    s_recording_sw.wide_configure = rec_wide_configure;
    s_recording_sw.wide_set_view = rec_wide_set_view;
    s_recording_sw.wide_set_target = rec_wide_set_target;
    s_recording_sw.wide_disable_target = rec_wide_disable_target;
    s_recording_sw.wide_clear = rec_wide_clear;
    s_recording_sw.wide_clear_margins = rec_wide_clear_margins;
    return &s_recording_sw;
}
