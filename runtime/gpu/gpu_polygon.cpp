// GP0 polygons: triangles, and quads split into two triangles or recognised
// as rectangles.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"

namespace bx_gpu {

namespace {

// Turns a GP0 polygon command into a Poly and draws it through the gr_ calls. gp0_polygon decodes
// the corners, tests each triangle's size, lets compose move the x coordinates while the
// widescreen layer is engaged, adds the drawing offset, tests the draw area and then picks a route
// by the textured, shaded and quad bits. The size test and compose therefore see coordinates
// without the offset, while the routes after them see coordinates with it. Quads become one
// rectangle where the corners allow it, otherwise draw_quad splits them along corners 1 and 2. The
// gr_ blending and modulation settings are shared state, so a route sets them before it draws.
struct Poly {
    int32_t x[4], y[4];
    int32_t u[4], v[4];
    uint32_t c[4];  // 24-bit colours
    int idx[4];     // vertex word index in the command
    int n;
    // All three stay 0 without a texture; clut_x is a multiple of 16, and texpage holds nine raw
    // bits of the page half-word.
    int clut_x, clut_y, texpage;
    bool drop_a, drop_b;  // a quad's triangles A and B failed the size limit
};

// A triangle fails at a width of 1024 or a height of 512: x from -512 to 511 spans 1023 and
// passes, x from -512 to 512 fails. The hook needs no b, since both of a quad's triangles have
// corner 1 in the middle.
bool triangle_too_large(bool engaged, const Poly& p, int a, int b, int c) {
    if (engaged) {
        // The widescreen layer takes the triangle as (i, 1, j).
        return g_gpu_ws_hooks.gpu_triangle_rejected(p.x, p.y, a, c) != 0;
    }
    const int32_t xmin = std::min({p.x[a], p.x[b], p.x[c]});
    const int32_t xmax = std::max({p.x[a], p.x[b], p.x[c]});
    const int32_t ymin = std::min({p.y[a], p.y[b], p.y[c]});
    const int32_t ymax = std::max({p.y[a], p.y[b], p.y[c]});
    return xmax - xmin >= 1024 || ymax - ymin >= 512;
}

// The corner numbers index p, so one Poly serves both halves of a quad. Blending, and modulation
// for a flat textured triangle, must already be set by the caller.
void draw_triangle(Gp0Command cmd, const Poly& p, int a, int b, int c) {
    const uint32_t op = cmd.opcode();
    const bool textured = op & 4, shaded = op & 0x10;
    const int32_t xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
    g_gpu_ws_hooks.prepare_precise_triangle(p.idx[a], p.idx[b], p.idx[c], xs, ys);
    // Done per triangle because the two halves of a quad use different corners, and because the
    // call first clears the weights the previous triangle left.
    if (textured) prepare_texture_triangle(cmd, p.idx[a], p.idx[b], p.idx[c]);
    if (textured && shaded) {
        // This call takes the 24-bit corner colours and the raw bit itself; the flat textured call
        // below has neither and relies on setup_textured_draw.
        gr_draw_shaded_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.c[a], p.x[b], p.y[b],
                                         p.u[b], p.v[b], p.c[b], p.x[c], p.y[c], p.u[c], p.v[c],
                                         p.c[c], p.clut_x, p.clut_y, p.texpage, (cmd[0] >> 24) & 1);
    } else if (textured) {
        gr_draw_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.x[b], p.y[b], p.u[b], p.v[b],
                                  p.x[c], p.y[c], p.u[c], p.v[c], p.clut_x, p.clut_y, p.texpage);
    } else if (shaded) {
        gr_draw_gouraud_triangle(p.x[a], p.y[a], colour15(p.c[a]), p.x[b], p.y[b], colour15(p.c[b]),
                                 p.x[c], p.y[c], colour15(p.c[c]));
    } else {
        // Corner 0's colour serves triangle B too, as an unshaded polygon has the command's colour
        // in each corner.
        gr_draw_flat_triangle(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c], colour15(p.c[0]));
    }
}

