// Triangle scan conversion and the four triangle kinds.
//
// Edges step in 32.32 fixed point: a row's edge position is the ceiling of
// the exact crossing (with a 2^-21 tolerance), spans include their left end
// and exclude their right end, and the bottom row is excluded, so triangles
// that share an edge never draw a pixel twice.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "runtime/gpu/sw/sw_passes.h"
#include "runtime/gpu/sw/sw_raster.h"
#include "runtime/gpu/sw/sw_span.h"
#include "runtime/gpu/sw/sw_span_avx2.h"

namespace {

using i128 = __int128;

struct Edge {
    int64_t xp;
    int64_t yp;
    i128 step;  // 32.32 fixed point, rounded away from zero
    // |dx| and dy below 2^29: every product the rows take, at most
    // |dx| * 2^32 + dy, fits 64 bits.
    bool narrow;
};

Edge make_edge(const RasterVertex& p, const RasterVertex& q) {
    const int64_t dx = static_cast<int64_t>(q.x) - p.x;
    const int64_t dy = static_cast<int64_t>(q.y) - p.y;  // > 0
    const int64_t sgn = (dx > 0) - (dx < 0);
    constexpr int64_t kNarrow = int64_t{1} << 29;
    const bool narrow = dx > -kNarrow && dx < kNarrow && dy < kNarrow;
    // Usual coordinates fit 64-bit arithmetic; the 128-bit division is for
    // vertices far outside VRAM.
    if (dx > -(int64_t{1} << 30) && dx < (int64_t{1} << 30))
        return Edge{p.x, p.y, static_cast<i128>((dx * (int64_t{1} << 32) + sgn * (dy - 1)) / dy),
                    narrow};
    const i128 num = (static_cast<i128>(dx) << 32) + static_cast<i128>(sgn * (dy - 1));
    return Edge{p.x, p.y, num / dy, false};
}

inline int64_t narrow_edge_x(const Edge& e, int y) {
    return e.xp + ((static_cast<int64_t>(e.step) * (y - e.yp) + int64_t{0xFFFFF800}) >> 32);
}

// Rows y of the edge lie from yp to yp + dy.
inline int64_t edge_x(const Edge& e, int y) {
    if (e.narrow)
        return e.xp + ((static_cast<int64_t>(e.step) * (y - e.yp) + int64_t{0xFFFFF800}) >> 32);
    const i128 acc = e.step * static_cast<i128>(y - e.yp) + static_cast<i128>(0xFFFFF800u);
    return e.xp + static_cast<int64_t>(acc >> 32);
}

// One row of a triangle: the span [x_left, x_right) before clipping, and for
// each end the edge it lies on (vertex indices p -> q) and the row's fraction
// t along that edge.
struct Row {
    int y;
    int64_t x_left, x_right;
    int lp, lq, rp, rq;
    float lt, rt;
};

template <class RowFn>
void walk_triangle(const RasterTarget* t, const RasterVertex* v, RowFn&& row_fn) {
    // Sort by y: top, middle, bottom.
    int it = 0, im = 1, ib = 2;
    if (v[im].y < v[it].y) std::swap(it, im);
    if (v[ib].y < v[im].y) std::swap(im, ib);
    if (v[im].y < v[it].y) std::swap(it, im);
    const RasterVertex &T = v[it], &M = v[im], &B = v[ib];
    if (B.y <= T.y) return;

    const Edge long_edge = make_edge(T, B);
    Edge upper{}, lower{};
    if (M.y > T.y) upper = make_edge(T, M);
    if (B.y > M.y) lower = make_edge(M, B);

    const int y_first = T.y > raster_min_y(t) ? T.y : raster_min_y(t);
    const int y_last = B.y - 1 < raster_max_y(t) ? B.y - 1 : raster_max_y(t);
    const float long_len = static_cast<float>(static_cast<int64_t>(B.y) - T.y);
    // Rows above the middle vertex pair the long edge with the upper edge,
    // the rest with the lower one; what is fixed for a pair stays out of its
    // rows, and each row computes its values as before.
    int y = y_first;
    for (int half = 0; half < 2; ++half) {
        const bool top = half == 0;
        const Edge& short_edge = top ? upper : lower;
        const int sp = top ? it : im, sq = top ? im : ib;
        const int64_t short_top = top ? T.y : M.y;
        const float short_len = static_cast<float>(top ? static_cast<int64_t>(M.y) - T.y
                                                       : static_cast<int64_t>(B.y) - M.y);
        const int y_end = top ? (M.y - 1 < y_last ? M.y - 1 : y_last) : y_last;
        if (!top && y < M.y) y = M.y;
        const bool narrow = long_edge.narrow && short_edge.narrow;
        for (; y <= y_end; ++y) {
            const int64_t xl = narrow ? narrow_edge_x(long_edge, y) : edge_x(long_edge, y);
            const int64_t xs = narrow ? narrow_edge_x(short_edge, y) : edge_x(short_edge, y);
            if (xl == xs) continue;
            const float tl = static_cast<float>(static_cast<int64_t>(y) - T.y) / long_len;
            const float ts = static_cast<float>(static_cast<int64_t>(y) - short_top) / short_len;
            Row r;
            r.y = y;
            if (xl < xs) {
                r.x_left = xl, r.x_right = xs;
                r.lp = it, r.lq = ib, r.lt = tl;
                r.rp = sp, r.rq = sq, r.rt = ts;
            } else {
                r.x_left = xs, r.x_right = xl;
                r.lp = sp, r.lq = sq, r.lt = ts;
                r.rp = it, r.rq = ib, r.rt = tl;
            }
            row_fn(r);
        }
    }
}

// What the rows of one triangle take of its target, read once: the span
// calls between rows would otherwise have the target read again each row.
struct RowTarget {
    uint16_t* pixels;
    int width;
    int min_x, max_x;
};

inline RowTarget row_target(const RasterTarget* t) {
    return RowTarget{t->pixels, t->width, raster_min_x(t), raster_max_x(t)};
}

// Clipped column range of a row; false when nothing is left.
inline bool clip_span(const RowTarget& t, const Row& r, int* x0, int* x1) {
    const int64_t lo = r.x_left > t.min_x ? r.x_left : t.min_x;
    const int64_t hi = r.x_right - 1 < t.max_x ? r.x_right - 1 : t.max_x;
    if (lo > hi) return false;
    *x0 = static_cast<int>(lo), *x1 = static_cast<int>(hi);
    return true;
}

// walk_triangle for rows that take N attributes lerped along their edges
// (attr[k][vertex]): each row that is left after the clip gets its clipped
// columns x0..x1, its span and the attributes at its left and right ends.
// The change along each edge is taken once per edge, and each end's value
// is a + (b - a) * t in the same float operations; narrow edges step their position
// by addition, which gives the product walk_triangle takes.
// NARROW: the caller has made sure every edge is narrow, and the rows
// take no other road.
template <int N, bool NARROW = false, class RowFn>
void walk_lerped(const RasterTarget* t, const RasterVertex* v, const float (*attr)[3],
                 RowFn&& row_fn) {
    int it = 0, im = 1, ib = 2;
    if (v[im].y < v[it].y) std::swap(it, im);
    if (v[ib].y < v[im].y) std::swap(im, ib);
    if (v[im].y < v[it].y) std::swap(it, im);
    const RasterVertex &T = v[it], &M = v[im], &B = v[ib];
    if (B.y <= T.y) return;

    const Edge long_edge = make_edge(T, B);
    Edge upper{}, lower{};
    if (M.y > T.y) upper = make_edge(T, M);
    if (B.y > M.y) lower = make_edge(M, B);

    const RowTarget rows = row_target(t);
    const int y_first = T.y > raster_min_y(t) ? T.y : raster_min_y(t);
    const int y_last = B.y - 1 < raster_max_y(t) ? B.y - 1 : raster_max_y(t);
    const float long_len = static_cast<float>(static_cast<int64_t>(B.y) - T.y);
    float long_base[N], long_delta[N];
    for (int k = 0; k < N; ++k)
        long_base[k] = attr[k][it], long_delta[k] = attr[k][ib] - attr[k][it];
    int y = y_first;
    for (int half = 0; half < 2; ++half) {
        const bool top = half == 0;
        const Edge& short_edge = top ? upper : lower;
        const int sp = top ? it : im, sq = top ? im : ib;
        const int64_t short_top = top ? T.y : M.y;
        const float short_len = static_cast<float>(top ? static_cast<int64_t>(M.y) - T.y
                                                       : static_cast<int64_t>(B.y) - M.y);
        const int y_end = top ? (M.y - 1 < y_last ? M.y - 1 : y_last) : y_last;
        if (!top && y < M.y) y = M.y;
        if (y > y_end) continue;
        float short_base[N], short_delta[N];
        for (int k = 0; k < N; ++k)
            short_base[k] = attr[k][sp], short_delta[k] = attr[k][sq] - attr[k][sp];
        const bool narrow = NARROW || (long_edge.narrow && short_edge.narrow);
        // The narrow edges' products for row y, stepped by their steps
        // (unsigned, so that the unused steps of wide edges wrap harmlessly).
        const uint64_t step_l = static_cast<uint64_t>(static_cast<int64_t>(long_edge.step));
        const uint64_t step_s = static_cast<uint64_t>(static_cast<int64_t>(short_edge.step));
        uint64_t acc_l = 0, acc_s = 0;
        if (narrow) {
            acc_l = static_cast<uint64_t>(
                static_cast<int64_t>(long_edge.step) * (y - long_edge.yp) + int64_t{0xFFFFF800});
            acc_s = static_cast<uint64_t>(
                static_cast<int64_t>(short_edge.step) * (y - short_edge.yp) + int64_t{0xFFFFF800});
        }
        for (; y <= y_end; ++y, acc_l += step_l, acc_s += step_s) {
            const int64_t xl =
                narrow ? long_edge.xp + (static_cast<int64_t>(acc_l) >> 32) : edge_x(long_edge, y);
            const int64_t xs = narrow ? short_edge.xp + (static_cast<int64_t>(acc_s) >> 32)
                                      : edge_x(short_edge, y);
            if (xl == xs) continue;
            const bool long_left = xl < xs;
            const int64_t x_left = long_left ? xl : xs, x_right = long_left ? xs : xl;
            const int64_t lo = x_left > rows.min_x ? x_left : rows.min_x;
            const int64_t hi = x_right - 1 < rows.max_x ? x_right - 1 : rows.max_x;
            if (lo > hi) continue;
            const float tl = static_cast<float>(static_cast<int64_t>(y) - T.y) / long_len;
            const float ts = static_cast<float>(static_cast<int64_t>(y) - short_top) / short_len;
            float at_long[N], at_short[N];
            for (int k = 0; k < N; ++k) {
                at_long[k] = long_base[k] + long_delta[k] * tl;
                at_short[k] = short_base[k] + short_delta[k] * ts;
            }
            row_fn(rows, y, static_cast<int>(lo), static_cast<int>(hi), x_left, x_right,
                   long_left ? at_long : at_short, long_left ? at_short : at_long);
        }
    }
}

// Edge colour of a Gouraud triangle: truncated toward zero along the edge.
inline int edge_channel(int cp, int cq, float t) {
    return cp + static_cast<int>(static_cast<float>(cq - cp) * t);
}

// A Gouraud row's colour at its left end and the change to its right end.
inline void gouraud_row(const RasterVertex* v, const Row& r, int left[3], int delta[3]) {
    const RasterVertex &lp = v[r.lp], &lq = v[r.lq], &rp = v[r.rp], &rq = v[r.rq];
    left[0] = edge_channel(lp.r, lq.r, r.lt);
    left[1] = edge_channel(lp.g, lq.g, r.lt);
    left[2] = edge_channel(lp.b, lq.b, r.lt);
    delta[0] = edge_channel(rp.r, rq.r, r.rt) - left[0];
    delta[1] = edge_channel(rp.g, rq.g, r.rt) - left[1];
    delta[2] = edge_channel(rp.b, rq.b, r.rt) - left[2];
}

}  // namespace

