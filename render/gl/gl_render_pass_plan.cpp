// The renderer's side of render-pass planning that stands apart from the
// blend schedule: the budget share, the memory cap that keeps both
// generation slots within 256 MiB, the generation counters behind the
// diagnostics record, and arming the PNG dumps of generations.
#include "render/gl/gl_render_pass_plan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/perf_counter.h"
#include "render/gl/gl_render_pass_gen.h"
#include "render/widescreen/render_pass.h"

namespace {

constexpr size_t kDumpDirMax = 399;

struct GlPassPlanState {
    int s_pass_budget_pct = -1;
    RenderPassCost s_pass_cost{};
    uint64_t s_pass_cost_rewarms = 0;
    uint64_t s_pgen_presents = 0, s_pgen_blends = 0, s_pgen_expired = 0, s_pgen_late = 0,
             s_pgen_early = 0, s_pgen_promotions = 0, s_pgen_unmatched = 0;
    uint64_t s_pass_images = 0;
    char s_pdump_dir[kDumpDirMax + 1] = {};
    int s_pdump_left = 0;
    uint64_t s_pdump_gen = 0;
};

GlPassPlanState pps;

}  // namespace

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
    if (count <= 0 || len == 0 || len > kDumpDirMax) {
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
    out->images = pps.s_pass_images;
    out->late = pps.s_pgen_late;
    out->rewarms = pps.s_pass_cost_rewarms;
}

}  // extern "C"
