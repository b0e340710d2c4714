// The high-resolution window's replay queue: batches drawn at 1x into the
// colour target are kept with the drawing area and mask state of their time
// and drawn again at the internal scale into every tile they reach, once per
// flush point.
#include <cstdlib>
#include <cstring>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_wide.h"

namespace {

// Two growing arrays hold the queue: commands with their saved state, and a pool of vertex floats
// they index by offset. The enqueue functions filter a batch and append it; a flush walks the
// whole list once for each tile, then once for the wide surfaces, restores the 1x placement and
// only then empties the list. Commands keep their enqueue order within a target, which blending
// and the mask check depend on. When memory runs out, the batches already held are flushed or
// dropped and the new one is not queued.
enum { kTexWords = sizeof(GlTexVertex) / sizeof(float), kGeoWords = 6 };

// Both drawing programs' placement: shift, column offset, half width.
void place_programs(float shift, float xoff, float xhalf) {
    const GLuint progs[2] = {gls.s_geo_prog, gls.s_tex_prog};
    const GLint shifts[2] = {gls.geo_u.u_shift, gls.tex_u.u_shift};
    const GLint xoffs[2] = {gls.geo_u.u_xoff, gls.tex_u.u_xoff};
    const GLint xhalves[2] = {gls.geo_u.u_xhalf, gls.tex_u.u_xhalf};
    // A location of -1 skips the u_vram call in the loop; the untextured program gets none.
    const GLint vrams[2] = {-1, gls.tex_u.u_vram};
    for (int i = 0; i < 2; ++i) {
        // Uniforms go to the program in use, so each is made current in turn. The textured one is
        // left current, whatever is drawn next.
        gl.p_glUseProgram(progs[i]);
        gl.p_glUniform1f(shifts[i], shift);
        gl.p_glUniform1f(xoffs[i], xoff);
        gl.p_glUniform1f(xhalves[i], xhalf);
        if (vrams[i] >= 0) gl.p_glUniform1i(vrams[i], 0);
    }
}

// One command into the bound target, its program switched only when the
// kind differs from the previous command's.
void draw_command(const GlHiresCommand& c, int* prev_kind) {
    // The offset counts floats, not vertices, and becomes a pointer only now because a later
    // enqueue may have moved the pool.
    const float* v = hiws.s_hq_v + c.first;
    if (c.kind == 2) {
        if (*prev_kind != 2) {
            gl.p_glUseProgram(gls.s_geo_prog);
            gl.p_glBindVertexArray(gls.s_geo_vao);
            gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_geo_vbo);
        }
        if (c.semi < 0)
            gl.p_glDisable(GL_BLEND);
        else
            apply_psx_blend(c.semi);
        apply_mask_stencil(c.mask_set, c.mask_check);
        gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float)) * kGeoWords * c.count, v,
                          GL_STREAM_DRAW);
        gl.p_glDrawArrays(GL_TRIANGLES, 0, c.count);
    } else {
        if (*prev_kind != 1) {
            gl.p_glUseProgram(gls.s_tex_prog);
            gl.p_glBindVertexArray(gls.s_tex_vao);
            gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_tex_vbo);
            gl.p_glActiveTexture(GL_TEXTURE1);
            gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_raw_tex);
            gl.p_glUniform1i(gls.tex_u.u_palette, 1);
        }
        // Bound for every command, since two textured batches in a row may use different textures.
        // Blend and mask state are not set here but passed on to tex_draw_passes_ex.
        gl.p_glActiveTexture(GL_TEXTURE0);
        gl.p_glBindTexture(GL_TEXTURE_2D, c.texture);
        gl.p_glUniform1i(gls.tex_u.u_maskset, c.mask_set);
        gl.p_glUniform1i(gls.tex_u.u_filter, c.filter);
        gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(float)) * kTexWords * c.count, v,
                          GL_STREAM_DRAW);
        tex_draw_passes_ex(c.count, c.semi, c.mask_set, c.mask_check, 0);
    }
    *prev_kind = c.kind;
}