void raster_flat_triangle(const RasterTarget* t, const RasterVertex v[3], uint16_t colour) {
    const PixelRule rule = raster_pixel_rule(t);
    SpanPixels px;
    const uint16_t c = static_cast<uint16_t>((colour & 0x7FFF) | (rule.semi ? 0x8000 : 0));
    for (uint16_t& p : px.colour) p = c;
    const bool avx2 = raster_avx2();
    const RowTarget rows = row_target(t);
    walk_triangle(t, v, [&](const Row& r) {
        int x0, x1;
        if (!clip_span(rows, r, &x0, &x1)) return;
        uint16_t* line = rows.pixels + static_cast<int64_t>(r.y) * rows.width;
        bool wrote = false;
        for (int c0 = x0; c0 <= x1; c0 += kSpanChunk) {
            const int n = x1 - c0 + 1 < kSpanChunk ? x1 - c0 + 1 : kSpanChunk;
            wrote |= span_write_on<false>(avx2, rule, line + c0, px, n, rows.width - c0);
        }
        if (wrote) raster_mark_row(rule, r.y);
    });
}

void raster_gouraud_triangle(const RasterTarget* t, const RasterVertex v[3]) {
    const PixelRule rule = raster_pixel_rule(t);
    const uint16_t blend = rule.semi ? 0x8000 : 0;
    SpanPixels px;
    const bool avx2 = raster_avx2();
    const RowTarget rows = row_target(t);
    walk_triangle(t, v, [&](const Row& r) {
        int x0, x1;
        if (!clip_span(rows, r, &x0, &x1)) return;
        int left[3], delta[3];
        gouraud_row(v, r, left, delta);
        const SpanRow row{r.x_left, static_cast<float>(r.x_right - r.x_left)};
        uint16_t* line = rows.pixels + static_cast<int64_t>(r.y) * rows.width;
        bool wrote = false;
        for (int c0 = x0; c0 <= x1; c0 += kSpanChunk) {
            const int n = x1 - c0 + 1 < kSpanChunk ? x1 - c0 + 1 : kSpanChunk;
            span_gouraud(row, c0, span_lanes(n), left, delta, blend, &px);
            wrote |= span_write_on<false>(avx2, rule, line + c0, px, n, rows.width - c0);
        }
        if (wrote) raster_mark_row(rule, r.y);
    });
}

