#include "reports/debug_cmd_gl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diagnostics/debug_reply.h"
#include "host/frontend/frontend_services.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_render_pass_plan.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_wide.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu_backend.h"

// The switches: a value of 0 or more is set, then the getter answers, so the
// reply shows what is in force after the request.
extern "C" void handle_gl_texwin_batch(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) gl_renderer_set_texture_window_batching(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id,
                          gl_renderer_get_texture_window_batching());
}

extern "C" void handle_gl_wide_fast(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) gl_renderer_set_wide_fast(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

extern "C" void handle_gl_ws_ablate(int id, const char* req) {
    const int mode = json_get_int(req, "mode", -1);
    if (mode >= 0) gl_renderer_set_ws_ablate(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

extern "C" void handle_scanline(int id, const char* req) {
    float strength = 0.0f;
    int on = psx_video_get_scanlines(&strength);
    const int want = json_get_int(req, "on", -1);
    if (want >= 0) on = want != 0;
    const int pct = json_get_int(req, "pct", -1);
    if (pct >= 0 && pct <= 100) strength = float(pct) / 100.0f;
    psx_video_set_scanlines(on, strength);
    on = psx_video_get_scanlines(&strength);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id,
                          on ? 1 : 0, int(std::lround(strength * 100.0f)));
}

extern "C" void handle_render_pass_refuse(int id, const char* req) {
    const int on = json_get_int(req, "on", 1) ? 1 : 0;
    gl_renderer_pass_force_refuse(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          psx_mod_render_pass_status());
}

// The folder comes from the request: a bare decimal number becomes its
// "0x" form, as every string reader does; it must stay under the working
// folder, and a refused folder arms nothing.
extern "C" void handle_render_pass_dump(int id, const char* req) {
    char path[400];
    if (!json_get_str(req, "path", path, sizeof path))
        return debug_server_send_error(id, "missing path");
    if (!debug_request_path_ok(path)) return debug_server_send_error(id, "path refused");
    const int count = json_get_int(req, "count", 1);
    gl_renderer_pass_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

extern "C" void handle_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    uint32_t period = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
        "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
        "\"duplicates\":%llu}",
        id, enabled, suspended, history, host_hz, target_hz, static_cast<unsigned long long>(swaps),
        flip ? "flip" : "vblank", period, static_cast<unsigned long long>(captures),
        static_cast<unsigned long long>(duplicates));
}

namespace {
const char* coh_kind_name(unsigned kind) {
    static const char* const names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",   "peek", "diff"};
    return kind < sizeof names / sizeof *names ? names[kind] : "?";
}
}  // namespace

extern "C" void handle_gl_coh_ring(int id, const char* req) {
    int n = json_get_int(req, "n", 200);
    if (n < 1) n = 1;
    if (n > 8192) n = 8192;
    const int frame_min = json_get_int(req, "frame_min", -1);
    // Room for n events of up to 64 bytes after the head, with the 128-byte
    // stop margin on top, so that a small n still lists its events.
    const std::size_t cap = std::size_t(n + 1) * 64 + 128;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const uint64_t total = gl_renderer_coh_total();
    std::size_t pos = std::size_t(
        std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id,
                      static_cast<unsigned long long>(total)));
    bool first = true;
    for (uint64_t s = total > uint64_t(n) ? total - uint64_t(n) : 0; s < total; s++) {
        if (cap - pos < 128) break;
        GlCoherencyRecord r;
        if (!gl_renderer_coh_get(s, &r)) continue;
        if (frame_min >= 0 && r.frame < uint32_t(frame_min)) continue;
        pos += std::size_t(
            std::snprintf(buf.get() + pos, cap - pos, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]",
                          first ? "" : ",", static_cast<unsigned long long>(s), r.frame,
                          coh_kind_name(r.kind), r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1));
        first = false;
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}");
    debug_server_send_line(buf.get());
}

