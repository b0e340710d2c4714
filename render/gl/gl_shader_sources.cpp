// The GLSL of the eight programs (GLSL 330 core). VRAM programs take
// positions in console VRAM pixels; u_shift moves GL's pixel-centre sampling
// onto the console's integer pixel grid at the target's scale.
#include "render/gl/gl_internal.h"

// One triangle over the viewport, made from the vertex index: p runs 0..1
// across the viewport, bottom-left (0, 0); rect.y is sampled at the top.
const char* const kGlFullscreenVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Both users splice this text in straight after their #version line, which has to come first, and
// end main with finish. The gate is 0 at a u_scanline_scale of 1 or less and reaches 1 at 2, so an
// unscaled picture gets no lines. Each line is brightest in its middle and darkest at its edges:
// at strength 0.5 and full gate, the factor runs from 0.5 at an edge to 1 in the middle. Gamma
// comes after the darkening. A u_gamma of 0 or 1 skips it, and the max is there because pow of a
// negative base is undefined.
#define GL_SCANLINE_GAMMA_GLSL                                                  \
    "uniform float u_gamma;\n"                                                  \
    "uniform int u_scanline;\n"                                                 \
    "uniform float u_scanline_strength;\n"                                      \
    "uniform float u_scanline_lines;\n"                                         \
    "uniform float u_scanline_scale;\n"                                         \
    "vec4 finish(vec4 c, float v) {\n"                                          \
    "    if (u_scanline != 0) {\n"                                              \
    "        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"           \
    "        if (gate > 0.0) {\n"                                               \
    "            float beam = sin(3.14159265 * fract(v * u_scanline_lines));\n" \
    "            c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);\n"   \
    "        }\n"                                                               \
    "    }\n"                                                                   \
    "    if (u_gamma > 0.0 && u_gamma != 1.0)\n"                                \
    "        c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"        \
    "    return c;\n"                                                           \
    "}\n"

// Bicubic folds 16 taps into 9 by fetching the two middle texels of an axis as one, at centre + w2
// / w12, so u_tex needs linear filtering. Halfway between texels the weights are -0.0625, 0.5625,
// 0.5625, -0.0625. Area averages the texels under one output pixel: at scale 0.25 that is 4
// texels, read by two taps at -1 and +1 per axis, with at most 8 taps per axis. Sharp at scale 4
// holds the texel centre up to 0.375 away and blends over the last 0.125. clamp_rect sorts the
// corners, so a flipped rectangle works too.
const char* const kGlPresentFs = "#version 330 core\n" GL_SCANLINE_GAMMA_GLSL R"(
in vec2 v_uv;
out vec4 frag;
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;

vec2 clamp_rect(vec2 uv) {
    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}

vec4 bicubic(vec2 uv, vec2 ts) {
    vec2 pos = uv * ts - 0.5;
    vec2 f = fract(pos);
    vec2 centre = floor(pos) + 0.5;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (centre - 1.0) / ts;
    vec2 t12 = (centre + w2 / w12) / ts;
    vec2 t3 = (centre + 2.0) / ts;
    vec4 c = texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;
    c += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;
    c += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;
    c += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;
    c += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;
    c += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;
    c += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;
    c += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;
    c += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;
    return c;
}

vec4 area(vec2 uv, vec2 ts) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));
    vec2 stp = fp / vec2(n);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) {
            vec2 off = (vec2(i, j) + 0.5) * stp - 0.5 * fp;
            sum += texture(u_tex, clamp_rect(uv + off / ts));
        }
    return sum / float(n.x * n.y);
}

vec4 sharp(vec2 uv, vec2 ts) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * ts;
    vec2 centre = floor(t) + 0.5;
    vec2 d = t - centre;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 moved = sign(d) * max(abs(d) - band, vec2(0.0)) * scale;
    return texture(u_tex, clamp_rect((centre + moved) / ts));
}

void main() {
    vec2 ts = max(u_tex_size, vec2(1.0));
    vec4 c;
    if (u_sharp == 2) c = bicubic(v_uv, ts);
    else if (u_sharp == 3) c = area(v_uv, ts);
    else if (u_sharp == 1) c = sharp(v_uv, ts);
    else c = texture(u_tex, v_uv);
    frag = finish(c, v_uv.y);
}
)";