namespace {

// Whether drawing into t may overwrite texels or CLUT entries that later
// pixels of the same triangle read.
bool texture_feedback(const RasterTarget* t, const RasterVertex v[3], const TexSampler& s) {
    int x_lo = v[0].x, x_hi = v[0].x, y_lo = v[0].y, y_hi = v[0].y;
    for (int i = 1; i < 3; ++i) {
        x_lo = v[i].x < x_lo ? v[i].x : x_lo, x_hi = v[i].x > x_hi ? v[i].x : x_hi;
        y_lo = v[i].y < y_lo ? v[i].y : y_lo, y_hi = v[i].y > y_hi ? v[i].y : y_hi;
    }
    return raster_texture_feedback(t, s, x_lo, x_hi, y_lo, y_hi);
}

// Layout of a textured triangle's attributes: u, v, then the shading, then
// q, u*q and v*q.
template <bool SHADED>
constexpr int kPerspAttr = SHADED ? 5 : 2;
constexpr int kShadeAttr = 2;

// A row's interpolation values from the attributes at its ends.
template <bool SHADED, bool PERSPECTIVE>
inline void set_tex_row(SpanTexRow* out, const float* left, const float* right) {
    constexpr int kPersp = kPerspAttr<SHADED>;
    out->ul = left[0], out->du = right[0] - left[0];
    out->vl = left[1], out->dv = right[1] - left[1];
    if constexpr (SHADED)
        for (int ch = 0; ch < 3; ++ch)
            out->cl[ch] = left[kShadeAttr + ch],
            out->dc[ch] = right[kShadeAttr + ch] - left[kShadeAttr + ch];
    if constexpr (PERSPECTIVE) {
        out->ql = left[kPersp], out->dq = right[kPersp] - left[kPersp];
        out->uql = left[kPersp + 1], out->duq = right[kPersp + 1] - left[kPersp + 1];
        out->vql = left[kPersp + 2], out->dvq = right[kPersp + 2] - left[kPersp + 2];
    }
}

// A triangle every row of which goes to the short-row pass: the walk with
// nothing else in its loop, which the general one's other roads crowded out
// of registers. Rows are batched as there.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, int N>
[[gnu::noinline]] void short_rows_triangle(const RasterTarget* t, const RasterVertex v[3],
                                           const float (*attr)[3], const SpanTexPrep& prep) {
    constexpr int kBatch = 32;
    SpanTexRowJob jobs[kBatch];
    SpanTexRowJob* j = jobs;
    const auto row = [&](const RowTarget& rows, int y, int x0, int x1, int64_t x_left,
                         int64_t x_right, const float* left, const float* right) {
        set_tex_row<SHADED, PERSPECTIVE>(&j->tr, left, right);
        j->row.x_left = x_left;
        j->row.width = static_cast<float>(x_right - x_left);
        j->dst = rows.pixels + static_cast<int64_t>(y) * rows.width + x0;
        j->x0 = x0, j->n = x1 - x0 + 1, j->room = rows.width - x0, j->y = y;
        if (++j == jobs + kBatch) {
            span_tex_rows_avx2<DEPTH, SHADED, PERSPECTIVE>(jobs, kBatch, prep);
            j = jobs;
        }
    };
    // The usual triangle's edges are all narrow: its rows then take one road.
    int y_lo = v[0].y, y_hi = v[0].y;
    for (int i = 1; i < 3; ++i)
        y_lo = v[i].y < y_lo ? v[i].y : y_lo, y_hi = v[i].y > y_hi ? v[i].y : y_hi;
    if (static_cast<int64_t>(y_hi) - y_lo < (int64_t{1} << 29))
        walk_lerped<N, true>(t, v, attr, row);
    else
        walk_lerped<N>(t, v, attr, row);
    if (j != jobs)
        span_tex_rows_avx2<DEPTH, SHADED, PERSPECTIVE>(jobs, static_cast<int>(j - jobs), prep);
}

// Shared body of the two textured kinds. SHADED adds per-vertex colours
// interpolated in float; PERSPECTIVE interpolates q, u*q and v*q and divides.
// A row goes through in chunks: coordinates, texels, colours, the write.
template <int DEPTH, bool SHADED, bool PERSPECTIVE, bool BILINEAR>
void textured_triangle(const RasterTarget* t, const RasterVertex v[3], const TexSampler& s, int raw,
                       const float q[3]) {
    const PixelRule rule = raster_pixel_rule(t);
    const int mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    // Modulating by 16 changes nothing, so a neutral colour takes the raw path.
    if (!SHADED && mr == 16 && mg == 16 && mb == 16) raw = 1;
    const uint16_t semi_bit = rule.semi ? 0x8000 : 0;
    const bool feedback = texture_feedback(t, v, s);
    const int chunk = feedback ? 1 : kSpanChunk;
    const float o = raster_bilinear_offset(t);
    const bool avx2 = raster_avx2();
    // The CLUT taken once for the whole triangle, which cannot draw over it.
    ClutSampler clut;
    bool clut_in = false;
    if constexpr (DEPTH != 2) clut_in = avx2 && !feedback && clut_sampler<DEPTH>(s, &clut);
    // Vertex attributes as floats once, laid out u, v, shading, then q,
    // u*q, v*q: the edge walk converts them the same way.
    constexpr int kShade = kShadeAttr, kPersp = kPerspAttr<SHADED>;
    constexpr int kAttrs = 2 + (SHADED ? 3 : 0) + (PERSPECTIVE ? 3 : 0);
    float attr[kAttrs][3];
    for (int i = 0; i < 3; ++i) {
        attr[0][i] = static_cast<float>(v[i].u), attr[1][i] = static_cast<float>(v[i].v);
        if constexpr (SHADED) {
            attr[kShade][i] = static_cast<float>(v[i].r);
            attr[kShade + 1][i] = static_cast<float>(v[i].g);
            attr[kShade + 2][i] = static_cast<float>(v[i].b);
        }
        if constexpr (PERSPECTIVE) {
            attr[kPersp][i] = q[i];
            attr[kPersp + 1][i] = attr[0][i] * q[i], attr[kPersp + 2][i] = attr[1][i] * q[i];
        }
    }
    SpanTexCoords tc;
    SpanPixels px;
    SpanTexRow tr{};  // fields of kinds this triangle is not stay 0
    const SpanPaint paint{rule, raw != 0, mr, mg, mb, semi_bit, avx2 && raster_avx512()};
    // The short-row pass's broadcasts, once for the whole triangle.
    SpanTexPrep prep;
    const bool short_rows = !BILINEAR && avx2 && !feedback && !rule.semi;
    // A row's span lies between the vertices' columns, give or take one, so
    // in a triangle narrower than this every short row's offsets fit.
    const int64_t x_lo = std::min({v[0].x, v[1].x, v[2].x}),
                  x_hi = std::max({v[0].x, v[1].x, v[2].x});
    const bool rows_fit = x_hi - x_lo < (int64_t{1} << 29);
    if (short_rows) span_tex_prep_avx2<DEPTH>(s, clut_in ? &clut : nullptr, paint, &prep);

    const auto set_row = [](SpanTexRow* out, const float* left, const float* right) {
        set_tex_row<SHADED, PERSPECTIVE>(out, left, right);
    };
    // A row goes in one pass where no pixel blends or can change a texel:
    // the stages' calls cost more than its pixels. With AVX-512, rows past
    // 32 pixels measured faster through the AVX-512 pass below; with AVX2
    // alone this pass takes fewer instructions at any length. Such rows are
    // drawn in batches, a call per row costing more still: rows are disjoint
    // and none changes a texel, so their order does not matter.
    constexpr int kBatch = 32;
    const int short_max = paint.avx512 ? 32 : INT32_MAX;
    // Spans lie between the vertices' columns give or take one, so in a
    // triangle this narrow every row is short.
    if constexpr (!BILINEAR) {
        if (short_rows && rows_fit && x_hi - x_lo + 2 <= short_max) {
            short_rows_triangle<DEPTH, SHADED, PERSPECTIVE, kAttrs>(t, v, attr, prep);
            return;
        }
    }
    SpanTexRowJob jobs[kBatch];
    int batched = 0;
    const ClutSampler* filtered_clut = DEPTH != 2 && clut_in ? &clut : nullptr;
    // Rows of one v read a texel row again on the next pixel row: kept for
    // the triangle, which cannot draw over its texels (chunks of one pixel
    // where it could, which never take the rows of one v). Only 8-bit
    // filtered rows read from it.
    struct NoRowCache {};
    [[maybe_unused]] std::conditional_t<BILINEAR && DEPTH == 1, OneVRowCache, NoRowCache>
        one_v_cache;
    OneVRowCache* row_cache = nullptr;
    if constexpr (BILINEAR && DEPTH == 1) row_cache = feedback ? nullptr : &one_v_cache;
    // What every row of one v of the triangle shares, once.
    OneVTriangle one_v_tri{};
    if constexpr (BILINEAR && !SHADED && !PERSPECTIVE)
        if (avx2)
            one_v_tri = one_v_triangle<DEPTH>(s, clut_in ? &clut : nullptr,
                                              one_v_near(attr[0], attr[1], 3));
    walk_lerped<kAttrs>(
        t, v, attr,
        [&](const RowTarget& rows, int y, int x0, int x1, int64_t x_left, int64_t x_right,
            const float* left, const float* right) {
            const SpanRow row{x_left, static_cast<float>(x_right - x_left)};
            if constexpr (!BILINEAR) {
                const int n = x1 - x0 + 1;
                if (short_rows && n <= short_max && (rows_fit || span_tex_row_fits(row, x0, n))) {
                    // The fields of kinds this triangle is not are not read.
                    SpanTexRowJob& j = jobs[batched];
                    set_row(&j.tr, left, right);
                    // Field by field: a copy of row reads its two halves
                    // back as one load, which waits for their stores.
                    j.row.x_left = row.x_left, j.row.width = row.width;
                    j.dst = rows.pixels + static_cast<int64_t>(y) * rows.width + x0;
                    j.x0 = x0, j.n = n, j.room = rows.width - x0, j.y = y;
                    if (++batched == kBatch) {
                        span_tex_rows_avx2<DEPTH, SHADED, PERSPECTIVE>(jobs, batched, prep);
                        batched = 0;
                    }
                    return;
                }
            }
            uint16_t* line = rows.pixels + static_cast<int64_t>(y) * rows.width;
            if constexpr (BILINEAR) {
                // With AVX-512, from the coordinates to the write in one
                // pass, in batches as the short rows go.
                if (paint.avx512 && !feedback &&
                    (rows_fit || span_tex_row_fits(row, x0, x1 - x0 + 1))) {
                    SpanTexRowJob& j = jobs[batched];
                    set_row(&j.tr, left, right);
                    j.row.x_left = row.x_left, j.row.width = row.width;
                    j.dst = line + x0;
                    j.x0 = x0, j.n = x1 - x0 + 1, j.room = rows.width - x0, j.y = y;
                    if (++batched == kBatch) {
                        span_filtered_rows_avx512<DEPTH, SHADED, PERSPECTIVE>(
                            jobs, batched, s, filtered_clut, paint, o);
                        batched = 0;
                    }
                    return;
                }
            }
            set_row(&tr, left, right);
            if constexpr (!BILINEAR) {
                // Longer rows with AVX-512 in one pass of their own.
                if (short_rows && paint.avx512 &&
                    (rows_fit || span_tex_row_fits(row, x0, x1 - x0 + 1))) {
                    if (span_tex_row_avx512<DEPTH, SHADED, PERSPECTIVE>(row, tr, prep, line + x0,
                                                                        x0, x1 - x0 + 1))
                        raster_mark_row(rule, y);
                    return;
                }
            }
            bool wrote = false;
            for (int c0 = x0; c0 <= x1; c0 += chunk) {
                const int n = x1 - c0 + 1 < chunk ? x1 - c0 + 1 : chunk;
                const int lanes = span_lanes(n);
                if (BILINEAR) {
                    // Along a row of one v, its texel columns mixed down once.
                    const bool one_v =
                        !PERSPECTIVE && tr.dv == 0.0f && row.width != 0.0f && n >= 16;
                    // Unshaded, the row of one v works out its own u.
                    int down = -1;
                    if (avx2 && one_v && !SHADED)
                        down = span_tex_bilinear_row_avx2<DEPTH>(s, clut_in ? &clut : nullptr,
                                                                 one_v_tri, row, tr, c0, n, o,
                                                                 row_cache, &tc);
                    if (down == 1) {
                        // the mixed-down columns gave the texels
                    } else if (avx2) {
                        span_tex_coords_bilinear_avx2<SHADED, PERSPECTIVE>(row, tr, c0, lanes, &tc);
                        if (one_v && down < 0 &&
                            span_tex_bilinear_down_avx2<DEPTH>(s, clut_in ? &clut : nullptr, &tc, n,
                                                               o, row_cache)) {
                            // the mixed-down columns gave the texels
                        } else if (DEPTH != 2 && clut_in) {
                            span_tex_bilinear_clut_avx2<DEPTH == 2 ? 0 : DEPTH>(clut, &tc, n, o);
                        } else {
                            span_tex_bilinear_avx2<DEPTH>(s, &tc, n, o);
                        }
                    } else {
                        span_tex_coords<SHADED, PERSPECTIVE, true>(row, tr, c0, lanes, &tc);
                        if (!one_v || !span_tex_bilinear_down<DEPTH>(s, &tc, n, o))
                            span_tex_bilinear<DEPTH>(s, &tc, n, o);
                    }
                    for (int i = n; i < lanes; ++i) tc.texel[i] = 0;
                    if (avx2 && chunk > 1) {
                        wrote |=
                            span_paint_row_avx2<SHADED>(tc, paint, line + c0, n, t->width - c0);
                        continue;
                    }
                } else if (avx2) {
                    bool done = false;
                    if constexpr (DEPTH != 2) {
                        if (clut_in) {
                            span_tex_point_clut_avx2<DEPTH, SHADED, PERSPECTIVE>(row, tr, clut, c0,
                                                                                 lanes, &tc);
                            done = true;
                        }
                    }
                    if (!done)
                        span_tex_point_avx2<DEPTH, SHADED, PERSPECTIVE>(row, tr, s, c0, lanes, &tc);
                    if (chunk > 1) {
                        wrote |=
                            span_paint_row_avx2<SHADED>(tc, paint, line + c0, n, rows.width - c0);
                        continue;
                    }
                } else if (DEPTH == 2) {
                    span_tex_point<DEPTH, SHADED, PERSPECTIVE>(row, tr, s, c0, lanes, &tc);
                } else {
                    // CLUT texels measured faster with the coordinates in a pass
                    // of their own.
                    span_tex_coords<SHADED, PERSPECTIVE, false>(row, tr, c0, lanes, &tc);
                    span_fetch_texels<DEPTH>(s, &tc, lanes);
                }
                span_tex_colours_on<SHADED>(avx2, tc, lanes, raw != 0, mr, mg, mb, semi_bit, &px);
                wrote |= span_write_on<true>(avx2, rule, line + c0, px, n, rows.width - c0);
            }
            if (wrote) raster_mark_row(rule, y);
        });
    if (batched > 0) {
        if constexpr (BILINEAR)
            span_filtered_rows_avx512<DEPTH, SHADED, PERSPECTIVE>(jobs, batched, s, filtered_clut,
                                                                  paint, o);
        else
            span_tex_rows_avx2<DEPTH, SHADED, PERSPECTIVE>(jobs, batched, prep);
    }
}

template <int DEPTH, bool SHADED>
void textured_by_mode(const RasterTarget* t, const RasterVertex v[3], const TexSampler& s, int raw,
                      bool persp, const float q[3]) {
    if (g_texture_filter) {
        if (persp)
            textured_triangle<DEPTH, SHADED, true, true>(t, v, s, raw, q);
        else
            textured_triangle<DEPTH, SHADED, false, true>(t, v, s, raw, q);
    } else {
        if (persp)
            textured_triangle<DEPTH, SHADED, true, false>(t, v, s, raw, q);
        else
            textured_triangle<DEPTH, SHADED, false, false>(t, v, s, raw, q);
    }
}

template <bool SHADED>
void textured_dispatch(const RasterTarget* t, const RasterVertex v[3], int clut_x, int clut_y,
                       int texpage, int raw, int perspective, const float q[3]) {
    const TexSampler s = texel_sampler(texpage, clut_x, clut_y);
    const bool persp = perspective && q != nullptr;
    switch (s.depth) {
        case 0:
            textured_by_mode<0, SHADED>(t, v, s, raw, persp, q);
            break;
        case 1:
            textured_by_mode<1, SHADED>(t, v, s, raw, persp, q);
            break;
        default:
            textured_by_mode<2, SHADED>(t, v, s, raw, persp, q);
            break;
    }
}

}  // namespace

