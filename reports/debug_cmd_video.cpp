// The renderer's scaling state and frame timings, and the frame
// fingerprints, as debug commands.
#include <algorithm>

#include "reports/debug_cmd_gpu.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_reply_text.h"
#include "reports/debug_watch.h"
#include "host/frontend/frontend.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

using debug_history_detail::FingerprintEntry;
using debug_history_detail::s_hist;

namespace {

// The %llu conversion needs exactly unsigned long long, while uint64_t is unsigned long on some
// platforms; the cast keeps the variadic calls below correct on both.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A value other than 1 or 2, negative ones included, is reported as software.
const char* backend_name(int backend) {
    return backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
}

// Turns an average in milliseconds into microseconds per item: 2 ms over 500 primitives gives 1000
// * 2 / 500 = 4. A count of zero or less gives 0 instead of a division by zero.
double per_thousand(double ms, double n) { return n > 0 ? 1000.0 * ms / n : 0.0; }

}  // namespace

// Gathers the display, renderer, settings and window state first and sends it as one reply. The
// structures start zeroed, so a field that a query leaves alone is reported as 0. The long format
// string and its arguments are matched by position alone, so a new member has to go in at the same
// place in both.
extern "C" void handle_video_info(int id, const char*) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    GlScaleInfo si{};
    const int gl = gl_renderer_scale_info(&si);
    const int effective = gr_scale();
    // A nonzero internal_res_env takes precedence over internal_res; zero means there is no
    // override.
    const int preset = g_settings.video.internal_res_env != 0 ? g_settings.video.internal_res_env
                                                              : g_settings.video.internal_res;
    int hidpi = 0, window_w = 0, window_h = 0, drawable_w = 0, drawable_h = 0;
    frontend_window_metrics(&hidpi, &window_w, &window_h, &drawable_w, &drawable_h);
    // internal_lines is the display height times the effective scale, with a scale below 1 counted
    // as 1: 240 lines at scale 4 give 960. hires_window_w is likewise computed, as tile columns
    // times tile width, so 3 columns of 512 give 1536.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"preset\":%d,\"reference_lines\":%d,"
        "\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,"
        "\"fbo_h\":%d,\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,"
        "\"drawable_h\":%d,\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,"
        "\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,\"hires_window_w\":%d,"
        "\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, backend_name(gr_backend()), preset, g_settings.video.ref_lines,
        g_settings.video.requested_scale, effective, gr_texture_filter(),
        info.height * uint32_t(std::max(effective, 1)), gl, si.gpu_max_dim, si.gpu_max_scale,
        si.clamp_reason, si.alloc_retries, si.budget_mb, si.target_w, si.target_h, hidpi, window_w,
        window_h, drawable_w, drawable_h, info.display_x, info.display_y, info.width, info.height,
        si.hr_scale, si.window_on, si.tile_x0, si.tile_cols * si.tile_w, si.tile_w, si.tile_h,
        si.tiles_created, si.tile_count, si.tile_mib);
}