void replay_into_tile(const GlHiresTile& t) {
    const int s = gls.s_out_scale;
    bool bound = false;
    // Matches neither kind, so the first command drawn binds its program, vertex array and buffer.
    int prev_kind = 0;
    for (int i = 0; i < hiws.s_hq_n; ++i) {
        const GlHiresCommand& c = hiws.s_hq[i];
        // The area's last column is inclusive and the tile's is exclusive, hence the + 1. For tile
        // [320, 640) and area 300 to 400, a is 320 and b is 401; at scale 4 the scissor starts at
        // 0 and is 324 wide.
        const int a = c.x1 > t.x0 ? c.x1 : t.x0;
        const int b = c.x2 + 1 < t.x1 ? c.x2 + 1 : t.x1;
        const int r0 = c.y1 > 0 ? c.y1 : 0, r1 = c.y2 < GL_VRAM_H - 1 ? c.y2 : GL_VRAM_H - 1;
        if (a >= b || r0 > r1) continue;
        // Binding waits for the first command that reaches the tile, so a tile no command touches
        // costs no GL calls.
        if (!bound) {
            gl.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            gl.p_glViewport(0, 0, (t.x1 - t.x0) * s, GL_VRAM_H * s);
            gl.p_glEnable(GL_SCISSOR_TEST);
            // Shifts VRAM column x0 to the tile's column 0. A tile 320 columns wide has a half
            // width of 160, as the full 1,024 columns have 512.
            place_programs(gls.s_shift_hi, float(-t.x0), float(t.x1 - t.x0) * 0.5f);
            bound = true;
        }
        gl.p_glScissor((a - t.x0) * s, r0 * s, (b - a) * s, (r1 - r0 + 1) * s);
        draw_command(c, &prev_kind);
    }
}

// The stretch uniforms of both programs.
void stretch_programs(float stretch, float centre) {
    const GLuint progs[2] = {gls.s_geo_prog, gls.s_tex_prog};
    const GLint scales[2] = {gls.geo_u.u_xscale, gls.tex_u.u_xscale};
    const GLint centres[2] = {gls.geo_u.u_xcenter, gls.tex_u.u_xcenter};
    for (int i = 0; i < 2; ++i) {
        gl.p_glUseProgram(progs[i]);
        gl.p_glUniform1f(scales[i], stretch);
        gl.p_glUniform1f(centres[i], centre);
    }
}

// The commands that name a native-wide surface, drawn into it with their
// column offset and stretch over the surface's full width.
void replay_into_wide_surfaces(void) {
    const int s = gls.s_out_scale, w = gls.g_wide_w;
    GLuint bound = 0;
    bool any = false;
    for (int i = 0; i < hiws.s_hq_n; ++i) {
        const GlHiresCommand& c = hiws.s_hq[i];
        if (!c.wide_fbo) continue;
        if (c.wide_fbo != bound) {
            gl.p_glBindFramebuffer(GL_FRAMEBUFFER, c.wide_fbo);
            gl.p_glViewport(0, 0, w * s, GL_VRAM_H * s);
            gl.p_glEnable(GL_SCISSOR_TEST);
            place_programs(gls.s_shift_hi, 0.0f, float(w) * 0.5f);
            bound = c.wide_fbo;
        }
        const int r0 = c.y1 > 0 ? c.y1 : 0, r1 = c.y2 < GL_VRAM_H - 1 ? c.y2 : GL_VRAM_H - 1;
        // An area with no rows gives a scissor of height 0, which draws nothing; a negative height
        // would be a GL error and leave the previous scissor in force.
        gl.p_glScissor(0, r0 * s, w * s, r1 >= r0 ? (r1 - r0 + 1) * s : 0);
        const bool tex = c.kind == 1;
        gl.p_glUseProgram(tex ? gls.s_tex_prog : gls.s_geo_prog);
        gl.p_glUniform1f(tex ? gls.tex_u.u_xoff : gls.geo_u.u_xoff, float(c.wide_xoff));
        gl.p_glUniform1f(tex ? gls.tex_u.u_xscale : gls.geo_u.u_xscale, c.stretch);
        gl.p_glUniform1f(tex ? gls.tex_u.u_xcenter : gls.geo_u.u_xcenter, c.stretch_centre);
        // The program was switched above: draw_command binds the rest anew.
        int prev_kind = 0;
        draw_command(c, &prev_kind);
        any = true;
    }
    // The 1x drawing shares these programs and place_programs leaves the stretch alone, so it is
    // put back to none here.
    if (any) stretch_programs(1.0f, 0.0f);
}

// Resets the counts only; the memory is kept for the next batches.
void drop_queue(void) {
    hiws.s_hq_n = 0;
    hiws.s_hq_vn = 0;
}

bool area_reaches_a_tile(void) {
    if (gls.s_area_y2 < gls.s_area_y1) return false;
    // For tile [320, 640), an area ending at column 320 reaches it and one starting at 640 does
    // not.
    for (int i = 0; i < hiws.s_hiw_n; ++i)
        if (hiws.s_hiw_t[i].x0 <= gls.s_area_x2 && gls.s_area_x1 < hiws.s_hiw_t[i].x1) return true;
    return false;
}

}  // namespace

void hiw_free_queue(void) {
    std::free(hiws.s_hq);
    std::free(hiws.s_hq_v);
    hiws.s_hq = nullptr;
    hiws.s_hq_v = nullptr;
    hiws.s_hq_n = hiws.s_hq_cap = 0;
    hiws.s_hq_vn = hiws.s_hq_vcap = 0;
}