void raster_textured_triangle(const RasterTarget* t, const RasterVertex v[3], int clut_x,
                              int clut_y, int texpage, int perspective, const float q[3]) {
    textured_dispatch<false>(t, v, clut_x, clut_y, texpage, g_raw_texture, perspective, q);
}

void raster_shaded_textured_triangle(const RasterTarget* t, const RasterVertex v[3], int clut_x,
                                     int clut_y, int texpage, int raw, int perspective,
                                     const float q[3]) {
    textured_dispatch<true>(t, v, clut_x, clut_y, texpage, raw, perspective, q);
}

// ---- Drawing operations ----

namespace {

// Sub-pixel and perspective settings apply to exactly one triangle.
void consume_one_shot_settings() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool collinear(const RasterVertex v[3]) {
    const int64_t a =
        (static_cast<int64_t>(v[2].y) - v[0].y) * (static_cast<int64_t>(v[1].x) - v[0].x);
    const int64_t b =
        (static_cast<int64_t>(v[1].y) - v[0].y) * (static_cast<int64_t>(v[2].x) - v[0].x);
    return a == b;
}

void set_triangle_uv_limits(const RasterVertex v[3]) {
    const int xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y};
    const int us[3] = {v[0].u, v[1].u, v[2].u}, vs[3] = {v[0].v, v[1].v, v[2].v};
    raster_set_uv_limits_triangle(xs, ys, us, vs);
}