// u_alpha runs from the previous capture at 0 to the current one at 1. In mode 1 the largest
// channel difference decides: up to 0.08 the captures fade, from 0.20 on the pixel switches at
// u_alpha 0.5, and between the two the weight slides. A difference of 0.14 at u_alpha 0.4 gives a
// weight of 0.2, midway between the switch's 0 and the fade's 0.4. finish runs on the mixed
// colour, so scanlines and gamma are applied once.
const char* const kGlInterpFs = "#version 330 core\n" GL_SCANLINE_GAMMA_GLSL R"(
in vec2 v_uv;
out vec4 frag;
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
void main() {
    vec4 p = texture(u_prev, v_uv);
    vec4 c = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        // Where the picture changed strongly, show the nearer capture
        // rather than a double image.
        vec3 d = abs(c.rgb - p.rgb);
        float change = max(d.r, max(d.g, d.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    frag = finish(mix(p, c, a), v_uv.y);
}
)";

// u_xhalf is half the target's width in VRAM pixels: 512 with u_xoff 0 maps x 0..1024 to -1..1. A
// positive u_xscale scales about u_xcenter, and 1 changes nothing. A negative one leaves a middle
// band alone and stretches what lies outside it: with -2, a centre of 512 and u_xhalf 512 the band
// is 256..768, and x 800 goes to 832. Both formulas meet at the band's edges, so no gap opens.
// Uniforms start at 0, which would collapse x onto the centre and divide by zero, so set them
// before drawing. y is not flipped: VRAM row 0 is GL's bottom row.
#define GL_VRAM_POSITION_GLSL                                                     \
    "uniform float u_shift;\n"                                                    \
    "uniform float u_xoff;\n"                                                     \
    "uniform float u_xhalf;\n"                                                    \
    "uniform float u_xscale;\n"                                                   \
    "uniform float u_xcenter;\n"                                                  \
    "float stretch_x(float x) {\n"                                                \
    "    if (u_xscale < 0.0) {\n"                                                 \
    "        float s = -u_xscale;\n"                                              \
    "        float lo = u_xcenter - u_xhalf / s, hi = u_xcenter + u_xhalf / s;\n" \
    "        if (x < lo) return lo - (lo - x) * s;\n"                             \
    "        if (x > hi) return hi + (x - hi) * s;\n"                             \
    "        return x;\n"                                                         \
    "    }\n"                                                                     \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                        \
    "}\n"                                                                         \
    "vec4 vram_position(vec2 p) {\n"                                              \
    "    return vec4((stretch_x(p.x) + u_shift + u_xoff) / u_xhalf - 1.0,\n"      \
    "                (p.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"                 \
    "}\n"

// The colour goes out twice: v_col blends linearly across the screen, while v_row is flat, because
// kGlGeoRowFs unpacks whole numbers from it that interpolation would spoil. Flat values come from
// the provoking vertex, so a row's packed values must be there. Red holds -1 - left, so that even
// a left colour of 0 is negative; -32 unpacks to 31. Each six-bit field of the change is offset by
// 32: 22 means -10, and pixel 5 of a 10-pixel row then gets 31 - 5 = 26.
const char* const kGlGeoVs = "#version 330 core\n" GL_VRAM_POSITION_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
noperspective out vec4 v_col;
flat out vec4 v_row;
void main() {
    gl_Position = vram_position(a_pos);
    v_col = a_col;
    v_row = a_col;
}
)";

// Links with kGlGeoVs as well and simply leaves v_row unread. The colour is written as
// interpolated, with no rounding to five bits here, so the vertices must already use the scale of
// c * 8 / 255. Alpha is the mask bit for later passes, which test it against 0.5.
const char* const kGlGeoFs = R"(#version 330 core
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// The same for a batch with rows of Gouraud colours, each marked by a
// negative red (GlFlatVertex): a row's pixel steps from the left colour by
// its share of the change, in whole numbers. Kept apart so that the other
// batches do not pay for the test.
const char* const kGlGeoRowFs = R"(#version 330 core
noperspective in vec4 v_col;
flat in vec4 v_row;
out vec4 frag;
void main() {
    if (v_row.r >= 0.0) {
        frag = v_col;
        return;
    }
    int left = -1 - int(v_row.r), span = int(v_row.g), change = int(v_row.b);
    int k = int(gl_FragCoord.x) - (span & 1023), n = span >> 10;
    ivec3 l = ivec3(left & 31, (left >> 5) & 31, (left >> 10) & 31);
    ivec3 d = ivec3(change & 63, (change >> 6) & 63, (change >> 12) & 63) - 32;
    ivec3 c = l + sign(d) * (abs(d) * k / n);
    if ((left & 0x8000) != 0) c >>= 2;
    frag = vec4(vec3(c) * (8.0 / 255.0), v_row.a);
}
)";

