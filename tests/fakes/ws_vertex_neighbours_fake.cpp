#include "fakes/ws_vertex_neighbours_fake.h"

#include <cstring>

#include "render/widescreen/wide_renderer_hooks.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/bus.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

WsVertexFake g_ws_vertex_fake;

namespace bx_gpu {
GpuState g_gpu;
}  // namespace bx_gpu

// Clears the GPU state field by field, so a field not listed here keeps what the last case left in
// it.
void ws_vertex_fake_reset() {
    // A fresh record empties the maps and recordings and brings back the defaults, such as wide on
    // with an offset of 53.
    g_ws_vertex_fake = WsVertexFake{};
    std::memset(bx_gpu::g_gpu.gp0.gp0_cmd_buf, 0, sizeof bx_gpu::g_gpu.gp0.gp0_cmd_buf);
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = bx_gpu::kNoSource;
    bx_gpu::g_gpu.draw.draw_offset_x = bx_gpu::g_gpu.draw.draw_offset_y = 0;
    bx_gpu::g_gpu.draw.texpage_x = bx_gpu::g_gpu.draw.texpage_y =
        bx_gpu::g_gpu.draw.semi_transparency = bx_gpu::g_gpu.draw.texpage_colors = 0;
    bx_gpu::g_gpu.correction.s_texture_correction_enabled = 0;
    bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 0;
    bx_gpu::g_gpu.correction.s_native_wide_projection_vertices = 0;
    g_gpu_ws.ws_mode = 2;
    g_gpu_ws.g_bg2d_host_base = g_gpu_ws.g_bg2d_host_size = 0;
}

namespace {
// Null means the test gave no entry for the address, and each caller turns that into its own miss
// answer.
template <typename T>
const T* find(const std::map<uint32_t, T>& m, uint32_t address) {
    const auto it = m.find(address);
    return it == m.end() ? nullptr : &it->second;
}
}  // namespace

// The GPU's widescreen values: native wide, no host area.
GpuWsInputs g_gpu_ws = [] {
    GpuWsInputs w;
    w.ws_mode = 2;
    return w;
}();

extern "C" {

uint32_t psx_read_word(uint32_t) { return g_ws_vertex_fake.ram_word; }
int ws_host_arena_marker(uint32_t a) {
    g_ws_vertex_fake.host_marker_address = a;
    return g_ws_vertex_fake.host_marker;
}

int gpu_ws_present_native_43(void) { return g_ws_vertex_fake.native_43; }
int ws_native_wide_active(void) { return g_ws_vertex_fake.wide_active; }
// Drops to 0 when wide is off, while ws_nw_configured_offset keeps its value: by default 53 and
// 53, with wide_active 0 they give 0 and 53.
int32_t ws_nw_offset(void) { return g_ws_vertex_fake.wide_active ? g_ws_vertex_fake.offset : 0; }
int32_t ws_nw_configured_offset(void) { return g_ws_vertex_fake.offset; }
// Without a world packet the result is 0 and neither output is written.
int ws_primitive_role(uint8_t* hud_role, uint8_t* world) {
    if (!g_ws_vertex_fake.world) return 0;
    if (hud_role) *hud_role = 0;
    if (world) *world = 1;
    return 1;
}

int gr_backend(void) { return g_ws_vertex_fake.backend; }
void gr_set_perspective_triangle(int, float, float, float) {}
int gr_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) {
    g_ws_vertex_fake.precise_triangles.push_back({on, x0, y0, x1, y1, x2, y2});
    return 1;
}

int gte_geometry_correction_enabled(void) { return g_ws_vertex_fake.geometry; }
// A miss writes nothing; a hit takes x and y from the map and a fixed depth of 100.
int gte_precision_load_word(uint32_t address, uint32_t, int32_t* x, int32_t* y, uint16_t* z) {
    const auto* p = find(g_ws_vertex_fake.loaded, address);
    if (!p) return 0;
    if (x) *x = p->first;
    if (y) *y = p->second;
    if (z) *z = 100;
    return 1;
}
// Without an entry the integer position is widened to 16.16, so x = 10 gives 655360 with result 0.
// An entry gives its own pair and 2. Unlike depth, px and py must not be null.
int pgxp_get_precise_vertex(uint32_t address, uint32_t, int32_t x, int32_t y, int32_t* px,
                            int32_t* py, int16_t* depth) {
    const auto* p = find(g_ws_vertex_fake.precise, address);
    *px = p ? p->first : x * 65536;
    *py = p ? p->second : y * 65536;
    if (depth) *depth = 0;
    return p ? 2 : 0;
}
void pgxp_note_triangle(int n) { g_ws_vertex_fake.noted_triangles.push_back(n); }
int pgxp_projection_tracking(void) { return g_ws_vertex_fake.tracking; }
int pgxp_load_projection(uint32_t address, uint32_t, float out[4]) {
    const auto* p = find(g_ws_vertex_fake.projection, address);
    if (!p) return 0;
    std::memcpy(out, p->data(), sizeof(float) * 4);
    return 1;
}

int gl_renderer_projective_supported(void) { return g_ws_vertex_fake.projective; }
void gl_renderer_note_wide_triangle_recovery(int flag) {
    g_ws_vertex_fake.recoveries.push_back(flag);
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) { return 0; }
void gl_renderer_draw_projected_triangle(const GlProjectedVertex v[3], int page, int clut_x,
                                         int clut_y, int raw, int blend, int perspective) {
    WsVertexFake::Projected p{{v[0], v[1], v[2]}, page, clut_x, clut_y, raw, blend, perspective};
    g_ws_vertex_fake.projected.push_back(p);
}

}  // extern "C"

namespace {
// The widescreen layer draws through its renderer record, which the real
// renderer fills when it starts.
[[maybe_unused]] const bool attached = [] {
    // Value-initialised, so a hook not set below stays zero.
    WideRendererHooks r{};
    r.projective_supported = gl_renderer_projective_supported;
    r.note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
    r.draw_projected_triangle = gl_renderer_draw_projected_triangle;
    wide_attach_renderer(&r);
    return true;
}();
}  // namespace