// Compares bounding boxes only, so a polygon that misses the area while its box touches it still
// goes on to be drawn. The edges are inclusive: a box that ends exactly on draw_area_top is kept.
bool outside_draw_area(bool engaged, const Poly& p) {
    if (engaged && p.n == 3) return g_gpu_ws_hooks.draw_area_out_bbox(p.x, p.y) != 0;
    int32_t xmin = p.x[0], xmax = p.x[0], ymin = p.y[0], ymax = p.y[0];
    for (int k = 1; k < p.n; k++) {
        xmin = std::min(xmin, p.x[k]);
        xmax = std::max(xmax, p.x[k]);
        ymin = std::min(ymin, p.y[k]);
        ymax = std::max(ymax, p.y[k]);
    }
    int32_t left, right;
    x_bounds(engaged, &left, &right);
    // The casts keep the comparison signed, so a y of -5 counts as above the area and not as a
    // huge unsigned number.
    return xmax < left || xmin > right || ymax < int32_t(g_gpu.draw.draw_area_top) ||
           ymin > int32_t(g_gpu.draw.draw_area_bottom);
}

// A textured quad whose corners and texture coordinates line up is one
// rectangle, drawn without the seam two triangles would leave.
bool textured_quad_as_rect(Gp0Command cmd, const Poly& p) {
    // Corners 0 and 1 must share a row and 0 and 2 a column. Mirrored quads pass, but a rectangle
    // whose corners run down the columns first is left to the triangles.
    if (!(p.y[0] == p.y[1] && p.y[2] == p.y[3] && p.x[0] == p.x[2] && p.x[1] == p.x[3]))
        return false;
    // u may change only along x and v only along y, so a texture turned by 90 degrees is refused.
    if (!(p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3]))
        return false;
    // With precise vertices for every corner the quad keeps its sub-pixel
    // shape as two triangles.
    if ((gte_geometry_correction_enabled() || g_gpu.correction.s_texture_correction_enabled) &&
        cmd.source != kNoSource) {
        // The command's words lie one after another from cmd.source, so a corner's address is the
        // source plus four bytes per word index. All four corners must probe as 2 for the quad to
        // stay triangles.
        int precise = 0;
        for (int k = 0; k < 4; k++) {
            const uint32_t word = cmd[uint32_t(p.idx[k])];
            precise += pgxp_probe_precise_vertex(cmd.source + 4u * uint32_t(p.idx[k]), word,
                                                 vertex_x(word), vertex_y(word)) == 2;
        }
        if (precise == 4) {
            pgxp_note_rect_bypass(1);
            return false;
        }
        // With one to three precise corners the bypass is only noted as not taken, and the quad
        // still becomes a rectangle.
        if (precise > 0) pgxp_note_rect_bypass(0);
    }
    const int32_t w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
    if (w == 0 || h == 0) return false;
    // The smaller coordinate becomes the origin and takes its texture coordinate along. With x 100
    // and 60 and u 0 and 40, left is 60, u_left 40 and u_right 0: a mirrored texture shows as a
    // falling range.
    const bool left0 = p.x[0] < p.x[1], top0 = p.y[0] < p.y[2];
    const int32_t left = left0 ? p.x[0] : p.x[1], top = top0 ? p.y[0] : p.y[2];
    const int32_t u_left = left0 ? p.u[0] : p.u[1], u_right = left0 ? p.u[1] : p.u[0];
    const int32_t v_top = top0 ? p.v[0] : p.v[2], v_bottom = top0 ? p.v[2] : p.v[0];
    // The plain call needs one texel per pixel and no mirroring. The mirrored case has u_right -
    // u_left = -40 against w = 40, so it takes the scaled call.
    if (u_right - u_left == w && v_bottom - v_top == h) {
        gr_draw_textured_rect(left, top, w, h, u_left, v_top, p.clut_x, p.clut_y, p.texpage);
    } else {
        gr_draw_textured_rect_scaled(left, top, w, h, u_left, v_top, u_right, v_bottom, p.clut_x,
                                     p.clut_y, p.texpage);
    }
    return true;
}

}  // namespace