void hiw_empty_queue(void) {
    if (hiws.s_hq_n == 0) return;
    if (gls.s_hiw && hiws.s_hiw_n > 0)
        hiw_flush_queue();
    else
        drop_queue();
}

// Both arrays are grown before any count changes, so a failure leaves the queue as it was. The
// returned pointer holds only until the next enqueue, which may move the array.
GlHiresCommand* hiw_enqueue(int kind, const float* words, int count, int per_vertex) {
    if (count <= 0) return nullptr;
    if (hiws.s_hq_n == hiws.s_hq_cap) {
        const int cap = hiws.s_hq_cap ? hiws.s_hq_cap * 2 : 256;
        void* p = std::realloc(hiws.s_hq, sizeof(GlHiresCommand) * size_t(cap));
        if (!p) return nullptr;
        hiws.s_hq = static_cast<GlHiresCommand*>(p);
        hiws.s_hq_cap = cap;
    }
    const uint64_t need = uint64_t(count) * uint64_t(per_vertex);
    if (hiws.s_hq_vcap - hiws.s_hq_vn < need) {
        uint64_t cap = hiws.s_hq_vcap;
        // A first batch of 4,000 textured vertices needs 84,000 floats and gets 131,072; one
        // needing 200,000 doubles that to 262,144.
        if (cap == 0) cap = need <= 65536 ? 65536 : 131072;
        while (cap - hiws.s_hq_vn < need) cap *= 2;
        void* p = std::realloc(hiws.s_hq_v, sizeof(float) * cap);
        if (!p) return nullptr;
        hiws.s_hq_v = static_cast<float*>(p);
        hiws.s_hq_vcap = cap;
    }
    GlHiresCommand& c = hiws.s_hq[hiws.s_hq_n++];
    // Zeroing leaves wide_fbo at 0, which the wide replay takes as no surface.
    c = GlHiresCommand{};
    c.kind = uint8_t(kind);
    c.first = hiws.s_hq_vn;
    c.count = count;
    std::memcpy(hiws.s_hq_v + hiws.s_hq_vn, words, sizeof(float) * need);
    hiws.s_hq_vn += need;
    c.mask_check = uint8_t(gls.s_mask_check ? 1 : 0);
    c.x1 = gls.s_area_x1;
    c.y1 = gls.s_area_y1;
    c.x2 = gls.s_area_x2;
    c.y2 = gls.s_area_y2;
    return &c;
}

int hiw_enqueue_geo(const float* words, int count, int semi, int mask_set, int wide_allowed,
                    int gate) {
    const bool wide = wide_allowed && gls.g_wide_cur && gls.s_ws_ablate == 0;
    // A wide batch is queued even when the window is off or no tile is reached; any other must
    // reach a tile.
    if (!wide && (!gls.s_hiw || !area_reaches_a_tile())) return 0;
    GlHiresCommand* c = hiw_enqueue(2, words, count, kGeoWords);
    if (!c) {
        // Nothing was added for this batch. Emptying now lets later batches reuse the memory
        // already held, and 0 tells the caller it was not queued for a wide surface.
        hiw_empty_queue();
        return 0;
    }
    c->semi = int8_t(semi);
    c->mask_set = uint8_t(mask_set ? 1 : 0);
    if (!wide) return 0;
    c->wide_fbo = GLuint(gls.g_wide_cur);
    c->wide_xoff = gls.view_shift + gls.g_wide_off - gls.g_wide_cur_base;
    wide_bd_scale(gate, &c->stretch, &c->stretch_centre);
    return 1;
}

void hiw_enqueue_tex(const float* words, int count, int semi, int mask_set, int filter,
                     GLuint texture) {
    if (!gls.s_hiw || !area_reaches_a_tile()) return;
    GlHiresCommand* c = hiw_enqueue(1, words, count, kTexWords);
    if (!c) {
        hiw_empty_queue();
        return;
    }
    c->semi = int8_t(semi);
    c->mask_set = uint8_t(mask_set);
    c->filter = uint8_t(filter);
    c->texture = texture;
}

void hiw_flush_queue(void) {
    if (hiws.s_hq_n == 0) return;
    for (int i = 0; i < hiws.s_hiw_n; ++i) replay_into_tile(hiws.s_hiw_t[i]);
    replay_into_wide_surfaces();
    // Back to the colour target's placement: its own shift, no column offset, and half of 1,024
    // columns.
    place_programs(gls.s_shift_hr, 0.0f, 512.0f);
    gl.p_glActiveTexture(GL_TEXTURE1);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    // Unit 0 comes last so that it stays the active one.
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_draw_state();
    drop_queue();
}
