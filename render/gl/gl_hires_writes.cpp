// Writes that reach the high-resolution window's tiles other than by
// replay: uploads drawn from the 1x upload texture at the internal scale,
// and the stencil rebuilt from the tiles' colour.
#include "render/gl/gl_hires.h"

namespace {

// The tile columns [a, b) of native columns, clipped; false when empty.
bool clip_to_tile(const GlHiresTile& t, int x0, int x1, int* a, int* b) {
    *a = x0 > t.x0 ? x0 : t.x0;
    *b = x1 < t.x1 ? x1 : t.x1;
    return *a < *b;
}

}  // namespace

// Sets up everything but the scissor rectangle, the vertices and u_stp_pass, which the caller must
// supply before drawing. The blit vertex buffer stays bound, so the caller can fill it directly.
void hiw_blit_begin(const GlHiresTile& tile, GLuint src, int div, int offx, int offy, int maskset) {
    const int s = gls.s_out_scale;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
    gl.p_glViewport(0, 0, (tile.x1 - tile.x0) * s, GL_VRAM_H * s);
    gl.p_glEnable(GL_SCISSOR_TEST);
    gl.p_glDisable(GL_BLEND);
    gl.p_glUseProgram(gls.s_blit_hi_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, src);
    const GlBlitUniforms& u = gls.blit_hi_u;
    gl.p_glUniform1i(u.u_src, 0);
    gl.p_glUniform1i(u.u_maskset, maskset);
    gl.p_glUniform1i(u.u_src_div, div);
    gl.p_glUniform2i(u.u_src_off, offx, offy);
    gl.p_glUniform1f(u.u_shift, gls.s_shift_hi);
    // For a tile [320, 640) the two values are -320 and 160.
    gl.p_glUniform1f(u.u_xoff, float(-tile.x0));
    gl.p_glUniform1f(u.u_xhalf, float(tile.x1 - tile.x0) * 0.5f);
    gl.p_glBindVertexArray(gls.s_blit_vao);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_blit_vbo);
}

// Rectangles are inclusive native pixels, hence the + 1 on their far edges. The queue is emptied
// first, so earlier queued work cannot land over the upload.
void hiw_upload_rects(const GlUploadRect* rects, int n) {
    if (!gls.s_hiw || hiws.s_hiw_n == 0 || n <= 0) return;
    hiw_empty_queue();
    const int s = gls.s_out_scale;
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        const GlHiresTile& t = hiws.s_hiw_t[i];
        bool begun = false;
        for (int k = 0; k < n; ++k) {
            const GlUploadRect& r = rects[k];
            int a, b;
            if (!clip_to_tile(t, r.x0, r.x1 + 1, &a, &b)) continue;
            // State is set once per tile, and a tile that no rectangle touches costs no GL calls
            // here.
            if (!begun) {
                // Divisor s and offset x0 tie tile pixels to the 1x texture: at scale 4 in a tile
                // from 320, pixel column 9 belongs to native column 9 / 4 + 320 = 322.
                hiw_blit_begin(t, gls.s_up_tex, s, t.x0, 0, 0);
                gl.p_glEnable(GL_STENCIL_TEST);
                gl.p_glStencilMask(1);
                gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                begun = true;
            }
            // The quad below covers the whole rectangle; the scissor trims it to the tile. Columns
            // 300 to 399 on a tile [320, 640) at scale 4 give x 0, width 320.
            gl.p_glScissor((a - t.x0) * s, r.y0 * s, (b - a) * s, (r.y1 - r.y0 + 1) * s);
            const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1 + 1),
                        y1 = float(r.y1 + 1);
            const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
            gl.p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
            for (int pass = 1; pass <= 2; ++pass) {
                gl.p_glUniform1i(gls.blit_hi_u.u_stp_pass, pass);
                // Pass 1 writes 0 into stencil bit 0 and pass 2 writes 1, so the order decides
                // what remains where both draw.
                gl.p_glStencilFunc(GL_ALWAYS, pass - 1, 0xFF);
                gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
            }
        }
    }
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_draw_state();
}

// A null region rebuilds whole tiles; otherwise the inclusive box is cut to each tile it meets.
// The queue is emptied first because the stencil is derived from the tiles' current colour.
void hiw_rebuild_stencils(const GlVramRegion* region) {
    if (!gls.s_hiw || hiws.s_hiw_n == 0) return;
    hiw_empty_queue();
    const int s = gls.s_out_scale;
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        const GlHiresTile& t = hiws.s_hiw_t[i];
        const int tw = (t.x1 - t.x0) * s, th = GL_VRAM_H * s;
        if (!region) {
            rebuild_target_stencil(t.fbo, tw, th);
            continue;
        }
        int a, b;
        if (!clip_to_tile(t, region->x0, region->x1 + 1, &a, &b)) continue;
        rebuild_target_stencil_tiled(t.fbo, tw, th, (a - t.x0) * s, region->y0 * s, (b - a) * s,
                                     (region->y1 - region->y0 + 1) * s);
    }
}