void prepare_texture_triangle(Gp0Command cmd, int i0, int i1, int i2) {
    // Perspective goes off first, so that each early return below leaves the triangle with plain
    // mapping and not with the last triangle's weights.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    // Entry 0 counts the calls, and each call also adds to exactly one of entries 1 to 4: done,
    // switched off, no source address, or no depth for a corner.
    g_gpu.correction.s_texcorr[0]++;
    if (!g_gpu.correction.s_texture_correction_enabled) {
        g_gpu.correction.s_texcorr[2]++;
        return;
    }
    if (cmd.source == kNoSource) {
        g_gpu.correction.s_texcorr[3]++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float w[3];
    for (int k = 0; k < 3; k++) {
        // The masks turn a segment address into a word-aligned RAM offset: corner word 3 of a
        // packet at 0x80012344 is 0x80012350, which 0x7FFFFC cuts to 0x12350.
        const uint32_t address = (cmd.source + 4u * uint32_t(idx[k])) & g_psx_ram_mask & 0x7FFFFCu;
        uint16_t z = 0;
        // One corner without a depth leaves the whole triangle uncorrected, as weights for only
        // some corners would bend the texture. A zero depth would also divide by zero.
        if (!gte_precision_load_word(address, cmd[uint32_t(idx[k])], nullptr, nullptr, &z) ||
            z == 0) {
            g_gpu.correction.s_texcorr[4]++;
            return;
        }
        w[k] = 1.0f / float(z);
    }
    // Scaled so that the nearest corner weighs 1: depths 100, 200 and 400 give weights 1, 0.5 and
    // 0.25.
    const float m = std::max({w[0], w[1], w[2]});
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
    g_gpu.correction.s_texcorr[1]++;
}

namespace {

int32_t display_height_or_240() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // The display info reports height 0 when the vertical range lies wholly outside the visible
    // lines; the callers need a real height to compare with.
    return info.height ? int32_t(info.height) : 240;
}

// A flat quad the widescreen taggers marked as a screen mask: its bars are
// carried on over the native-wide columns. True when the tag matched.
bool screen_mask_bars(Gp0Command cmd, const Poly& p) {
    if (!(g_gpu_ws.ws_mode == 2 && g_gpu_ws_hooks.gpu_ws_present_native_43() == 0)) return false;
    if (!packet_tagged(g_gpu_ws_tags.ws_screen_mask_tags, 5)) return false;
    const int32_t H = display_height_or_240(), D = int32_t(g_gpu_ws_hooks.ws_disp_w());
    const int32_t O = shown_frame_buffer_offset();
    // The result says the tag matched, not that something was drawn. With no side columns to fill
    // it must still be true, so that compose leaves the mask's x coordinates alone.
    if (D <= 0 || O <= 0) return true;
    const int32_t* x = p.x;
    const int32_t* y = p.y;
    struct Piece {
        int32_t x0, x1, y0, y1;
    } pieces[2];
    // Two entries are enough: a band adds at most one piece per side, and a full-height bar adds
    // at most one in all.
    int n = 0;
    const bool rows_level = y[0] == y[1] && y[2] == y[3] && y[0] < y[2];
    const bool spans = x[0] == x[2] && x[0] <= 0 && x[1] == x[3] && x[1] >= D;
    if (rows_level && spans &&
        ((y[0] <= 0 && y[2] < H) || (y[0] > 0 && y[2] >= H))) {  // top or bottom band
        // With D 320, O 53 and H 240, a band over x 0 to 320 and y 0 to 24 gets the pieces -53 to
        // 0 and 320 to 373. The band itself is drawn later by the normal path.
        if (x[0] > -O) pieces[n++] = {-O, x[0], y[0], y[2]};
        if (x[1] < D + O) pieces[n++] = {x[1], D + O, y[0], y[2]};
    } else if (y[0] == 0 && y[1] == 0 && y[2] == H && y[3] == H) {  // full-height bar
        // With the same numbers a bar over x 0 to 40 is carried on from -53 to 0, and one over 280
        // to 320 from 320 to 373.
        if (x[0] == x[2] && x[0] <= 0) {
            if (x[0] > -O)
                pieces[n++] = {-O, x[0], 0, H};
            else if (x[1] == x[3] && x[1] >= D && x[1] < D + O)
                pieces[n++] = {x[1], D + O, 0, H};
        } else if (x[1] == x[3] && x[1] >= D && x[1] > x[0] && x[1] > x[2] && x[1] < D + O) {
            pieces[n++] = {x[1], D + O, 0, H};
        }
    }
    const uint16_t colour = colour15(p.c[0]);
    for (int i = 0; i < n; i++) {
        gr_set_semi_transparency(int((cmd[0] >> 25) & 1), int(g_gpu.draw.semi_transparency));
        // The drawing offset is added here because compose runs before gp0_polygon adds it to the
        // corners.
        gr_draw_flat_rect(pieces[i].x0 + g_gpu.draw.draw_offset_x,
                          pieces[i].y0 + g_gpu.draw.draw_offset_y, pieces[i].x1 - pieces[i].x0,
                          pieces[i].y1 - pieces[i].y0, colour);
    }
    return true;
}

// A flat quad covering the whole display is one rectangle, widened over
// the native-wide columns.
bool full_screen_rect(Gp0Command cmd, const Poly& p) {
    const int32_t H = display_height_or_240();
    // Each edge must reach the display's edge or pass it; a quad one pixel short on a side stays
    // an ordinary polygon.
    if (!(p.x[0] == p.x[2] && p.x[0] <= 0 && p.x[1] == p.x[3] &&
          p.x[1] >= int32_t(g_gpu_ws_hooks.ws_disp_w()) && p.y[0] == p.y[1] && p.y[0] <= 0 &&
          p.y[2] == p.y[3] && p.y[2] >= H && p.x[0] < p.x[1] && p.y[0] < p.y[2]))
        return false;
    int32_t x = p.x[0], w = p.x[1] - p.x[0];
    const int32_t h = p.y[2] - p.y[0];
    // x and w go by pointer for the hook to widen; y and the height go by value and stay as they
    // are.
    g_gpu_ws_hooks.ws_expand_fullscreen_rect(&x, p.y[0], &w, h);
    gr_set_semi_transparency(int((cmd[0] >> 25) & 1), int(g_gpu.draw.semi_transparency));
    gr_draw_flat_rect(x + g_gpu.draw.draw_offset_x, p.y[0] + g_gpu.draw.draw_offset_y, w, h,
                      colour15(p.c[0]));
    return true;
}

// Widescreen composition of a polygon's x coordinates (never y); true when
// the polygon has been drawn whole here.
bool compose(Gp0Command cmd, Poly& p) {
    const uint32_t op = cmd.opcode();
    const bool textured = op & 4, quad = op & 8, shaded = op & 0x10;
    if (!quad) {
        // Triangles are only moved, never drawn here, so the caller always carries on with them.
        g_gpu_ws_hooks.ws_auto_ui_transform_part(p.x);
        ws_nw_hud_shift_vertices(p.x, 3);
        return false;
    }
    // Only filled in by the hook and not read: what counts below is whether an explicit shift
    // exists, since such a quad must not be stretched as a backdrop.
    int32_t delta;
    const bool backdrop = g_gpu_ws.ws_nw_backdrop && g_gpu_ws.ws_mode == 2 &&
                          g_gpu_ws_hooks.gpu_ws_present_native_43() == 0;
    if (textured && shaded) {
        g_gpu_ws_hooks.ws_auto_ui_transform_quad(p.x, p.y);
    } else if (textured) {
        int32_t a;
        // Squeezing the distance from the anchor scales the quad about that point instead of about
        // x 0.
        if (g_gpu_ws_hooks.ws_tagged_anchor(&a))
            for (int k = 0; k < 4; k++) p.x[k] = a + squeeze(p.x[k] - a);
        g_gpu_ws_hooks.ws_auto_ui_transform_quad(p.x, p.y);
        if (backdrop && !g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&delta))
            g_gpu_ws_hooks.ws_nw_backdrop_stretch_quad(p.x, p.y);
    } else {
        const bool radial = g_gpu_ws_hooks.ws_nw_radial_mask_transform(p.x, p.y) != 0;
        // Called even after a radial match, because it also draws the side pieces. Either match
        // skips the UI transform, the backdrop stretch and the HUD shift, but the full-screen test
        // is still made.
        const bool masked = !shaded && screen_mask_bars(cmd, p);
        if (!radial && !masked) g_gpu_ws_hooks.ws_auto_ui_transform_quad(p.x, p.y);
        if (!shaded && full_screen_rect(cmd, p)) return true;
        if (radial || masked) return false;
        if (backdrop && !g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&delta))
            g_gpu_ws_hooks.ws_nw_backdrop_stretch_quad(p.x, p.y);
    }
    ws_nw_hud_shift_vertices(p.x, 4);
    return false;
}

