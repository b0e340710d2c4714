// GP0 lines (0x40-0x47, 0x50-0x57) and rectangles (0x60-0x7F).
#include <algorithm>
#include <cstdlib>

#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"

namespace bx_gpu {

namespace {

// Turns one collected GP0 line or rectangle packet into backend draw calls. The entry point at the
// end picks a path by opcode; both paths decode vertices, let the widescreen hooks move or narrow
// the shape while widescreen is engaged, and only then add the drawing offset. The result is
// tested against the drawing area, with the exceptions noted in the rectangle path, and handed to
// the gr_ functions. Drawing state comes from g_gpu.draw and the squash ratio from g_gpu_ws. Blend
// state has to be set before the draw call that uses it.
void line(Gp0Command cmd) {
    const uint32_t op = cmd.opcode();
    const uint32_t* b = cmd.words;
    const bool shaded = op & 0x10, engaged = ws_engaged();
    int32_t xs[2], ys[2];
    decode_vertex(engaged, b[1], &xs[0], &ys[0]);
    // A shaded packet carries the second colour in b[2], which pushes its second vertex to b[3].
    decode_vertex(engaged, shaded ? b[3] : b[2], &xs[1], &ys[1]);
    // Measured before any shift or offset: a horizontal span of 1023 passes, while 1024 drops the
    // whole line.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    if (engaged) ws_nw_hud_shift_vertices(xs, 2);
    const int32_t x0 = xs[0] + g_gpu.draw.draw_offset_x, x1 = xs[1] + g_gpu.draw.draw_offset_x;
    const int32_t y0 = ys[0] + g_gpu.draw.draw_offset_y, y1 = ys[1] + g_gpu.draw.draw_offset_y;
    int32_t left, right;
    x_bounds(engaged, &left, &right);
    // Only the bounding box is tested, so a diagonal that passes a corner of the area without
    // touching it still reaches the backend.
    if (std::max(x0, x1) < left || std::min(x0, x1) > right ||
        std::max(y0, y1) < int32_t(g_gpu.draw.draw_area_top) ||
        std::min(y0, y1) > int32_t(g_gpu.draw.draw_area_bottom))
        return;
    gr_set_semi_transparency(int((b[0] >> 25) & 1), int(g_gpu.draw.semi_transparency));
    if (shaded) {
        gr_draw_shaded_line(x0, y0, colour15(b[0]), x1, y1, colour15(b[2]));
    } else {
        gr_draw_line(x0, y0, x1, y1, colour15(b[0]));
    }
}

// 1 when the rectangle lies wholly outside the drawing area; an empty one
// counts as outside.
bool out_rect(bool engaged, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (engaged) return g_gpu_ws_hooks.draw_area_out_rect(x, y, w, h) != 0;
    if (w <= 0 || h <= 0) return true;
    // The last covered column is x + w - 1: x = 10 with w = 8 covers 10 to 17, so it is out on the
    // left only once the area starts at 18 or later.
    return x + w - 1 < int32_t(g_gpu.draw.draw_area_left) ||
           x > int32_t(g_gpu.draw.draw_area_right) ||
           y + h - 1 < int32_t(g_gpu.draw.draw_area_top) ||
           y > int32_t(g_gpu.draw.draw_area_bottom);
}

bool native_43() { return g_gpu_ws_hooks.gpu_ws_present_native_43() != 0; }
bool squeezing() { return g_gpu_ws.ws_xnum != g_gpu_ws.ws_xden && !native_43(); }

// Width of a textured rectangle of any size after the squash of 2D elements;
// x may move. Equal to w when nothing squashes it.
int32_t squash_any_size(int32_t* x, int32_t y, int32_t w, int32_t h) {
    // Returning early on zero width matters because the minimum of 1 below would make an empty
    // rectangle visible.
    if (g_gpu_ws.ws_xnum == g_gpu_ws.ws_xden || (g_gpu_ws.ws_mode != 0 && native_43()) || w == 0)
        return w;
    // Half the denominator is added to round to nearest: at a ratio of 3/4, w = 10 gives (2 + 30)
    // / 4 = 8. The floor of 1 keeps thin elements from vanishing.
    const int32_t squeezed =
        std::max<int32_t>(1, (g_gpu_ws.ws_xden / 2 + w * g_gpu_ws.ws_xnum) / g_gpu_ws.ws_xden);
    int32_t a, delta;
    if (g_gpu_ws_hooks.ws_tagged_anchor(&a)) {
        *x = a + squeeze(*x - a);
        return squeezed;
    }
    if (!g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&delta) &&
        !g_gpu_ws_hooks.psx_ws_prim_is_tagged()) {
        // The hook works on copies, so when it declines, x is still unmoved for the anchoring
        // below.
        int32_t tx = *x, tw = w;
        if (g_gpu_ws_hooks.ws_auto_ui_transform_rect(&tx, y, &tw, h)) {
            *x = tx;
            return tw;
        }
    }
    if (!g_gpu_ws.ws_hud_sprt) return w;
    a = 0;
    uint32_t origin;
    if (ws_local_viewport_layout(&origin, nullptr, nullptr, nullptr)) a = int32_t(origin);
    // t is six times the rectangle's centre relative to the viewport origin, which lets the thirds
    // of the display be compared without fractions. The left third anchors at the origin, the
    // middle at half the width, the right at the full width. With d = 320 and a = 0, x = 150 and w
    // = 20 give t = 960, between 640 and 1280, so the anchor is 160.
    const int32_t d = int32_t(g_gpu_ws_hooks.ws_disp_w()), t = 6 * *x + 3 * w - 6 * a;
    if (t >= 2 * d) a += d / 2;
    if (t > 4 * d) a += d / 2;
    *x = a + squeeze(*x - a);
    return squeezed;
}

void draw_textured(int32_t x, int32_t y, int32_t w, int32_t W, int32_t h, uint32_t uv,
                   int texpage) {
    const int u = int(uv & 0xFF), v = int((uv >> 8) & 0xFF);
    const int clut_x = int(((uv >> 16) & 0x3F) << 4), clut_y = int((uv >> 22) & 0x1FF);
    // The source span stays w texels while the target is W pixels wide, so a squashed rectangle
    // still shows its whole texture.
    if (W != w) {
        gr_draw_textured_rect_scaled(x, y, W, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
    } else {
        gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    }
}

bool textured_visible(bool engaged, int32_t x, int32_t y, int32_t W, int32_t h) {
    if (W <= 0 || h == 0) return false;
    int32_t left, right;
    x_bounds(engaged, &left, &right);
    if (left >= x + W || right < x) return false;
    return !(int32_t(g_gpu.draw.draw_area_top) >= y + h ||
             int32_t(g_gpu.draw.draw_area_bottom) < y);
}

// A 16x16 sprite of the background host area: drawn where it lies, mirrored
// on request, and from a mod texture bank only by the OpenGL renderer.
void host_area_sprite(Gp0Command cmd, uint32_t record, int32_t x, int32_t y, int texpage) {
    const uint32_t w0 = cmd[0], uv = cmd[2];
    const uint32_t flags = psx_read_word(record + 28);
    const uint32_t sprite_marker = kHostArenaMarker + 1;
    const uint32_t bank = psx_read_word(record + 16) >> 16;
    // The top bit is masked off because it is the mirror request, tested separately below.
    const bool with_bank = (flags & 0x7FFFFFFFu) == sprite_marker && bank != 0;
    // If the bank can't be selected the sprite is dropped rather than drawn with texels from VRAM.
    if (with_bank &&
        (gr_backend() != 1 || !g_gpu_service_hooks.gl_renderer_select_texture_bank_live_clut(bank)))
        return;
    setup_textured_draw(w0, (w0 >> 25) & 1, (w0 >> 24) & 1);
    const int u = int(uv & 0xFF), v = int((uv >> 8) & 0xFF);
    const int clut_x = int(((uv >> 16) & 0x3F) << 4), clut_y = int((uv >> 22) & 0x1FF);
    // Mirroring walks the source backwards to an exclusive end: u = 32 reads texels 47 down to 32.
    if (flags & 0x80000000u) {
        gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y,
                                     texpage);
    } else {
        gr_draw_textured_rect(x, y, 16, 16, u, v, clut_x, clut_y, texpage);
    }
    // Without this, later textured draws would keep sampling the mod bank.
    if (with_bank) g_gpu_service_hooks.gl_renderer_select_texture_bank(0);
}

// A rectangle tagged as revealing the side columns clears them on the rows
// it covers before it is drawn.
void reveal_clear(Gp0Command cmd, int32_t y, int32_t h) {
    if (!(g_gpu_ws.ws_mode == 2 && !native_43()) || h == 0 || cmd.source == kNoSource) return;
    const uint32_t phys = cmd.source & 0x1FFFFFFFu;
    if ((phys & 3) || phys >= g_psx_ram_size) return;
    if (!packet_tagged(g_gpu_ws_tags.ws_reveal_clear_tags, cmd.count)) return;
    uint32_t target = 0;
    bool found = g_gpu_ws_hooks.ws_local_viewport_draw_target(&target);
    // The fallbacks run only when no local viewport is configured; the last one accepts the
    // drawing area's left edge if it matches a known framebuffer base.
    if (!found && !g_gpu_ws.ws_local_viewport_cfg) {
        found = ws_display_viewport_draw_target(&target);
        for (uint32_t i = 0; !found && i < ws_fb_n && i < 4; i++)
            if (ws_fb_base[i] == g_gpu.draw.draw_area_left) {
                target = g_gpu.draw.draw_area_left;
                found = true;
            }
    }
    if (!found) return;
    const int32_t first = std::max(y, int32_t(g_gpu.draw.draw_area_top));
    // The area's bottom row is inclusive, hence the + 1. With y = -5, h = 20 and top 0, rows 0 to
    // 14 are cleared.
    const int32_t end = std::min(y + h, int32_t(g_gpu.draw.draw_area_bottom) + 1);
    if (end > first) gr_wide_clear_margins(int(target), first, end - first, 0, 3);
}

// Keeps two widths: w is the texture span, W the width on screen. They differ only when a hook
// squashes a textured rectangle; flat ones change both together.
void rect(Gp0Command cmd) {
    const uint32_t op = cmd.opcode();
    const uint32_t* b = cmd.words;
    const bool textured = op & 4, engaged = ws_engaged();
    const uint32_t size_kind = (op >> 3) & 3;  // 0 any size, 1 1x1, 2 8x8, 3 16x16
    int32_t x, y;
    decode_vertex(engaged, b[1], &x, &y);
    const uint16_t colour = colour15(b[0]);
    const int semi = int((b[0] >> 25) & 1);
    int32_t w, h;
    if (size_kind == 0) {
        const uint32_t s = b[textured ? 3 : 2];
        // Textured sizes wrap while flat ones clamp: a width field of 0x400 becomes 0 here but
        // 1023 in the other branch.
        if (textured) {
            w = int32_t(s & 0x3FF);
            h = int32_t((s >> 16) & 0x1FF);
        } else {
            w = (s & 0xFC00) ? 1023 : int32_t(s & 0x3FF);
            h = int32_t(s >> 16);
            if (h > 511) h = 511;
        }
    } else {
        w = h = size_kind == 1 ? 1 : size_kind == 2 ? 8 : 16;
    }
    // W: the drawn width after the widescreen composition.
    int32_t W = w, delta;
    uint32_t host_record = 0;
    if (engaged) {
        // The low two opcode bits are the blend and raw-texture flags, so 0x64 to 0x67 share a
        // case.
        switch (op & 0x7C) {
            case 0x60:
                g_gpu_ws_hooks.ws_expand_fullscreen_rect(&x, y, &w, h);
                if (squeezing() && w > 0 && !g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&delta) &&
                    !g_gpu_ws_hooks.psx_ws_prim_is_tagged())
                    g_gpu_ws_hooks.ws_auto_ui_transform_rect(&x, y, &w, h);
                W = w;
                break;
            case 0x64:
                W = squash_any_size(&x, y, w, h);
                break;
            case 0x68:
            case 0x6C:
                g_gpu_ws_hooks.ws_sprt_fixed_transform(&x, y, 1);
                break;
            case 0x70: {
                const int32_t t = g_gpu_ws_hooks.ws_sprt_fixed_transform(&x, y, 8);
                // An answer of 0 means the hook set no width, so the native one stands.
                W = t == 0 ? 8 : t;
                break;
            }
            case 0x74:
            case 0x78:
                if (squeezing()) {
                    const int32_t t = g_gpu_ws_hooks.ws_sprt_fixed_transform(&x, y, w);
                    W = t == 0 ? w : t;
                }
                break;
            case 0x7C:
                host_record = ws_bg2d_host_packet();
                if (!host_record) {
                    const int32_t t = g_gpu_ws_hooks.ws_sprt_fixed_transform(&x, y, 16);
                    W = t == 0 ? 16 : t;
                }
                break;
        }
        if ((op & 0x7C) == 0x78 || (op & 0x7C) == 0x74 || (op & 0x7C) == 0x7C)
            if (W != w && W < 1) return;  // squashed to nothing
        // This must precede the drawing offset, since the hook is given packet coordinates.
        // Host-area sprites skip it and stay where they lie.
        if (!host_record) x += g_gpu_ws_hooks.ws_nw_hud_shift(x, w);
    }
    x += g_gpu.draw.draw_offset_x;
    y += g_gpu.draw.draw_offset_y;

