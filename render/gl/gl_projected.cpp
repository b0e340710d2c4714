// Projected triangles: the widescreen layer redraws textured triangles from
// their full-precision projection. Each is clipped in homogeneous space
// against W >= 1 and one pixel beyond the extended bounds of the wide view,
// then drawn as a fan of textured triangles with sub-pixel positions,
// floating-point texture coordinates and perspective weights. Also the
// textured-batching switch and the drawing diagnostics.
#include "render/gl/gl_projected.h"

#include <cmath>
#include <cstring>

#include "render/gl/gl_internal.h"

namespace {

enum { kMaxVerts = 12, kValues = 8 };

struct Poly {
    double v[kMaxVerts][kValues];
    int n;
};

// The inside of a plane: a*X + b*Y + c*W + d >= 0.
struct Plane {
    double a, b, c, d;
};

double side(const Plane& p, const double* v) { return p.a * v[0] + p.b * v[1] + p.c * v[2] + p.d; }

// One Sutherland-Hodgman step: inner vertices stay, and each edge crossing
// the plane makes a vertex with all eight values interpolated.
void clip(const Poly& in, const Plane& plane, Poly* out) {
    out->n = 0;
    for (int i = 0; i < in.n; ++i) {
        const double* a = in.v[i];
        const double* b = in.v[(i + 1) % in.n];
        const double da = side(plane, a), db = side(plane, b);
        if (da >= 0 && out->n < kMaxVerts) std::memcpy(out->v[out->n++], a, sizeof in.v[0]);
        if ((da >= 0) != (db >= 0) && out->n < kMaxVerts) {
            const double t = da / (da - db);
            double* c = out->v[out->n++];
            for (int k = 0; k < kValues; ++k) c[k] = a[k] + t * (b[k] - a[k]);
        }
    }
}

void fan_triangle(const double* const v[3], int page, int clut_x, int clut_y, int raw, int blend,
                  int perspective, const int* lim) {
    int xs[3], ys[3], us[3], vs[3];
    GlRgb cs[3];
    for (int i = 0; i < 3; ++i) {
        const double w = v[i][2];
        const float x = float(v[i][0] / w), y = float(v[i][1] / w);
        gls.s_pc_x[i] = x;
        gls.s_pc_y[i] = y;
        xs[i] = int(std::floor(x));
        ys[i] = int(std::floor(y));
        gls.s_pq[i] = float(1.0 / w);
        gls.s_projected_u[i] = float(v[i][3]);
        gls.s_projected_v[i] = float(v[i][4]);
        us[i] = int(v[i][3]);
        vs[i] = int(v[i][4]);
        cs[i] = {float(v[i][5]), float(v[i][6]), float(v[i][7])};
    }
    gls.s_pc_valid = 1;
    gls.s_pq_valid = perspective ? 1 : 0;
    gls.s_projected_uv_valid = 1;
    gpu_textured_triangle(xs, ys, us, vs, cs, page, clut_x, clut_y, raw, blend, lim);
}

}  // namespace

extern "C" {

int gl_renderer_projective_supported(void) {
    return gls.s_raster_ok && gls.g_wide_cur && !gls.s_cpu_auth_dual && !gls.s_depth24_skip_up ? 1
                                                                                               : 0;
}

void gl_renderer_draw_projected_triangle(const GlProjectedVertex vertices[3], int page, int clut_x,
                                         int clut_y, int raw, int blend, int perspective) {
    if (!gls.s_raster_ok || !vertices) return;
    const int base = gls.g_wide_cur_base, shift = gls.view_shift, off = gls.g_wide_off;
    const int left = base - shift - off < gls.s_area_x1 ? base - shift - off : gls.s_area_x1;
    const int right = base + gls.g_wide_w - shift - off > gls.s_area_x2 + 1
                          ? base + gls.g_wide_w - shift - off
                          : gls.s_area_x2 + 1;
    const Plane planes[5] = {
        {0, 0, 1, -1},                          // W >= 1
        {1, 0, -double(left - 1), 0},           // X >= (L - 1) W
        {-1, 0, double(right + 1), 0},          // X <= (R + 1) W
        {0, 1, -double(gls.s_area_y1 - 1), 0},  // Y >= (y1 - 1) W
        {0, -1, double(gls.s_area_y2 + 1), 0},  // Y <= (y2 + 1) W
    };
    Poly a{}, b{};
    for (int i = 0; i < 3; ++i) {
        const GlProjectedVertex& p = vertices[i];
        const double vals[kValues] = {p.x, p.y, p.w, p.u, p.v, p.r, p.g, p.b};
        std::memcpy(a.v[i], vals, sizeof vals);
    }
    a.n = 3;
    Poly* cur = &a;
    Poly* next = &b;
    for (int k = 0; k < 5 && cur->n > 0; ++k) {
        clip(*cur, planes[k], next);
        Poly* t = cur;
        cur = next;
        next = t;
    }
    // Limits from the incoming vertices only.
    double ulo = vertices[0].u, uhi = ulo, vlo = vertices[0].v, vhi = vlo;
    for (int i = 1; i < 3; ++i) {
        ulo = std::fmin(ulo, vertices[i].u);
        uhi = std::fmax(uhi, vertices[i].u);
        vlo = std::fmin(vlo, vertices[i].v);
        vhi = std::fmax(vhi, vertices[i].v);
    }
    const int lim[4] = {int(ulo), int(vlo), int(uhi), int(vhi)};
    for (int k = 1; k + 1 < cur->n; ++k) {
        const double* const tri[3] = {cur->v[0], cur->v[k], cur->v[k + 1]};
        fan_triangle(tri, page, clut_x, clut_y, raw, blend, perspective, lim);
    }
    clear_triangle_inputs();
}

void gl_renderer_set_texture_window_batching(int on) { gls.s_twin_batching = on != 0; }

int gl_renderer_get_texture_window_batching(void) { return gls.s_twin_batching; }

uint64_t gl_renderer_batch_diag(GlBatchDiag* out) {
    if (out) {
        out->total = gls.s_batch_total;
        for (int i = 0; i < 7; ++i) out->reason[i] = gls.s_batch_reason[i];
    }
    return gls.s_batch_total;
}

uint64_t gl_renderer_perf_prim_split(double* share) {
    if (share)
        *share = gls.s_scene_prims ? double(gls.s_scene_prims_tex) / double(gls.s_scene_prims) : 0;
    return gls.s_scene_prims;
}

int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
    if (out) *out = GlPerfAggregate{};
    return 0;
}

}  // extern "C"
