// The choice of the internal scale and of the high-resolution window, once
// per context: the full-VRAM surface where it fits, else VRAM at 1x with the
// displayed columns at the internal scale. Also the scale record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/gl/gl_hires.h"

namespace {

// Lowers the requested scale step by step until it passes the texture limit and the memory budget,
// once for a full surface and once for a 320-column tile, and stores the outcome in gls.
// gl_choose_scale takes the limits from GL and the environment and hands them to gl_size_scales.
// Tile allocation and gl_renderer_scale_info work from the stored limit, budget and scales, so
// sizing has to run before them. A limit or budget of zero switches its test off.
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kDefaultBudget = 2048 * kMiB;
// The full surface, colour and depth-stencil: F^2 x 4 MiB.
constexpr uint64_t kFullBytesPerScale2 = 4 * kMiB;
// A 320-column tile: 320 x 512 x 8 bytes per W^2.
constexpr uint64_t kTileBytesPerScale2 = 320ull * 512 * 8;
constexpr uint64_t kBudgetStop = 16777216;

uint64_t sq(int n) { return uint64_t(n) * uint64_t(n); }

// Bit 1 stands for the texture limit and bit 2 for memory. The bits are ORed into *reason, so a
// caller stepping down collects the causes of all the failed scales. With 2048 MiB, 22 fits (1936
// MiB) and 23 does not (2116 MiB).
bool full_too_big(int f, int dim, uint64_t budget, int* reason) {
    const bool tex = dim > 0 && GL_VRAM_W * f > dim;
    const bool mem = budget > 0 && sq(f) * kFullBytesPerScale2 > budget;
    if (reason) *reason |= (tex ? 1 : 0) | (mem ? 2 : 0);
    return tex || mem;
}

// The window scale's tests, with the bits that failed.
int window_limits(int w, int dim, uint64_t budget) {
    const bool tex = dim > 0 && (GL_VRAM_H * w > dim || 320 * w > dim);
    const bool mem = budget > 0 && sq(w) * kTileBytesPerScale2 > budget;
    return (tex ? 1 : 0) | (mem ? 2 : 0);
}

}  // namespace

// Megabytes in, bytes out. Null, empty or non-numeric text gives the default, while "0" gives 0
// and so turns the budget tests off.
uint64_t gl_parse_vram_budget(const char* value) {
    if (!value || !*value) return kDefaultBudget;
    uint64_t n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + uint64_t(*p - '0');
        // Ending the loop here keeps n small enough that neither the next digit nor the
        // multiplication by kMiB can wrap; text left after this digit selects the default.
        if (n > kBudgetStop) {
            ++p;
            break;
        }
    }
    if (*p) return kDefaultBudget;
    return n * kMiB;
}

// 4096 is 512 rows of 8 bytes, colour plus depth-stencil. Columns [0, 320) at scale 4 cost 320 x
// 16 x 4096 bytes, which is 20 MiB.
uint64_t hiw_tile_cost(int x0, int x1) {
    const int s = gls.s_out_scale > 1 ? gls.s_out_scale : 1;
    return uint64_t(x1 - x0) * sq(s) * 4096;
}

void gl_size_scales(int max_dim, const char* budget_env, const char* window_env) {
    int dim = max_dim > 0 ? max_dim : 0;
    const char* env_dim = std::getenv("PSX_GL_MAX_DIM");
    if (env_dim && *env_dim) {
        char* end = nullptr;
        const long n = std::strtol(env_dim, &end, 10);
        // The override can lower a known limit or supply an unknown one, but not raise it;
        // trailing text makes it ignored.
        if (!*end && n > 0 && n <= 1 << 30 && (dim == 0 || n < dim)) dim = int(n);
    }
    gls.s_gl_max_dim = dim;
    const uint64_t budget = gl_parse_vram_budget(budget_env);
    gls.s_vram_budget = budget;

    const int req = gls.s_req_scale;
    int full = 1, reason = 0;
    if (req > 1) {
        full = req;
        while (full > 1 && full_too_big(full, dim, budget, &reason)) --full;
    }
    gls.s_out_scale = gls.s_hr_scale = full;
    gls.s_scale_clamp_reason = reason;
    gls.s_hiw = 0;
    // Forgets tile names without deleting GL objects, so tiles of a living context must go through
    // hiw_release first.
    hiw_reset();

    // '1' forces the window, '0' forbids it, anything else allows it.
    const char policy = window_env ? window_env[0] : '\0';
    int win = 1, win_reason = 0;
    if (req > 1) {
        win = req;
        for (int bits; win > 1 && (bits = window_limits(win, dim, budget)) != 0; --win)
            win_reason |= bits;
    }
    // Without '1' the window has to beat the full surface. Request 32 with limit 16384 and 2048
    // MiB: full stops at 16, but 512 x 32 just fits, so win is 32 and the window goes on with VRAM
    // at 1x.
    if (policy != '0' && win > 1 && (policy == '1' || win > full)) {
        gls.s_hiw = 1;
        gls.s_out_scale = win;
        gls.s_hr_scale = 1;
        // The bits that lowered W, not always the texture limit.
        gls.s_scale_clamp_reason = req > win ? win_reason : 0;
        std::printf(
            "brantovex: GL internal scale %dx: the full-VRAM surface stops at %dx here "
            "(GPU max texture %d, budget %llu MiB); keeping VRAM at 1x and the displayed "
            "area at %dx (high-resolution window)\n",
            req, full, dim, (unsigned long long)(budget / kMiB), win);
    } else if (gls.s_out_scale != req) {
        std::printf(
            "brantovex: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, "
            "budget %llu MiB)\n",
            req, gls.s_out_scale, (reason & 1) ? "texture limit " : "",
            (reason & 2) ? "memory budget " : "", "", dim, (unsigned long long)(budget / kMiB));
    }
    gls.s_scale_alloc_retries = 0;
}

