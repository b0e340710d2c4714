// A backend that records each call as text, selected through the OpenGL
// seam, for tests that check what the GPU asks the renderer to do.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fakes/gpu_neighbours_fake.h"
#include "runtime/gpu/gpu_backend.h"

// Calls are kept in the order they were made. The list is inline, so the files of a test program
// that include this header share one list. The UseRecordingBackend constructor empties it.
inline std::vector<std::string> g_rec;

namespace rec {
// Joins the arguments with commas and no spaces: fmt("semi", {1, 2}) gives "semi(1,2)", and an
// empty list gives "init()". Values print in decimal, so a colour of 0x7FFF appears as 32767.
inline std::string fmt(const char* name, std::initializer_list<long> args) {
    std::string s = name;
    s += "(";
    bool first = true;
    for (long a : args) {
        s += first ? "" : ",";
        s += std::to_string(a);
        first = false;
    }
    return s + ")";
}
inline void add(const char* name, std::initializer_list<long> args) {
    g_rec.push_back(fmt(name, args));
}
// The value vram_read returns for any coordinates. vram_write does not change it, so a read does
// not give back what was written.
inline uint16_t s_vram_value;
inline void init(uint16_t*) { add("init", {}); }
// Echoes the request without recording or storing it, so scale() still answers 1 afterwards.
// set_filter and filter work the same way, with 0 as the fixed answer.
inline int set_scale(int s) { return s; }
inline int scale() { return 1; }
inline int set_filter(int f) { return f; }
inline int filter() { return 0; }
inline void semi(int e, int m) { add("semi", {e, m}); }
inline void mask(int s, int c) { add("mask", {s, c}); }
inline int window(uint32_t v) {
    // The cast is required: braces reject a narrowing conversion, and uint32_t to long narrows
    // where long has 32 bits. There a value with the top bit set prints as negative.
    add("window", {long(v)});
    return 0;
}
inline void modulate(int r, int g, int b, int raw) { add("modulate", {r, g, b, raw}); }
inline int fill(int x, int y, int w, int h, uint16_t c) {
    add("fill", {x, y, w, h, c});
    return 0;
}
inline int copy(int a, int b, int c, int d, int w, int h) {
    add("copy", {a, b, c, d, w, h});
    return 0;
}
inline int flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    add("flat_tri", {x0, y0, x1, y1, x2, y2, c});
    return 0;
}
inline int gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                       uint16_t c2) {
    add("gouraud_tri", {x0, y0, c0, x1, y1, c1, x2, y2, c2});
    return 0;
}
inline int tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                   int u2, int v2, int cx, int cy, int tp) {
    add("tex_tri", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp});
    return 0;
}
inline int shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                          int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx,
                          int cy, int tp, int raw) {
    // The 32-bit colours need the same explicit cast as in window. The 16-bit colours of the other
    // calls always fit in a long.
    add("shaded_tex_tri", {x0, y0, u0, v0, long(c0), x1, y1, u1, v1, long(c1), x2, y2, u2, v2,
                           long(c2), cx, cy, tp, raw});
    return 0;
}
inline int flat_rect(int x, int y, int w, int h, uint16_t c) {
    add("flat_rect", {x, y, w, h, c});
    return 0;
}
inline int tex_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int tp) {
    add("tex_rect", {x, y, w, h, u, v, cx, cy, tp});
    return 0;
}
inline int tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx,
                           int cy, int tp) {
    add("tex_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, tp});
    return 0;
}
inline int line(int x0, int y0, int x1, int y1, uint16_t c) {
    add("line", {x0, y0, x1, y1, c});
    return 0;
}
inline int shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    add("shaded_line", {x0, y0, c0, x1, y1, c1});
    return 0;
}
// Fills both display entries of the table. It leaves the output buffer untouched and records
// nothing.
inline int display(uint32_t*, int, int, int, int, int) { return 0; }
inline void vram_write(int, int, uint16_t) {}
inline uint16_t vram_read(int, int) { return s_vram_value; }
// Records the rectangle only; the pixel data is never read.
inline void transfer_in(int x, int y, int w, int h, const uint16_t*) {
    add("transfer_in", {x, y, w, h});
}
inline void transfer_out(int, int, int, int, uint16_t*) {}
// The answer upload_refused gives after recording its rectangle. A test sets it after creating
// UseRecordingBackend, whose constructor puts it back to 0.
inline int s_upload_refused;
inline int upload_refused(int x, int y, int w, int h) {
    add("upload_refused", {x, y, w, h});
    return s_upload_refused;
}
inline void area(int l, int t, int r, int b) { add("area", {l, t, r, b}); }
// Writes nothing through the four pointers, so the caller's variables keep what they held.
inline int get_area(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
inline void offset(int x, int y) { add("offset", {x, y}); }
inline int perspective_count;
// Stores each float in thousandths, cut toward zero, to keep the text integral: 0.5 becomes 500
// and 0.0004 becomes 0. A call with e equal to 0 leaves no record.
inline void perspective(int e, float a, float b, float c) {
    if (e) add("perspective", {long(a * 1000), long(b * 1000), long(c * 1000)});
}
}  // namespace rec

