// The renderer's side of render-pass planning: how many passes fit the
// coming source interval (memory cap, time budget from the accounting
// windows, measured pass cost and its re-probes), the cost notes, the
// generation counters behind the diagnostics record, and the PNG dumps of
// promoted generations.
#include "render/gl/gl_render_pass_plan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/perf_counter.h"
#include "platform/png_writer.h"
#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_gen.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/widescreen/render_pass.h"

void pass_count_promotion(void) { ++pps.s_pgen_promotions; }
void pass_count_unmatched(void) { ++pps.s_pgen_unmatched; }
void pass_count_present(int blended, int late) {
    ++pps.s_pgen_presents;
    pps.s_pgen_blends += blended ? 1 : 0;
    pps.s_pgen_late += late ? 1 : 0;
}
void pass_count_expired(void) { ++pps.s_pgen_expired; }
void pass_count_early(void) { ++pps.s_pgen_early; }

void pass_gen_interval(double start, double length) {
    ++pps.s_intervals_since_plan;
    if (pss.s_pgen_promote) pass_gen_switch(start, length);
}

void pass_note_idle(uint64_t ticks) { pps.s_idle_ticks_accum += ticks; }

void pass_note_present(uint64_t ticks) {
    pps.s_present_ticks_accum += ticks;
    pps.s_present_cost_ema = render_pass_ema(pps.s_present_cost_ema, double(ticks));
}

void pass_dump_generation(int slot) {
    if (pps.s_pdump_left <= 0 || slot < 0 || slot > 1) return;
    const GlPassGeneration& g = pss.s_pgen[slot];
    const int w = g.image_w, h = g.image_h;
    if (w <= 0 || h <= 0) return;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (!rgb) return;
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    char name[GL_PASS_DUMP_DIR_MAX + 64];
    for (uint32_t i = 0; i < g.count && i < GL_PASS_GEN_IMAGES; ++i) {
        const GLuint fbo = pass_tex_fbo(pss.s_pgen_tex[slot][i]);
        if (!fbo || !gl_pass_dump_name(name, sizeof name, pps.s_pdump_gen, i, g.phases[i]))
            continue;
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.p_glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        FILE* f = std::fopen(name, "wb");
        if (!f) continue;
        const int written = png_write_rgb(f, rgb, unsigned(w), unsigned(h));
        // A cut-off file would pass for a picture; it goes.
        if (std::fclose(f) != 0 || !written) std::remove(name);
    }
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::free(rgb);
    ++pps.s_pdump_gen;
    --pps.s_pdump_left;
}

extern "C" {

int gl_pass_budget_parse(const char* value) {
    if (!value || !*value) return 80;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return end != value && n >= 5 && n <= 100 ? int(n) : 80;
}

int gl_pass_budget_pct(void) {
    if (pps.s_pass_budget_pct < 0)
        pps.s_pass_budget_pct = gl_pass_budget_parse(std::getenv("PSX_RENDER_PASS_BUDGET"));
    return pps.s_pass_budget_pct;
}

int gl_pass_memory_cap(int w, int h) {
    // Image 0 of a generation is the picture from before the passes.
    const int images = gl_pass_gen_images_allowed(w, h);
    return images <= 1 ? 0 : images - 1;
}

int gl_renderer_pass_dump_arm(const char* dir, int count) {
    // A folder that does not fit is refused, never cut: a cut name would
    // put the files into a folder nobody named.
    const size_t len = dir ? std::strlen(dir) : 0;
    if (count <= 0 || len == 0 || len > GL_PASS_DUMP_DIR_MAX) {
        pps.s_pdump_left = 0;
        return 0;
    }
    std::memcpy(pps.s_pdump_dir, dir, len + 1);
    pps.s_pdump_left = count;
    return 1;
}

int gl_pass_dump_name(char* out, size_t size, uint64_t gen, unsigned index, unsigned phase) {
    const int n = std::snprintf(out, size, "%s/g%03llu_%02u_a%05u.png", pps.s_pdump_dir,
                                static_cast<unsigned long long>(gen), index, phase);
    return n > 0 && size_t(n) < size ? 1 : 0;
}

void gl_renderer_pass_diag(GlPassDiag* out) {
    if (!out) return;
    out->promotions = pps.s_pgen_promotions;
    out->presents = pps.s_pgen_presents;
    out->blended = pps.s_pgen_blends;
    out->expired = pps.s_pgen_expired;
    out->unmatched = pps.s_pgen_unmatched;
    out->early = pps.s_pgen_early;
    // Ticks to microseconds; the estimate is 0 until three samples exist.
    out->cost_us =
        uint64_t(render_pass_cost_estimate(&pps.s_pass_cost) * 1e6 / double(psx_perf_frequency()));
    out->images = pss.s_pgen[pss.s_pgen_cur].count;
    out->late = pps.s_pgen_late;
    out->rewarms = pps.s_pass_cost_rewarms;
}

}  // extern "C"