inline void split15(RasterVertex& v, uint16_t c) {
    v.r = c & 31, v.g = (c >> 5) & 31, v.b = (c >> 10) & 31;
}

inline void split24(RasterVertex& v, uint32_t c) {
    v.r = (c >> 3) & 31, v.g = (c >> 11) & 31, v.b = (c >> 19) & 31;
}

// The mirror and wide passes; fill adds what the kind carries beyond its
// vertices.
template <class Fill>
void finish_triangle(RasterKind kind, const RasterVertex v[3], Fill&& fill) {
    raster_passes_record(kind, [&](RasterPrimitive& p) {
        for (int i = 0; i < 3; ++i) p.v[i] = v[i];
        fill(p);
    });
    consume_one_shot_settings();
}

}  // namespace

extern "C" int sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2,
                                     uint16_t colour) {
    const RasterVertex v[3] = {
        {x0, y0, 0, 0, 0, 0, 0}, {x1, y1, 0, 0, 0, 0, 0}, {x2, y2, 0, 0, 0, 0, 0}};
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_flat_triangle(&t, v, colour);
    }
    finish_triangle(RASTER_FLAT_TRIANGLE, v, [&](RasterPrimitive& p) { p.colour = colour; });
    return 0;
}

extern "C" int sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                                        int x2, int y2, uint16_t c2) {
    RasterVertex v[3] = {{x0, y0, 0, 0, 0, 0, 0}, {x1, y1, 0, 0, 0, 0, 0}, {x2, y2, 0, 0, 0, 0, 0}};
    split15(v[0], c0), split15(v[1], c1), split15(v[2], c2);
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_gouraud_triangle(&t, v);
    }
    finish_triangle(RASTER_GOURAUD_TRIANGLE, v, [](RasterPrimitive&) {});
    return 0;
}

