// What the render-pass services call of the OpenGL renderer: whether a
// pass may run; the plan of the coming interval; a pass's begin with a
// backup of everything the pass rectangle holds (or the reuse of the last
// one) and its end, which keeps the pass picture in the building
// generation, undoes the journalled writes outside the rectangle and puts
// the rectangle back exactly; the cost notes; and the presents that fall
// due between passes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/latency_ring.h"
#include "platform/perf_counter.h"
#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/gl/gl_render_pass_plan.h"

namespace {

// Lets a pass draw over the live targets and then takes its drawing back, so that its picture is
// what remains. Begin flushes queued work, opens or joins a generation, secures a backup in pss
// and sets gls.s_pass_active; end acts while that flag is set and clears it after the restore.
// Around this, the plan turns the timing sums and cost estimate in pps into phases, and the cost
// noted after a pass feeds the next plan. Due presents are served while no pass is active.
template <typename T>
bool grow(T** buf, uint64_t* cap, uint64_t n) {
    if (*cap >= n) return true;
    // When realloc fails, the old block, pointer and capacity stay as they were. Here n counts
    // elements, not bytes.
    void* p = std::realloc(*buf, size_t(n) * sizeof(T));
    if (!p) return false;
    *buf = static_cast<T*>(p);
    *cap = n;
    return true;
}

// Reads the pass rectangle: the colour target's RGBA bytes and the raw
// target's words. Skipped (invalid) when a buffer cannot grow.
void pass_verify_read(GlPassVerifyRead* r) {
    const int s = gls.s_hr_scale, x = pss.s_pass_x, y = pss.s_pass_y, w = pss.s_pass_w,
              h = pss.s_pass_h;
    // Stays 0 through the early return, which makes the comparison in gl_renderer_pass_end fail
    // instead of using stale bytes.
    r->valid = 0;
    if (!grow(&r->hr, &r->hr_cap, uint64_t(w) * s * h * s * 4) ||
        !grow(&r->raw, &r->raw_cap, uint64_t(w) * h))
        return;
    // Rows must be packed tightly: with the default alignment of 4, a raw row of 3 words would
    // take 8 bytes instead of 6 and run past a buffer sized w * h.
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glReadPixels(x * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, r->hr);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_raw_fbo);
    gl.p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, r->raw);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    r->valid = 1;
}