void gl_choose_scale(void) {
    int dim = 0;
    const GLenum limits[3] = {GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE, GL_MAX_VIEWPORT_DIMS};
    for (GLenum limit : limits) {
        // Zeroed first, so a query that fails leaves 0 and is passed over below.
        GLint v[2] = {0, 0};
        gl.p_glGetIntegerv(limit, v);
        for (int i = 0; i < (limit == GL_MAX_VIEWPORT_DIMS ? 2 : 1); ++i)
            if (v[i] > 0 && (dim == 0 || v[i] < dim)) dim = v[i];
    }
    // An error left by a refused query would otherwise be taken for the failure of a later GL
    // call.
    gl_drain_errors();
    gl_size_scales(dim, std::getenv("PSX_GL_VRAM_BUDGET_MB"), std::getenv("PSX_GL_HIRES_WINDOW"));
}

// Returns 1 when the renderer is ready. Otherwise it returns 0 but still fills the record, with
// the effective scale and target size at 0.
extern "C" int gl_renderer_scale_info(GlScaleInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const int ready = gls.s_ctx && gls.s_raster_ok;
    const int dim = gls.s_gl_max_dim;
    const uint64_t budget = gls.s_vram_budget;
    int max_scale = 1;
    if (dim <= 0) {
        max_scale = 32;
        if (budget > 0)
            while (max_scale > 1 && sq(max_scale) * kFullBytesPerScale2 > budget) --max_scale;
    } else {
        // Counted from 32 down: the first that fits.
        for (int n = 32; n >= 1; --n)
            if (n == 1 || (!full_too_big(n, dim, budget, nullptr) && GL_VRAM_H * n <= dim)) {
                max_scale = n;
                break;
            }
        // A window tile is limited by its 512 rows, not by 1024 columns, so it may reach twice the
        // full surface's scale: limit 8192 gives 8 for the full surface and 16 here.
        if (max_scale < dim / 512) max_scale = dim / 512 < 32 ? dim / 512 : 32;
    }
    out->requested = gls.s_req_scale;
    out->effective = ready ? gls.s_out_scale : 0;
    out->gpu_max_scale = max_scale;
    out->gpu_max_dim = dim;
    out->clamp_reason = gls.s_scale_clamp_reason;
    out->alloc_retries = gls.s_scale_alloc_retries;
    out->budget_mb = int32_t(uint32_t(budget / kMiB));
    out->target_w = ready ? GL_VRAM_W * gls.s_hr_scale : 0;
    out->target_h = ready ? GL_VRAM_H * gls.s_hr_scale : 0;
    if (gls.s_ctx && gls.s_win) {
        int wx = 0, wy = 0;
        sdlc_window_geometry(gls.s_win, &wx, &wy, &out->window_w, &out->window_h);
    }
    out->hr_scale = ready ? gls.s_hr_scale : 0;
    out->window_on = gls.s_hiw;
    out->tiles_created = hiws.s_hiw_grows;
    if (hiws.s_hiw_n > 0) {
        const GlHiresTile* t = hiw_find(hiws.s_hiw_last_x0, hiws.s_hiw_last_x1);
        // The last displayed columns may have no tile, so the first one stands in.
        if (!t) t = &hiws.s_hiw_t[0];
        const int s = gls.s_out_scale;
        out->tile_x0 = t->x0;
        out->tile_cols = t->x1 - t->x0;
        out->tile_w = out->tile_cols * s;
        out->tile_h = GL_VRAM_H * s;
        out->tile_count = hiws.s_hiw_n;
        uint64_t total = 0;
        for (int i = 0; i < hiws.s_hiw_n; ++i)
            total += hiw_tile_cost(hiws.s_hiw_t[i].x0, hiws.s_hiw_t[i].x1);
        // Rounded down once over the sum, not tile by tile.
        out->tile_mib = int32_t(total / kMiB);
    }
    return ready ? 1 : 0;
}