extern "C" void sw_triangle_rows(const int32_t xs[3], const int32_t ys[3], const uint16_t* colours,
                                 int32_t clip_x1, int32_t clip_y1, int32_t clip_x2, int32_t clip_y2,
                                 SwTriangleRowFn fn, void* ctx) {
    RasterVertex v[3] = {{xs[0], ys[0], 0, 0, 0, 0, 0},
                         {xs[1], ys[1], 0, 0, 0, 0, 0},
                         {xs[2], ys[2], 0, 0, 0, 0, 0}};
    if (colours) split15(v[0], colours[0]), split15(v[1], colours[1]), split15(v[2], colours[2]);
    const RasterTarget t{nullptr, 1024, 512, 1, clip_x1, clip_y1, clip_x2, clip_y2};
    const RowTarget rows = row_target(&t);
    alignas(16) uint16_t row_colours[1024 + kSpanChunk];
    SpanPixels px;
    walk_triangle(&t, v, [&](const Row& r) {
        int x0, x1;
        if (!clip_span(rows, r, &x0, &x1)) return;
        if (colours) {
            int left[3], delta[3];
            gouraud_row(v, r, left, delta);
            const SpanRow row{r.x_left, static_cast<float>(r.x_right - r.x_left)};
            for (int c0 = x0; c0 <= x1; c0 += kSpanChunk) {
                const int n = x1 - c0 + 1 < kSpanChunk ? x1 - c0 + 1 : kSpanChunk;
                span_gouraud(row, c0, span_lanes(n), left, delta, 0, &px);
                for (int k = 0; k < n; ++k) row_colours[c0 - x0 + k] = px.colour[k];
            }
        }
        fn(ctx, r.y, x0, x1, colours ? row_colours : nullptr);
    });
}