// Designated initialisers must stay in the order in which RendererBackend declares its members.
// The nullptr entries are operations this backend does not provide.
inline const RendererBackend kRecordingBackend = {
    .name = "recording",
    .init = rec::init,
    .set_scale = rec::set_scale,
    .scale = rec::scale,
    .set_texture_filter = rec::set_filter,
    .texture_filter = rec::filter,
    .set_semi_transparency = rec::semi,
    .set_mask_bits = rec::mask,
    .set_texture_window = rec::window,
    .set_color_modulation = rec::modulate,
    .set_precise_triangle = nullptr,
    .set_perspective_triangle = rec::perspective,
    .fill_rect = rec::fill,
    .copy_rect = rec::copy,
    .draw_flat_triangle = rec::flat_tri,
    .draw_gouraud_triangle = rec::gouraud_tri,
    .draw_textured_triangle = rec::tex_tri,
    .draw_shaded_textured_triangle = rec::shaded_tex_tri,
    .draw_flat_rect = rec::flat_rect,
    .draw_textured_rect = rec::tex_rect,
    .draw_textured_rect_scaled = rec::tex_rect_scaled,
    .draw_line = rec::line,
    .draw_shaded_line = rec::shaded_line,
    .render_display = rec::display,
    .render_display_hires = rec::display,
    .vram_write = rec::vram_write,
    .vram_read = rec::vram_read,
    .vram_transfer_in = rec::transfer_in,
    .vram_transfer_out = rec::transfer_out,
    .set_draw_area = rec::area,
    .get_draw_area = rec::get_area,
    .set_draw_offset = rec::offset,
    .wide_configure = nullptr,
    .wide_set_view = nullptr,
    .wide_set_target = nullptr,
    .wide_disable_target = nullptr,
    .wide_clear = nullptr,
    .wide_clear_margins = nullptr,
    .render_wide_display = nullptr,
    .wide_dump_full = nullptr,
    .vram_upload_refused = rec::upload_refused,
};

// Selects the recording backend for the lifetime of the object.
struct UseRecordingBackend {
    UseRecordingBackend() {
        // The table is put in place before the switch, so that it is there when backend 1 is
        // selected. Clearing comes last, so calls made on the table during the switch do not show
        // up in a test's list.
        g_gpu_fake_gl = &kRecordingBackend;
        gr_set_backend(1);
        g_rec.clear();
        rec::s_upload_refused = 0;
    }
    // Goes back to no table and backend 0 rather than to the previous state, so these objects must
    // not be nested. The recorded calls stay readable until the next object is constructed.
    ~UseRecordingBackend() {
        g_gpu_fake_gl = nullptr;
        gr_set_backend(0);
    }
};

// Recorded calls whose text starts with the prefix.
inline std::vector<std::string> rec_calls(const std::string& prefix) {
    std::vector<std::string> out;
    // The prefix must match from the first character, so "line" does not find "shaded_line(...)".
    // "tex_rect" also finds "tex_rect_scaled(...)"; include the parenthesis, as in "tex_rect(", to
    // get one call only. An empty prefix returns the whole list.
    for (const auto& s : g_rec)
        if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
}
