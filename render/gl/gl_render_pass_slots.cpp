// The two generation slots of render-pass images: their textures, the
// captures into them, arming at a guest flip, the switch that makes the
// built generation current, presenting the image pair due at a present
// time, and the release of every pass image.
#include <cstdlib>
#include <initializer_list>

#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/gl/gl_render_pass_plan.h"
#include "render/gl/gl_wide.h"

namespace {

// Without a context the names are only forgotten, as there is nothing left to delete them from.
// The slot's width and height stay, so the caller sets those.
void delete_slot_textures(int slot) {
    for (GLuint& t : pss.s_pgen_tex[slot]) {
        if (t && gls.s_ctx) gl.p_glDeleteTextures(1, &t);
        t = 0;
    }
    pss.s_pgen_alloc_n[slot] = 0;
}

// The size slots that go with the image are not touched here; the caller must zero them, or
// pass_make_color_fbo could compare against a stale size.
void delete_image(GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (gls.s_ctx) {
        if (*fbo) gl.p_glDeleteFramebuffers(1, fbo);
        if (*tex) gl.p_glDeleteTextures(1, tex);
        if (rb && *rb) gl.p_glDeleteRenderbuffers(1, rb);
    }
    *fbo = *tex = 0;
    if (rb) *rb = 0;
}

}  // namespace

GLuint pass_wide_source(int x) { return gls.g_wide_w > 0 ? pass_wide_fbo_for(x) : 0; }

// A slot only grows while its size stays the same: asking for 3 images when 5 exist keeps all 5.
// Returns 0 when the count exceeds the memory limit or a texture cannot be made.
int pass_gen_reserve(int slot, int count, int w, int h) {
    if (slot < 0 || slot > 1 || count > gl_pass_gen_images_allowed(w, h)) return 0;
    if (pss.s_pgen_alloc_w[slot] == w && pss.s_pgen_alloc_h[slot] == h &&
        pss.s_pgen_alloc_n[slot] >= count)
        return 1;
    // All textures of a slot share one size, so a new size drops every one of them.
    if (pss.s_pgen_alloc_w[slot] != w || pss.s_pgen_alloc_h[slot] != h) {
        delete_slot_textures(slot);
        pss.s_pgen_alloc_w[slot] = w;
        pss.s_pgen_alloc_h[slot] = h;
    }
    while (pss.s_pgen_alloc_n[slot] < count) {
        GLuint t = 0;
        gl.p_glGenTextures(1, &t);
        if (!t) return 0;
        gl.p_glBindTexture(GL_TEXTURE_2D, t);
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.p_glBindTexture(GL_TEXTURE_2D, 0);
        // The count rises with each stored texture, so a failure midway leaves the earlier ones
        // recorded for reuse and release.
        pss.s_pgen_tex[slot][pss.s_pgen_alloc_n[slot]++] = t;
        ++pss.s_pass_allocs;
    }
    return 1;
}

// Copies the generation's rectangle at the internal scale, from the native-wide surface for source
// kind 1 and from the main target otherwise. Without a source or a complete framebuffer the
// texture keeps its old content.
void pass_capture_into(GLuint tex, const GlPassGeneration* gen) {
    const GLuint dst = pass_tex_fbo(tex);
    if (!dst) return;
    const int s = gls.s_hr_scale, y = gen->y * s, h = gen->h * s;
    if (gen->source_kind == 1) {
        const GLuint wide = pass_wide_source(gen->x);
        if (!wide) return;
        // The surface's centre is refreshed first on the fast centre path.
        wide_blit_center(wide, gen->x);
        // The wide surface belongs to base x already, so reading starts at column 0 and only y is
        // offset.
        pass_blit(wide, dst, 0, y, 0, 0, gls.g_wide_w * s, h, GL_COLOR_BUFFER_BIT);
    } else {
        pass_blit(gls.s_hr_fbo, dst, gen->x * s, y, 0, 0, gen->w * s, h, GL_COLOR_BUFFER_BIT);
    }
}

// Runs at the start of a source interval once pass_gen_arm has set the promote flag. The old slot
// is closed before the index flips, which frees it for the next build.
void pass_gen_switch(double start, double length) {
    pss.s_pgen_promote = 0;
    GlPassGeneration& old = pss.s_pgen[pss.s_pgen_cur];
    old.open = old.promoted = 0;
    pss.s_pgen_cur = 1 - pss.s_pgen_cur;
    GlPassGeneration& g = pss.s_pgen[pss.s_pgen_cur];
    g.promoted = 1;
    g.start_ticks = start;
    // The phases span the whole generation: with period_frames 2, phase 32,768 falls one interval
    // after the start.
    g.period_ticks = double(g.period_frames) * length;
    // The picture it started from was not shown yet: take it as shown now.
    if (!g.flip_shown) pass_capture_into(pss.s_pgen_tex[pss.s_pgen_cur][0], &g);
    pass_count_promotion();
    pass_dump_generation(pss.s_pgen_cur);
}

void pass_gen_close_all(void) {
    for (GlPassGeneration& g : pss.s_pgen) g.open = g.promoted = 0;
    pss.s_pgen_promote = 0;
}

void pass_gen_reset(void) { pass_gen_close_all(); }