namespace {

template <int N>
void textured_rows(const RasterTarget* t, const RasterVertex* v, SwTexturedRowFn fn, void* ctx) {
    // The attributes as textured_triangle lays them out: u, v, then shading.
    float attr[N][3];
    for (int i = 0; i < 3; ++i) {
        attr[0][i] = static_cast<float>(v[i].u), attr[1][i] = static_cast<float>(v[i].v);
        if constexpr (N == 5) {
            attr[kShadeAttr][i] = static_cast<float>(v[i].r);
            attr[kShadeAttr + 1][i] = static_cast<float>(v[i].g);
            attr[kShadeAttr + 2][i] = static_cast<float>(v[i].b);
        }
    }
    walk_lerped<N>(t, v, attr,
                   [&](const RowTarget&, int y, int x0, int x1, int64_t x_left, int64_t x_right,
                       const float* left, const float* right) {
                       SwTexturedRow r{};
                       r.y = y, r.x0 = x0, r.x1 = x1;
                       r.x_left = x_left, r.width = static_cast<float>(x_right - x_left);
                       r.ul = left[0], r.du = right[0] - left[0];
                       r.vl = left[1], r.dv = right[1] - left[1];
                       if constexpr (N == 5)
                           for (int ch = 0; ch < 3; ++ch)
                               r.cl[ch] = left[kShadeAttr + ch],
                               r.dc[ch] = right[kShadeAttr + ch] - left[kShadeAttr + ch];
                       fn(ctx, &r);
                   });
}

}  // namespace