extern "C" void handle_gl_vram_diff(int id, const char*) {
    uint32_t count = 0, values[8] = {};
    int32_t bounds[4] = {1024, 512, -1, -1}, points[16] = {};
    const int got = gl_renderer_vram_diff(&count, bounds, points, values);
    if (got <= 0) return debug_server_send_error(id, "GL pipeline inactive");
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    char buf[1024];
    int pos = std::snprintf(buf, sizeof buf,
                            "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],"
                            "\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[",
                            id, count, bounds[0], bounds[1], bounds[2], bounds[3], dirty);
    for (int i = 0; i < got - 1 && i < 8; i++)
        pos += std::snprintf(buf + pos, sizeof buf - std::size_t(pos),
                             "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", points[2 * i],
                             points[2 * i + 1], values[i] & 0xFFFFu, values[i] >> 16);
    std::snprintf(buf + pos, sizeof buf - std::size_t(pos), "]}");
    debug_server_send_line(buf);
}

extern "C" void handle_gl_fbo_peek(int id, const char* req) {
    auto clamp = [](int v) { return v < 1 ? 1 : v > 128 ? 128 : v; };
    const int x = json_get_int(req, "x", 0), y = json_get_int(req, "y", 0);
    const int w = clamp(json_get_int(req, "w", 8)), h = clamp(json_get_int(req, "h", 1));
    std::unique_ptr<uint16_t[]> px(new (std::nothrow) uint16_t[std::size_t(w) * h]);
    const std::size_t cap = std::size_t(w) * h * 4 + 512;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!px || !buf) return debug_server_send_error(id, "alloc failed");
    if (!gl_renderer_fbo_peek(x, y, w, h, px.get()))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    int dirty = 0;
    int32_t pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    std::size_t pos = std::size_t(
        std::snprintf(buf.get(), cap,
                      "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                      "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
                      id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3],
                      pending[4], pack[0], pack[1], pack[2], pack[3], pack[4]));
    for (int i = 0; i < w * h; i++)
        pos += std::size_t(std::snprintf(buf.get() + pos, cap - pos, "%04x", px[i]));
    std::snprintf(buf.get() + pos, cap - pos, "\"}");
    debug_server_send_line(buf.get());
}

extern "C" void handle_render_pass_stats(int id, const char*) {
    RenderPassStats s{};
    render_pass_get_stats(&s);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    uint64_t image_bytes = 0;
    const uint32_t images = gl_renderer_pass_image_textures(&image_bytes);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,"
        "\"passes\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,"
        "\"vram_leaks\":%llu,\"nesting_repairs\":%llu,\"verify_checks\":%llu,"
        "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,"
        "\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,"
        "\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,"
        "\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":%llu,\"pass_presents\":%llu,"
        "\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
        "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,"
        "\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,"
        "\"status\":%u,\"backups_reused\":%llu,\"spans\":%llu,\"span_failures\":%llu,"
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, ull(s.plans), ull(s.planned), ull(s.wanted), ull(s.refused), ull(s.passes),
        ull(s.aborted), ull(s.discarded), ull(s.watchdog), ull(s.vram_leaks),
        ull(s.nesting_repairs), ull(s.verify_checks), ull(s.verify_mismatch), ull(s.dropped[0]),
        ull(s.dropped[1]), ull(s.dropped[2]), ull(s.dropped[3]), ull(s.dropped[4]),
        ull(s.dropped[5]), s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms,
        s.avg_end_ms, s.avg_restore_ms, ull(s.guest_cycles_last), s.disabled, ull(d.promotions),
        ull(d.presents), ull(d.blended), ull(d.expired), ull(d.late), ull(d.unmatched),
        ull(d.early), ull(d.cost_us), ull(d.rewarms), ull(d.images),
        ull(gl_renderer_pass_journaled()), images, ull(image_bytes), psx_mod_render_pass_status(),
        ull(gl_renderer_pass_backups_reused()), ull(s.spans), ull(s.span_failures), f.reason,
        f.address, f.span_start, f.stop, f.return_address, f.unexpected, ull(f.instructions));
}

extern "C" void handle_vk_perf(int id, const char* req) {
    char list[4096] = "";
    vk_perf_json(list, sizeof list, json_get_int(req, "count", 60));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, list[0] ? list : "[]");
}

// Appends nothing: the client's connection closes without data.
extern "C" void handle_synth_recurse(int, const char*) {}