// Triangles A and B of a quad, less those that failed the size limit.
void draw_quad(Gp0Command cmd, const Poly& p) {
    // The corner orders must match those given to triangle_too_large in gp0_polygon, or a flag
    // would drop the wrong half.
    if (!p.drop_a) draw_triangle(cmd, p, 0, 1, 2);
    if (!p.drop_b) draw_triangle(cmd, p, 2, 1, 3);
}

// 0x28-0x2B after the common steps: a semi-transparent quad lined up with
// the axes is one rectangle, so no pixel on the shared edge blends twice.
void gp0_exec_mono_quad(Gp0Command cmd, const Poly& p) {
    const uint32_t semi = (cmd[0] >> 25) & 1;
    gr_set_semi_transparency(int(semi), int(g_gpu.draw.semi_transparency));
    // An opaque quad can stay two triangles, since painting a shared pixel twice in one colour
    // changes nothing.
    if (semi && ws_axis_aligned_quad(p.x, p.y)) {
        const int32_t xmin = std::min({p.x[0], p.x[1], p.x[2], p.x[3]});
        const int32_t xmax = std::max({p.x[0], p.x[1], p.x[2], p.x[3]});
        const int32_t ymin = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
        const int32_t ymax = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
        // The corners already include the drawing offset here, unlike in full_screen_rect.
        gr_draw_flat_rect(xmin, ymin, xmax - xmin, ymax - ymin, colour15(p.c[0]));
        return;
    }
    draw_quad(cmd, p);
}