// A negative value means the environment has not been asked yet; the answer is then kept.
int verify_switch(void) {
    if (pss.s_pass_verify < 0) pss.s_pass_verify = pass_env_on("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    return pss.s_pass_verify;
}

// One walk over the trackers a pass saves, so that saving and restoring
// cannot disagree.
template <typename T>
void carry(T& saved, T& live, bool save) {
    if (save)
        saved = live;
    else
        live = saved;
}
// Arrays cannot be assigned whole, so this overload goes element by element and calls itself again
// for nested arrays.
template <typename T, size_t N>
void carry(T (&saved)[N], T (&live)[N], bool save) {
    for (size_t i = 0; i < N; ++i) carry(saved[i], live[i], save);
}

// State that a pass can change but that is missing from this list keeps the pass's value
// afterwards.
void walk_trackers(bool save) {
    carry(pss.s_pb_cpu_dirty, gls.s_cpu_dirty, save);
    carry(pss.s_pb_pack_dirty, gls.s_pack_dirty, save);
    carry(pss.s_pb_up_rects, gls.s_up_rects, save);
    carry(pss.s_pb_up_n, gls.s_up_nrects, save);
    carry(pss.s_pb_gpu_dirty, gls.s_gpu_dirty, save);
    carry(pss.s_pb_stencil_valid, gls.s_stencil_valid, save);
    carry(pss.s_pb_present_dirty, gls.s_present_dirty, save);
    carry(pss.s_pb_force_present, gls.s_force_present_remaining, save);
    carry(pss.s_pb_last_path, gls.s_last_present_path, save);
    carry(pss.s_pb_last_dx, gls.s_last_dx, save);
    carry(pss.s_pb_last_dy, gls.s_last_dy, save);
    carry(pss.s_pb_last_dw, gls.s_last_dw, save);
    carry(pss.s_pb_last_dh, gls.s_last_dh, save);
}

// Step 6 of begin: everything under the rectangle, in the three copies of
// VRAM and the wide surface of x, and the trackers.
int take_backup(int x, int y, int w, int h, int s, GLuint wide) {
    // Cleared first, so that a backup abandoned halfway is not reused; gl_renderer_pass_end sets
    // it again after a full restore.
    pss.s_pb_valid = 0;
    if (!gls.s_vram) return 0;  // a context without the GPU's host copy yet
    if (!pass_make_color_fbo(&pss.s_pb_hr_tex, &pss.s_pb_hr_rb, &pss.s_pb_hr_fbo, &pss.s_pb_hr_w,
                             &pss.s_pb_hr_h, w * s, h * s, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE) ||
        !pass_make_color_fbo(&pss.s_pb_raw_tex, nullptr, &pss.s_pb_raw_fbo, &pss.s_pb_raw_w,
                             &pss.s_pb_raw_h, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT))
        return 0;
    pass_blit(gls.s_hr_fbo, pss.s_pb_hr_fbo, x * s, y * s, 0, 0, w * s, h * s,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(gls.s_raw_fbo, pss.s_pb_raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    // Recorded even when 0, because both the reuse test and the restore compare against it.
    pss.s_pb_wide_src = wide;
    if (wide) {
        // The wide surface is saved across its full width but just for the pass rows, hence source
        // column 0 and a height of h * s.
        const int ww = gls.g_wide_w * s;
        if (!pass_make_color_fbo(&pss.s_pb_wide_tex, &pss.s_pb_wide_rb, &pss.s_pb_wide_fbo,
                                 &pss.s_pb_wide_w, &pss.s_pb_wide_h, ww, h * s, GL_RGBA8, GL_RGBA,
                                 GL_UNSIGNED_BYTE))
            return 0;
        pass_blit(wide, pss.s_pb_wide_fbo, 0, y * s, 0, 0, ww, h * s,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    const uint64_t words = uint64_t(w) * uint64_t(h);
    if (!grow(&pss.s_pb_cpu, &pss.s_pb_cpu_cap, words)) {
        pss.s_pb_cpu_cap = 0;
        return 0;
    }
    // VRAM rows lie GL_VRAM_W words apart while the backup packs them w words apart, so the copy
    // goes row by row, two bytes a word.
    for (int r = 0; r < h; ++r)
        std::memcpy(pss.s_pb_cpu + size_t(r) * size_t(w),
                    gls.s_vram + size_t(y + r) * GL_VRAM_W + size_t(x), size_t(w) * 2);
    walk_trackers(true);
    pss.s_pb_x = x, pss.s_pb_y = y, pss.s_pb_w = w, pss.s_pb_h = h, pss.s_pb_scale = s;
    return 1;
}

// Step 4 of begin: the generation the pass belongs to.
int open_or_join_generation(int x, int y, int w, int h, int open, uint32_t period, GLuint wide,
                            const GlPassBlendView& v) {
    // Building happens in the slot that is not current: with s_pgen_cur at 0 it is slot 1. Without
    // open, the pass must match the rectangle of an open, unpromoted generation there, or begin
    // fails.
    const int s = gls.s_hr_scale, slot = 1 - pss.s_pgen_cur;
    GlPassGeneration& g = pss.s_pgen[slot];
    if (!open) return g.open && !g.promoted && g.x == x && g.y == y && g.w == w && g.h == h;
    const int kind = v.source_path == 1 && wide ? 1 : 0;
    const int iw = kind ? gls.g_wide_w * s : w * s, ih = h * s;
    // The picture must have the size the blend view captures: w = 320 at scale 2 needs a capture_w
    // of 640 unless the wide surface is the source.
    if (iw != v.capture_w || ih != v.capture_h) return 0;
    if (!pass_gen_reserve(slot, 1, iw, ih)) return 0;
    g = GlPassGeneration{};
    g.x = x, g.y = y, g.w = w, g.h = h;
    g.image_w = iw, g.image_h = ih;
    g.source_kind = uint32_t(kind);
    g.period_frames = period ? period : 1;
    g.flip_shown = uint32_t(pss.s_pass_flip_shown);
    // Image 0 is taken before the pass has drawn anything, since begin has not returned yet.
    pass_capture_into(pss.s_pgen_tex[slot][0], &g);
    g.count = 1;
    g.open = 1;
    return 1;
}

// Step 2 of end: the pass picture into the building generation by phase.
void keep_image(uint32_t phase) {
    const int slot = 1 - pss.s_pgen_cur;
    GlPassGeneration& g = pss.s_pgen[slot];
    if (!g.open || g.promoted || g.count > GL_PASS_GEN_IMAGES - 1) return;
    // The count including the new picture has to fit the memory allowance. If it does not, the
    // picture is dropped, and the pass is still undone as usual.
    const int n = int(g.count) + 1;
    if (n > gl_pass_gen_images_allowed(g.image_w, g.image_h) ||
        !pass_gen_reserve(slot, n, g.image_w, g.image_h))
        return;
    // The first texture past those in use, so the pictures already kept are not overwritten.
    const GLuint tex = pss.s_pgen_tex[slot][g.count];
    pass_capture_into(tex, &g);
    gl_pass_gen_insert(&g, pss.s_pgen_tex[slot], tex, phase);
}

uint64_t close_window(uint64_t* accum) {
    const uint64_t last = *accum;
    *accum = 0;
    return last;
}

// Needed at both ends of a pass: before the backup, so that earlier drawing is part of it, and
// before the picture is kept, so that the pass's own drawing is in the picture and does not land
// after the restore.
void flush_pending(void) {
    flush_batches();
    if (gls.s_up_nrects > 0) flush_cpu_upload();
}

}  // namespace

extern "C" {

int gl_renderer_pass_unavailable(void) { return pass_unavailable_code(); }

// Returns 1 with the pass active, or 0 with none active. The code checks that a reused backup has
// the same rectangle, scale and wide surface, not the same contents, so passing reuse is the
// caller's word that nothing beneath has changed since the last pass ended.
int gl_renderer_pass_begin(int x, int y, int w, int h, int open, uint32_t period, int reuse) {
    if (pass_unavailable_code() != 0 || gls.s_pass_active) return 0;
    // Comparing w with GL_VRAM_W - x avoids the overflow x + w could have; x is known not to be
    // negative by then.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || w > GL_VRAM_W - x || h > GL_VRAM_H - y) return 0;
    // Lets gl_renderer_pass_note_cost tell whether this pass had to allocate.
    pss.s_pass_allocs_begin = pss.s_pass_allocs;
    flush_pending();
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    const int s = gls.s_hr_scale;
    const GLuint wide = pass_wide_source(x);
    if (!open_or_join_generation(x, y, w, h, open, period, wide, v)) return 0;
    if (reuse && pss.s_pb_valid && pss.s_pb_x == x && pss.s_pb_y == y && pss.s_pb_w == w &&
        pss.s_pb_h == h && pss.s_pb_scale == s && pss.s_pb_wide_src == wide) {
        ++pss.s_pb_reused;
    } else if (!take_backup(x, y, w, h, s, wide)) {
        return 0;
    }
    pss.s_pass_x = x, pss.s_pass_y = y, pss.s_pass_w = w, pss.s_pass_h = h;
    // Read after the backup and before the pass draws, as the reference for the check at the end.
    if (verify_switch()) pass_verify_read(&pss.s_pv_begin);
    gls.s_pass_active = 1;
    pss.s_pj_cpu.count = 0;
    return 1;
}

// Does nothing without an active pass. With keep or phase at 0 the picture is dropped, but the
// restore still runs in full.
void gl_renderer_pass_end(uint32_t phase, int keep) {
    if (!gls.s_pass_active) return;
    flush_pending();
    if (keep && phase) keep_image(phase);
    const int s = gls.s_hr_scale;
    // Newest first: if one spot went from 1 to 2 and then to 3, the entries hold 1 and 2, and
    // undoing 2 before 1 leaves the original 1.
    for (int i = pss.s_pj_cpu.count - 1; i >= 0; --i) {
        const GlPassJournalImages& e = pss.s_pj[i];
        const int x = pss.s_pj_cpu.x[i], y = pss.s_pj_cpu.y[i], w = pss.s_pj_cpu.width[i],
                  h = pss.s_pj_cpu.height[i];
        pass_blit(e.color_fbo, gls.s_hr_fbo, 0, 0, x * s, y * s, w * s, h * s,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(e.raw_fbo, gls.s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
    }
    render_pass_journal_rollback(&pss.s_pj_cpu, gls.s_vram, GL_VRAM_W);
    const int x = pss.s_pass_x, y = pss.s_pass_y, w = pss.s_pass_w, h = pss.s_pass_h;
    // Follows the journal, so that where an entry overlaps the rectangle the backup from begin has
    // the last word.
    pass_blit(pss.s_pb_hr_fbo, gls.s_hr_fbo, 0, 0, x * s, y * s, w * s, h * s,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(pss.s_pb_raw_fbo, gls.s_raw_fbo, 0, 0, x, y, w, h, GL_COLOR_BUFFER_BIT);
    // Skipped if x now finds a different wide surface, which would otherwise receive another
    // surface's rows.
    if (pss.s_pb_wide_src && pass_wide_source(x) == pss.s_pb_wide_src)
        pass_blit(pss.s_pb_wide_fbo, pss.s_pb_wide_src, 0, 0, 0, y * s, pss.s_pb_wide_w,
                  pss.s_pb_wide_h, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (int r = 0; r < h; ++r)
        std::memcpy(gls.s_vram + size_t(y + r) * GL_VRAM_W + size_t(x),
                    pss.s_pb_cpu + size_t(r) * size_t(w), size_t(w) * 2);
    // Comes after the copies, so that marks made during the pass or its undoing are replaced too.
    walk_trackers(false);
    gls.s_pass_active = 0;
    // The targets now equal the backup, which is what lets the next begin reuse it.
    pss.s_pb_valid = 1;
    if (pss.s_pass_verify == 1) {
        pass_verify_read(&pss.s_pv_end);
        const GlPassVerifyRead &a = pss.s_pv_begin, &b = pss.s_pv_end;
        const size_t hr_n = size_t(w) * s * h * s * 4, raw_n = size_t(w) * h * 2;
        pss.s_pv_ok = a.valid && b.valid && std::memcmp(a.hr, b.hr, hr_n) == 0 &&
                              std::memcmp(a.raw, b.raw, raw_n) == 0
                          ? 1
                          : 0;
    }
}

uint32_t gl_renderer_pass_plan(uint32_t frames, uint32_t offset, int32_t* phases, int capacity,
                               uint32_t* wanted) {
    if (wanted) *wanted = 0;
    // The sums are closed before any early return, so a plan that yields nothing still starts a
    // new window and the next one does not count old ticks.
    pps.s_idle_ticks_last = close_window(&pps.s_idle_ticks_accum);
    pps.s_present_ticks_last = close_window(&pps.s_present_ticks_accum);
    pps.s_pass_ticks_last = close_window(&pps.s_pass_ticks_accum);
    const uint32_t intervals = pps.s_intervals_since_plan;
    pps.s_intervals_since_plan = 0;
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    // Written as !(a > 0) so that a NaN is turned away along with zero and negative values.
    if (pass_unavailable_code() != 0 || intervals == 0 || !phases || capacity <= 0 ||
        !(v.present_period > 0) || !(v.interval_end > 0))
        return 0;
    const double share = gl_pass_budget_pct() / 100.0;
    const int cap = gl_pass_memory_cap(v.capture_w, v.capture_h);
    if (cap <= 0) return 0;
    // Ticks in one source frame: a 10,000,000 Hz counter and a 50 Hz source give 200,000.
    const double t = double(psx_perf_frequency()) / v.source_hz;
    // A cost measured at another capture size says nothing about this one, so it is passed on as
    // 0, meaning unknown.
    const bool measured_here = pps.s_pass_cost_w == v.capture_w && pps.s_pass_cost_h == v.capture_h;
    // Idle and present time less two average presents, not below zero: 50,000 + 30,000 - 2 *
    // 10,000 leaves 60,000 ticks.
    double free_ticks = double(pps.s_idle_ticks_last) + double(pps.s_present_ticks_last) -
                        2 * pps.s_present_cost_ema;
    free_ticks = free_ticks > 0 ? free_ticks : 0;
    RenderPassPlanInput in{};
    in.next_present = v.next_present;
    in.present_period = v.present_period;
    in.source_start = v.interval_end + double(offset) * t;
    in.source_period = double(frames) * t;
    in.cost_per_pass = measured_here ? render_pass_cost_estimate(&pps.s_pass_cost) : 0;
    in.budget =
        render_pass_budget(free_ticks, double(pps.s_pass_ticks_last), in.source_period, share);
    // The smaller of the caller's array and the memory cap: capacity 8 with a cap of 5 allows 5
    // passes.
    in.max_passes = uint32_t(capacity < cap ? capacity : cap);
    uint32_t want = 0;
    const uint32_t n = render_pass_plan_phases(&in, phases, &want);
    if (wanted) *wanted = want;
    // Leaves before the plan is noted, so plans that want no pass do not count towards a re-probe.
    if (want == 0) return n;
    if (measured_here && render_pass_cost_note_plan(&pps.s_pass_cost)) {
        // A re-probe: one pass at no known cost measures it afresh.
        ++pps.s_pass_cost_rewarms;
        // The second planning overwrites phases, while wanted keeps the first figure because null
        // is passed here.
        in.cost_per_pass = 0;
        return render_pass_plan_phases(&in, phases, nullptr);
    }
    return n;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    // A new capture size discards the samples gathered at the old one.
    if (v.capture_w != pps.s_pass_cost_w || v.capture_h != pps.s_pass_cost_h) {
        pps.s_pass_cost = RenderPassCost{};
        pps.s_pass_cost_w = v.capture_w;
        pps.s_pass_cost_h = v.capture_h;
    }
    render_pass_cost_add(&pps.s_pass_cost, double(ticks),
                         pss.s_pass_allocs != pss.s_pass_allocs_begin);
    pps.s_pass_ticks_accum += ticks;
}

void gl_renderer_pass_service_presents(void) {
    if (pass_unavailable_code() != 0 || gls.s_pass_active) return;
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    // One source frame beyond the end of the interval; later presents are left for another call.
    const double horizon = v.interval_end + double(psx_perf_frequency()) / v.source_hz;
    double due = 0;
    // The clock is read again on each turn, so one call can catch up on several overdue presents.
    while (gl_pass_blend_due(double(psx_perf_counter()), horizon, &due)) {
        latency_ring_mark(2);
        const int shown = pass_gen_present(due);
        latency_ring_mark(3);
        // Returns before the consume, so a present that could not be shown is not used up.
        if (!shown) return;
        gl_pass_blend_consume();
        pass_count_early();
    }
}

uint32_t gl_renderer_pass_leaks(void) { return pss.s_pass_leaks; }
// The result of the last checked pass; with checking off, passes leave it unchanged.
int gl_renderer_pass_verify_vram(void) { return pss.s_pv_ok; }
// Reduced to 0 or 1, and copied into a generation when it is opened, so a change does not reach
// one already open.
void gl_renderer_pass_set_flip_shown(int flip) { pss.s_pass_flip_shown = flip ? 1 : 0; }

}  // extern "C"