extern "C" void sw_textured_triangle_rows(const int32_t xs[3], const int32_t ys[3],
                                          const int32_t us[3], const int32_t vs[3],
                                          const uint32_t* colours, int32_t clip_x1, int32_t clip_y1,
                                          int32_t clip_x2, int32_t clip_y2, SwTexturedRowFn fn,
                                          void* ctx) {
    RasterVertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = RasterVertex{xs[i], ys[i], us[i], vs[i], 0, 0, 0};
        if (colours) split24(v[i], colours[i]);
    }
    if (collinear(v)) return;
    const RasterTarget t{nullptr, 1024, 512, 1, clip_x1, clip_y1, clip_x2, clip_y2};
    if (colours)
        textured_rows<5>(&t, v, fn, ctx);
    else
        textured_rows<2>(&t, v, fn, ctx);
}

extern "C" int sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                         int v1, int x2, int y2, int u2, int v2, int clut_x,
                                         int clut_y, int texpage) {
    const RasterVertex v[3] = {
        {x0, y0, u0, v0, 0, 0, 0}, {x1, y1, u1, v1, 0, 0, 0}, {x2, y2, u2, v2, 0, 0, 0}};
    if (collinear(v)) {
        consume_one_shot_settings();
        return 0;
    }
    if (g_texture_filter) set_triangle_uv_limits(v);
    const int raw = g_raw_texture, perspective = g_perspective_valid;
    const float q[3] = {g_perspective_q[0], g_perspective_q[1], g_perspective_q[2]};
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_textured_triangle(&t, v, clut_x, clut_y, texpage, perspective, q);
    }
    finish_triangle(RASTER_TEXTURED_TRIANGLE, v, [&](RasterPrimitive& p) {
        p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage, p.raw = raw;
        p.perspective = perspective;
        for (int i = 0; i < 3; ++i) p.q[i] = q[i];
    });
    return 0;
}

extern "C" int sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                                int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                                int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                                int texpage, int raw) {
    RasterVertex v[3] = {
        {x0, y0, u0, v0, 0, 0, 0}, {x1, y1, u1, v1, 0, 0, 0}, {x2, y2, u2, v2, 0, 0, 0}};
    if (collinear(v)) {
        consume_one_shot_settings();
        return 0;
    }
    if (g_texture_filter) set_triangle_uv_limits(v);
    split24(v[0], c0), split24(v[1], c1), split24(v[2], c2);
    const int perspective = g_perspective_valid;
    const float q[3] = {g_perspective_q[0], g_perspective_q[1], g_perspective_q[2]};
    if (g_vram) {
        const RasterTarget t = raster_vram_target();
        raster_shaded_textured_triangle(&t, v, clut_x, clut_y, texpage, raw, perspective, q);
    }
    finish_triangle(RASTER_SHADED_TEXTURED_TRIANGLE, v, [&](RasterPrimitive& p) {
        p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage, p.raw = raw;
        p.perspective = perspective;
        for (int i = 0; i < 3; ++i) p.q[i] = q[i];
    });
    return 0;
}