// Integer fields arrive as floats and are rounded, since plain truncation would turn 2.9999 into
// 2. The four five-bit window fields in a_tw take 20 bits, which a float holds exactly. They go
// out flat, so the provoking vertex decides for the whole primitive. The row attributes are passed
// on unrounded because kGlTexFs steps along them in fractions. Both UV versions are written and
// v_persp picks one there. With q 0.5 w is 2, and the noperspective outputs stay linear on screen
// even so. The locations must match the vertex array's attribute setup.
const char* const kGlTexVs = "#version 330 core\n" GL_VRAM_POSITION_GLSL R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_page;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_uvlim;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_tw;
layout(location = 11) in vec2 a_row;
layout(location = 12) in vec4 a_row_uv;
layout(location = 13) in vec3 a_row_cl;
layout(location = 14) in vec3 a_row_dc;
flat out vec2 v_row;
flat out vec4 v_row_uv;
flat out vec3 v_row_cl;
flat out vec3 v_row_dc;
noperspective out vec2 v_uv_affine;
smooth out vec2 v_uv_persp;
noperspective out vec4 v_col;
flat out ivec2 v_page;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_uvlim;
flat out int v_semi;
flat out int v_tw;
flat out int v_persp;
void main() {
    vec4 p = vram_position(a_pos);
    // A positive weight q scales the clip position by 1 / q: the picture is
    // the same, and v_uv_persp is then interpolated with perspective.
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4(p.xy * w, 0.0, w);
    v_uv_affine = a_uv;
    v_uv_persp = a_uv;
    v_col = a_col;
    v_page = ivec2(round(a_page));
    v_clut = ivec2(round(a_clut));
    v_depth = int(round(a_depth));
    v_raw = int(round(a_raw));
    v_uvlim = ivec4(round(a_uvlim));
    v_semi = int(round(a_semi));
    v_tw = int(round(a_tw));
    v_persp = a_q > 0.0 ? 1 : 0;
    v_row = a_row;
    v_row_uv = a_row_uv;
    v_row_cl = a_row_cl;
    v_row_dc = a_row_dc;
}
)";

// Texel word 0 is transparent and discarded under every filter. At depth 0, u 5 reads the word at
// page x + 1, bits 4..7. A window with mask 1 and offset 1 turns u 20 into 28. Derivatives are
// taken before any discard, as they are undefined in non-uniform control flow. Unfiltered, texel
// channel 10 under colour 200 gives 10 * 200 / 128 = 15, capped at 31. u_semipass 1 keeps texels
// with the mask bit clear and 2 those with it set, so two passes cover both. In u_semimode 4,
// blend_factor stays 0 where the bit is clear.
const char* const kGlTexFs = R"(#version 330 core
noperspective in vec2 v_uv_affine;
smooth in vec2 v_uv_persp;
noperspective in vec4 v_col;
flat in ivec2 v_page;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_uvlim;
flat in int v_semi;
flat in int v_tw;
flat in int v_persp;
flat in vec2 v_row;
flat in vec4 v_row_uv;
flat in vec3 v_row_cl;
flat in vec3 v_row_dc;
out vec4 frag;
out vec4 blend_factor;
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;

uint word_at(usampler2D s, int x, int y) {
    x &= 1023;
    y &= 511;
    ivec2 size = textureSize(s, 0);
    if (x >= size.x || y >= size.y) return 0u;
    return texelFetch(s, ivec2(x, y), 0).r;
}

ivec2 clamp_limits(ivec2 uv) {
    return clamp(uv, v_uvlim.xy, max(v_uvlim.xy, v_uvlim.zw));
}