// 0x2C-0x2F after the common steps: drawn as a rectangle when it is one.
void gp0_exec_textured_quad(Gp0Command cmd, const Poly& p) {
    // Must come before the rectangle attempt, which draws at once with the modulation and blending
    // set here.
    setup_textured_draw(cmd[0], (cmd[0] >> 25) & 1, (cmd[0] >> 24) & 1);
    if (textured_quad_as_rect(cmd, p)) return;
    draw_quad(cmd, p);
}

// 0x34-0x37 after the common steps: a packet of a mod texture bank is drawn
// from the bank, and only by the OpenGL renderer.
void gp0_exec_shaded_textured_tri(Gp0Command cmd, const Poly& p) {
    const uint32_t semi = (cmd[0] >> 25) & 1;
    // 9 is the packet's length: three corners of colour, vertex and texture word.
    const uint32_t bank = g_gpu_service_hooks.mod_texture_packet_bank(cmd.source, cmd.words, 9);
    // A bank that cannot be selected means the triangle is not drawn at all, rather than drawn
    // with the texture in VRAM.
    if (bank && (gr_backend() != 1 || !g_gpu_service_hooks.gl_renderer_select_texture_bank(bank)))
        return;
    gr_set_semi_transparency(int(semi), int(g_gpu.draw.semi_transparency));
    draw_triangle(cmd, p, 0, 1, 2);
    // Bank 0 is selected again so that the next draws do not take their texture from this bank.
    if (bank) g_gpu_service_hooks.gl_renderer_select_texture_bank(0);
}

}  // namespace

void setup_textured_draw(uint32_t colour, uint32_t semi, uint32_t raw) {
    // Callers pass the whole command word; the masks drop the opcode byte above the three colour
    // bytes.
    gr_set_color_modulation(int(colour & 0xFF), int((colour >> 8) & 0xFF),
                            int((colour >> 16) & 0xFF), int(raw));
    gr_set_semi_transparency(int(semi), int(g_gpu.draw.semi_transparency));
}