    if (!textured) {
        // The flat 16x16 sprite goes to the backend unchecked; so does the
        // textured 1x1 below.
        if (size_kind == 1) {
            int32_t left, right;
            x_bounds(engaged, &left, &right);
            if (x < left || x > right || y < int32_t(g_gpu.draw.draw_area_top) ||
                y > int32_t(g_gpu.draw.draw_area_bottom))
                return;
        } else if (size_kind != 3 && out_rect(engaged, x, y, W, h)) {
            return;
        }
        gr_set_semi_transparency(semi, int(g_gpu.draw.semi_transparency));
        gr_draw_flat_rect(x, y, W, h, colour);
        return;
    }

    // Packs the page fields into one word: x = 5, y = 1, blend 2 and colours 1 give 5 + 16 + 64 +
    // 128 = 0xD5.
    const int texpage = int(g_gpu.draw.texpage_x | g_gpu.draw.texpage_y << 4 |
                            g_gpu.draw.semi_transparency << 5 | g_gpu.draw.texpage_colors << 7);
    // Tested before the reveal clear, so a rectangle that isn't drawn never wipes the side
    // columns.
    if (size_kind != 1 && !textured_visible(engaged, x, y, W, h)) return;
    if (host_record) {
        host_area_sprite(cmd, host_record, x, y, texpage);
        return;
    }
    if (engaged && size_kind == 0) reveal_clear(cmd, y, h);
    setup_textured_draw(b[0], (b[0] >> 25) & 1, (b[0] >> 24) & 1);
    draw_textured(x, y, w, W, h, b[2], texpage);
    if (engaged && size_kind == 0) {
        const uint32_t uv = b[2];
        // Runs after the draw and receives the unsquashed w, with x and y already offset.
        g_gpu_ws_hooks.ws_repeat_textured_rect_reveal(
            x, y, w, h, int32_t(uv & 0xFF), int32_t((uv >> 8) & 0xFF),
            int32_t(((uv >> 16) & 0x3F) << 4), int32_t((uv >> 22) & 0x1FF));
    }
}

}  // namespace

// Opcodes aren't validated here; the caller must pass only line and rectangle packets.
void gp0_rect_or_line(Gp0Command cmd) {
    if (cmd.opcode() < 0x60) {
        line(cmd);
    } else {
        rect(cmd);
    }
}

}  // namespace bx_gpu