// The texel word at (u, v): wrap to 0..255, then the texture window (or the
// UV limits without one), then the page in its colour depth.
uint texel(ivec2 uv) {
    uv &= 255;
    int mx = v_tw & 31, my = (v_tw >> 5) & 31;
    if (mx != 0 || my != 0) {
        int ox = (v_tw >> 10) & 31, oy = (v_tw >> 15) & 31;
        uv.x = (uv.x & ~(mx * 8)) | ((ox & mx) * 8);
        uv.y = (uv.y & ~(my * 8)) | ((oy & my) * 8);
    } else {
        uv = clamp_limits(uv);
    }
    if (v_depth == 0) {
        uint w = word_at(u_vram, v_page.x + uv.x / 4, v_page.y + uv.y);
        uint index = (w >> uint((uv.x & 3) * 4)) & 15u;
        return word_at(u_palette, v_clut.x + int(index), v_clut.y);
    }
    if (v_depth == 1) {
        uint w = word_at(u_vram, v_page.x + uv.x / 2, v_page.y + uv.y);
        uint index = (w >> uint((uv.x & 1) * 8)) & 255u;
        return word_at(u_palette, v_clut.x + int(index), v_clut.y);
    }
    return word_at(u_vram, v_page.x + uv.x, v_page.y + uv.y);
}

// A 5-bit channel c is c * 8 / 255 in every target, as uploads and flat
// primitives write it, so that blending in 8 bits gives the console's
// 5-bit results.
vec3 word_rgb(uint w) {
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) * (8.0 / 255.0);
}

float word_mask(uint w) { return (w & 0x8000u) != 0u ? 1.0 : 0.0; }