void gp0_polygon(Gp0Command cmd) {
    const uint32_t op = cmd.opcode();
    const uint32_t* b = cmd.words;
    const bool textured = op & 4, quad = op & 8, shaded = op & 0x10;
    const bool engaged = ws_engaged();
    // A true result means the hook has dealt with the polygon, so nothing is decoded and the
    // texture page is not set from it.
    if (textured && engaged && g_gpu_ws_hooks.native_wide_projective_draw(op)) return;
    // Words per corner. A shaded textured quad has stride 3: colours in words 0, 3, 6 and 9,
    // vertices in 1, 4, 7 and 10, texture words in 2, 5, 8 and 11.
    const int stride = 1 + int(textured) + int(shaded);
    Poly p;
    p.n = quad ? 4 : 3;
    for (int k = 0; k < p.n; k++) {
        const int vi = 1 + k * stride;
        p.idx[k] = vi;
        decode_vertex(engaged, b[vi], &p.x[k], &p.y[k]);
        // The first colour shares its word with the opcode, which the mask removes.
        p.c[k] = (shaded ? b[k * stride] : b[0]) & 0xFFFFFF;
        p.u[k] = textured ? int32_t(b[vi + 1] & 0xFF) : 0;
        p.v[k] = textured ? int32_t((b[vi + 1] >> 8) & 0xFF) : 0;
    }
    p.clut_x = p.clut_y = p.texpage = 0;
    if (textured) {
        // The palette position sits above corner 0's texture coordinates and the page above corner
        // 1's. A palette value of 0x4005 gives x 5 * 16 = 80 and y 256.
        const uint32_t clut = b[2] >> 16, page = (b[2 + stride] >> 16) & 0x1FF;
        p.clut_x = int((clut & 0x3F) << 4);
        p.clut_y = int((clut >> 6) & 0x1FF);
        p.texpage = int(page);
        // Set before the size test, so a polygon that is then dropped still changes the page for
        // later commands.
        gpu_set_texpage(page);
    }

    // Judged on the corners as sent; compose may move them afterwards without changing the
    // verdict. A quad goes on while at least one half passes.
    p.drop_a = triangle_too_large(engaged, p, 0, 1, 2);
    p.drop_b = quad && triangle_too_large(engaged, p, 2, 1, 3);
    if (p.drop_a && (!quad || p.drop_b)) return;
    if (engaged && compose(cmd, p)) return;

    for (int k = 0; k < p.n; k++) {
        p.x[k] += g_gpu.draw.draw_offset_x;
        p.y[k] += g_gpu.draw.draw_offset_y;
    }
    if (outside_draw_area(engaged, p)) return;

    const uint32_t semi = (b[0] >> 25) & 1, raw = (b[0] >> 24) & 1;
    if (!quad) {
        if (textured && shaded) return gp0_exec_shaded_textured_tri(cmd, p);
        if (textured)
            setup_textured_draw(b[0], semi, raw);
        else
            gr_set_semi_transparency(int(semi), int(g_gpu.draw.semi_transparency));
        draw_triangle(cmd, p, 0, 1, 2);
        return;
    }
    if (!textured && !shaded) return gp0_exec_mono_quad(cmd, p);
    if (!shaded) return gp0_exec_textured_quad(cmd, p);
    // Only shaded quads, textured or not, get this far.
    gr_set_semi_transparency(int(semi), int(g_gpu.draw.semi_transparency));
    // Keeps up to 32 untextured shaded quads while armed, with the offset already added; a count
    // of 31 still fills the last entry.
    if (!textured && g_gpu.history.sq_cap_armed && g_gpu.history.sq_cap_count <= 31) {
        GpuShadedQuadRecord& r = g_gpu.history.sq_cap_buf[g_gpu.history.sq_cap_count++];
        for (int k = 0; k < 4; k++) {
            r.x[k] = p.x[k];
            r.y[k] = p.y[k];
            r.colour[k] = p.c[k];
        }
    }
    draw_quad(cmd, p);
}

}  // namespace bx_gpu