// Called with the origin, path and capture size of a flip. A match only sets the flag, and the
// switch itself waits for pass_gen_interval. Without a match the current generation closes too,
// since its images do not lead up to the picture now shown.
void pass_gen_arm(int origin_x, int origin_y, int path, int capture_w, int capture_h) {
    const GlPassGeneration& b = pss.s_pgen[1 - pss.s_pgen_cur];
    if (b.open && !b.promoted &&
        render_pass_gen_flip_matches(int(b.flip_shown), uint32_t(b.x), uint32_t(b.y), b.source_kind,
                                     uint32_t(b.image_w), uint32_t(b.image_h), uint32_t(origin_x),
                                     uint32_t(origin_y), uint32_t(path), uint32_t(capture_w),
                                     uint32_t(capture_h))) {
        pss.s_pgen_promote = 1;
        return;
    }
    pss.s_pgen_promote = 0;
    GlPassGeneration& cur = pss.s_pgen[pss.s_pgen_cur];
    if (cur.open) pass_count_unmatched();
    cur.open = cur.promoted = 0;
}

// Also works after the context is gone: the GL deletions are skipped, while names, sizes and host
// memory are still cleared. Every size is zeroed with its image, so the next pass allocates
// afresh.
void pass_release(void) {
    for (int slot = 0; slot < 2; ++slot) {
        delete_slot_textures(slot);
        pss.s_pgen_alloc_w[slot] = pss.s_pgen_alloc_h[slot] = 0;
    }
    pass_gen_close_all();
    delete_image(&pss.s_pb_hr_tex, &pss.s_pb_hr_rb, &pss.s_pb_hr_fbo);
    delete_image(&pss.s_pb_raw_tex, nullptr, &pss.s_pb_raw_fbo);
    delete_image(&pss.s_pb_wide_tex, &pss.s_pb_wide_rb, &pss.s_pb_wide_fbo);
    pss.s_pb_hr_w = pss.s_pb_hr_h = pss.s_pb_raw_w = pss.s_pb_raw_h = 0;
    pss.s_pb_wide_w = pss.s_pb_wide_h = 0;
    pss.s_pb_valid = 0;
    for (GlPassJournalImages& e : pss.s_pj) {
        delete_image(&e.color_tex, &e.color_rb, &e.color_fbo);
        delete_image(&e.raw_tex, nullptr, &e.raw_fbo);
        e.color_w = e.color_h = e.raw_w = e.raw_h = 0;
    }
    render_pass_journal_free(&pss.s_pj_cpu);
    if (pss.s_pass_tex_fbo && gls.s_ctx) gl.p_glDeleteFramebuffers(1, &pss.s_pass_tex_fbo);
    pss.s_pass_tex_fbo = 0;
    // Buffer and capacity are cleared together, so the capacity never describes freed memory.
    std::free(pss.s_pb_cpu);
    pss.s_pb_cpu = nullptr;
    pss.s_pb_cpu_cap = 0;
    for (GlPassVerifyRead* r : {&pss.s_pv_begin, &pss.s_pv_end}) {
        std::free(r->hr);
        std::free(r->raw);
        *r = GlPassVerifyRead{};
    }
    gls.s_pass_active = 0;
}

int pass_gen_present(double t) {
    GlPassGeneration& g = pss.s_pgen[pss.s_pgen_cur];
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    // A mismatch of path or size answers 0 but leaves the generation open, so it can still be
    // presented if the view matches again.
    if (!g.open || !g.promoted || !(g.period_ticks > 0) || int(g.source_kind) != v.source_path ||
        g.image_w != v.capture_w || g.image_h != v.capture_h)
        return 0;
    // With a start of 1,000 and a period of 2,000 ticks, a present at 2,000 gives 0.5.
    const double p = (t - g.start_ticks) / g.period_ticks;
    uint32_t lo = 0, hi = 0;
    float f = 0;
    // No image is due at this position, so the generation closes and is counted as expired once.
    if (!render_pass_gen_select(g.phases, g.count, p, &lo, &hi, &f)) {
        pass_count_expired();
        g.open = 0;
        return 0;
    }
    // Tested after the expiry, so a generation also runs out while blending is off or suspended.
    if (!gls.s_ctx || !v.enabled || v.suspended || !v.history_valid) return 0;
    const GLuint* tex = pss.s_pgen_tex[pss.s_pgen_cur];
    // Both images were drawn at their own phases: they mix linearly, the
    // default mode, whatever mode the captured frames use.
    gl_pass_blend_present_pair(tex[lo], tex[hi], f, 0);
    // Late means more than 1/64 of a period past its end. One image shown alone is not counted as
    // blended.
    pass_count_present(lo != hi, p > 1.015625);
    return 1;
}

// Counts the allocated textures of both slots, used or not, at four bytes a pixel; the backup and
// journal images are not included. Ten textures at 640x480 give 12,288,000 bytes.
extern "C" uint32_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    uint32_t n = 0;
    uint64_t b = 0;
    for (int slot = 0; slot < 2; ++slot) {
        n += uint32_t(pss.s_pgen_alloc_n[slot]);
        b += 4ull * uint64_t(pss.s_pgen_alloc_n[slot]) * uint64_t(pss.s_pgen_alloc_w[slot]) *
             uint64_t(pss.s_pgen_alloc_h[slot]);
    }
    if (bytes) *bytes = b;
    return n;
}