void main() {
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv_affine;
    // A row of the software rasteriser's: the pixel's texel and shading as
    // it computes them, in the same float operations.
    bool row = v_row.y > 0.0;
    float f = row ? float(int(gl_FragCoord.x) - int(v_row.x)) / v_row.y : 0.0;
    if (row) uv = vec2(v_row_uv.x + v_row_uv.y * f, v_row_uv.z + v_row_uv.w * f);
    vec2 t = uv + u_shift;
    vec2 ddx = dFdx(t), ddy = dFdy(t);
    vec3 rgb;
    float mask;
    if (u_filter == 1) {
        // Bilinear toward the sub-texel offset, each weight counted only
        // where its texel is opaque, so cut-out edges keep their colour.
        ivec2 b = ivec2(floor(t));
        uint w0 = texel(b);
        if (w0 == 0u) discard;
        vec2 f = t - (vec2(b) + 0.5);
        ivec2 dir = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 a = abs(f);
        uint w1 = texel(b + ivec2(dir.x, 0));
        uint w2 = texel(b + ivec2(0, dir.y));
        uint w3 = texel(b + dir);
        vec4 k = vec4((1.0 - a.x) * (1.0 - a.y), a.x * (1.0 - a.y), (1.0 - a.x) * a.y, a.x * a.y);
        k *= vec4(1.0, w1 != 0u ? 1.0 : 0.0, w2 != 0u ? 1.0 : 0.0, w3 != 0u ? 1.0 : 0.0);
        float total = k.x + k.y + k.z + k.w;
        rgb = (word_rgb(w0) * k.x + word_rgb(w1) * k.y + word_rgb(w2) * k.z + word_rgb(w3) * k.w) / total;
        float m = (word_mask(w0) * k.x + word_mask(w1) * k.y + word_mask(w2) * k.z + word_mask(w3) * k.w) / total;
        mask = m >= 0.5 ? 1.0 : 0.0;
    } else if (u_filter == 2) {
        // A footprint of up to 4 x 4 bilinear samples along the screen-space
        // derivatives; taps count only when opaque and of the base's mask.
        ivec2 b = ivec2(floor(t));
        uint w0 = texel(b);
        if (w0 == 0u) discard;
        mask = word_mask(w0);
        float lx = length(ddx), ly = length(ddy);
        if (lx > 8.0) ddx *= 8.0 / lx;
        if (ly > 8.0) ddy *= 8.0 / ly;
        int nx = int(clamp(ceil(length(ddx)), 1.0, 4.0));
        int ny = int(clamp(ceil(length(ddy)), 1.0, 4.0));
        bool no_window = (v_tw & 0x3FF) == 0;
        vec3 sum = vec3(0.0);
        float total = 0.0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                vec2 pos = t + ddx * ((float(i) + 0.5) / float(nx) - 0.5) +
                           ddy * ((float(j) + 0.5) / float(ny) - 0.5) - 0.5;
                ivec2 c0 = ivec2(floor(pos));
                vec2 f = pos - vec2(c0);
                for (int q = 0; q < 4; ++q) {
                    ivec2 c = c0 + ivec2(q & 1, q >> 1);
                    if (no_window) c = clamp_limits(c);
                    uint w = texel(c);
                    if (w == 0u || word_mask(w) != mask) continue;
                    float k = ((q & 1) != 0 ? f.x : 1.0 - f.x) * ((q >> 1) != 0 ? f.y : 1.0 - f.y);
                    sum += word_rgb(w) * k;
                    total += k;
                }
            }
        rgb = total > 0.00001 ? sum / total : word_rgb(w0);
    } else {
        uint w0 = texel(row ? ivec2(uv) : ivec2(floor(uv)));
        if (w0 == 0u) discard;
        rgb = word_rgb(w0);
        mask = word_mask(w0);
    }
    bool set = mask >= 0.5;
    if (u_semipass == 1 && set) discard;
    if (u_semipass == 2 && !set) discard;
    if (v_raw == 0) {
        // Channel x colour / 128, truncated as the console does, so a vertex
        // colour of 128 leaves a texel unchanged.
        // The console modulates by the colour's top five bits.
        vec3 m = floor(round(v_col.rgb * 255.0) / 8.0) * 8.0;
        if (row && v_row_cl.x >= 0.0)
            m = clamp(trunc(v_row_cl + v_row_dc * f), 0.0, 31.0) * 8.0;
        if (u_filter == 0)
            rgb = min(floor(round(rgb * (255.0 / 8.0)) * m / 128.0), vec3(31.0)) * (8.0 / 255.0);
        else
            rgb = min(rgb * m / 128.0, vec3(248.0 / 255.0));
    }
    float factor = 0.0;
    if (u_semimode == 4 && v_semi != 0 && set) {
        factor = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) rgb *= 0.5;
        else if (v_semi == 4) rgb *= 0.25;
    }
    frag = vec4(rgb, (set || u_maskset != 0) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

// Maps the whole 1024 x 512 VRAM onto the target, whatever its scale: at u_shift 0, x 0 becomes -1
// and x 1024 becomes 1. As y is not flipped, gl_FragCoord.y counts VRAM rows upward from row 0,
// times the target's scale, and the fragment programs rely on this when they turn it into a texel
// address.
const char* const kGlBlitVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The same mapping for a target that may be wider than VRAM. With u_xhalf 512 and u_xoff 0 it
// equals kGlBlitVs; with 640 and 128, x 0..1024 lands on -0.8..0.8 and leaves a margin on both
// sides. u_xhalf must be set before drawing, since it divides. There is no stretch_x here, so
// copies land unstretched, unlike primitives placed by vram_position.
const char* const kGlBlitHiVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel follows from the target pixel alone, and the quad only decides which pixels are
// written. With u_src_div 4, target pixels 8..11 all read source column 2 plus u_src_off.x; an
// unset 0 counts as 1. The result must lie inside u_src, because texelFetch does not clamp.
// u_stp_pass 1 keeps texels with the mask bit clear, 2 those with it set, and other values both.
// The test reads the source's bit, before u_maskset forces it on in the output.
const char* const kGlBlitFs = R"(#version 330 core
out vec4 frag;
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy)) / max(u_src_div, 1) + u_src_off;
    vec4 t = texelFetch(u_src, p, 0);
    bool set = t.a >= 0.5;
    if (u_stp_pass == 1 && set) discard;
    if (u_stp_pass == 2 && !set) discard;
    frag = vec4(t.rgb, (set || u_maskset != 0) ? 1.0 : 0.0);
}
)";

const char* const kGlPackFs = R"(#version 330 core
out uint frag;
uniform sampler2D u_hr;
uniform int u_scale;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);
    uvec3 b = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    frag = b.r | (b.g << 5u) | (b.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// Lets through only the pixels whose mask bit is set. A discarded fragment leaves the stencil
// untouched as well, so a draw with stencil writes on marks the masked pixels. The colour output
// is a plain 0, so a caller that wants to keep the picture has to turn colour writes off. u_off is
// subtracted, where kGlBlitFs adds its offset: target column 100 with u_off.x 60 reads source
// column 40.
const char* const kGlStencilFs = R"(#version 330 core
out vec4 frag;
uniform sampler2D u_src;
uniform ivec2 u_off;
void main() {
    vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0);
    if (t.a < 0.5) discard;
    frag = vec4(0.0);
}
)";