// The renderer keeps no GPU timer results in this program, so the aggregate
// holds no samples and the command answers its error.
extern "C" void handle_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, narrow{};
    const int samples = gl_renderer_perf_aggregate(0, &all);
    // This test comes before the other queries, so no averages are reported when there is nothing
    // to average.
    if (samples <= 0)
        return debug_server_send_error(
            id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // The first argument selects the group of frames: 0 fills the figures for all, 1 the wide ones
    // and 2 the 4:3 ones. Each group has its own count, which the reply carries beside its
    // averages.
    const int wide_n = gl_renderer_perf_aggregate(1, &wide);
    const int narrow_n = gl_renderer_perf_aggregate(2, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    GlBatchDiag batch{};
    gl_renderer_batch_diag(&batch);
    DebugReplyText t(4096);
    t.add(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,"
        "\"tex_frac\":%.3f,\"ws_ablate\":%d,\"batch_diag\":[%llu",
        id, samples, wide_n, narrow_n, tex_frac, gl_renderer_get_ws_ablate(), ull(batch.total));
    // The batch_diag array was opened with the total as its first element, so each reason count
    // can bring its own leading comma. The next add closes the array.
    for (uint64_t r : batch.reason) t.add(",%llu", ull(r));
    t.add(
        "],\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
        "\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,"
        "\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},",
        all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
        all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max,
        all.prims_avg);
    // The aggregate carries no mirror, batch or wide-set figures: 0.
    t.add(
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
        "\"prims_avg\":%.0f,\"per_prim_us\":%.3f,\"mirror_gpu_ms_avg\":0.000,"
        "\"mirror_gpu_ms_max\":0.000,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":0.0,"
        "\"mirror_pass_us\":0.000,\"cpu_flush_ms_avg\":0.000,\"cpu_wide_ms_avg\":0.000,"
        "\"batches_avg\":0.0,\"wide_sets_avg\":0.0,\"fbo_creates_avg\":0.00},",
        wide_n, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg,
        wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg,
        per_thousand(wide.scene_gpu_ms_avg, wide.prims_avg), std::max(wide.scene_gpu_ms_avg, 0.0));
    // This is the last member, so its format ends with two braces, one for a4_3 and one for the
    // whole reply. A member added after it has to take over the outer brace.
    t.add(
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
        "\"prims_avg\":%.0f,\"per_prim_us\":%.3f,\"cpu_flush_ms_avg\":0.000,"
        "\"batches_avg\":0.0}}",
        narrow_n, narrow.total_ms_avg, narrow.emu_cpu_ms_avg, narrow.scene_gpu_ms_avg,
        narrow.scene_gpu_ms_max, narrow.present_gpu_ms_avg, narrow.prims_avg,
        per_thousand(narrow.scene_gpu_ms_avg, narrow.prims_avg));
    debug_server_send_line(t.c_str());
}

// Lists recorded frame fingerprints from the oldest to the newest, filtered by an optional frame
// range. With reset_on_load set, it only raises a flag and answers at once, ignoring the other
// options.
extern "C" void handle_frame_fingerprint(int id, const char* req) {
    DebugFingerprint& fp = g_debug_fingerprint;
    if (json_get_int(req, "reset_on_load", 0) != 0) {
        fp.s_fp_reset_on_load = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    // A count of 0 or less becomes 1, and one above the ring size becomes the ring size, which
    // also bounds the reply buffer allocated below.
    const int count = std::clamp(json_get_int(req, "count", 1024), 1, int(DEBUG_FP_RING));
    // A negative limit means that side of the range is open, so a request without either key gets
    // entries of any frame.
    const int64_t lo = json_get_int(req, "frame_lo", -1);
    const int64_t hi = json_get_int(req, "frame_hi", -1);
    // s_fp_total keeps counting after the ring is full, but only the last DEBUG_FP_RING entries
    // still exist.
    const uint64_t available = std::min<uint64_t>(fp.s_fp_total, DEBUG_FP_RING);
    // An entry with all its numbers at full width takes 284 characters with its comma, so 320 for
    // each leaves a reserve; the 512 covers the head and the closing brackets.
    DebugReplyText t(size_t(count) * 320 + 512);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          ull(fp.s_fp_total), unsigned(available));
    int shown = 0;
    // The walk stops once count entries have been written, so a small count yields the oldest
    // matches. To see later frames, raise frame_lo.
    for (uint64_t k = 0; k < available && shown < count; k++) {
        // Sequence numbers start at the oldest surviving entry. If the ring held 8 slots and the
        // total were 10, available would be 8 and seq would run from 2 to 9, reading slots 2 to 7
        // and then 0 and 1.
        const uint64_t seq = fp.s_fp_total - available + k;
        const FingerprintEntry& e = s_hist.s_fp_ring[seq % DEBUG_FP_RING];
        const int64_t frame = int64_t(e.frame);
        // Both limits are inclusive: 10 and 20 keep frames 10 through 20. The next line handles a
        // request that gives only frame_hi.
        if (lo >= 0 && (frame < lo || (hi >= 0 && frame > hi))) continue;
        if (lo < 0 && hi >= 0 && frame > hi) continue;
        const uint64_t* w = e.words;
        // The comma depends on shown and not on k, because skipped entries would otherwise leave a
        // stray comma at the start of the array.
        t.add(
            "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,"
            "\"ws\":\"0x%016llx\",\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\","
            "\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
            shown ? "," : "", uint32_t(e.frame), ull(w[0]), ull(w[1]), ull(w[2]), ull(w[3]),
            ull(w[4]), ull(w[5]), ull(w[6]), ull(w[7]), ull(w[8]), ull(e.cycles));
        shown++;
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}
