// Mask bits on the GPU: every target keeps a pixel's mask bit in its alpha
// and in stencil bit 0. The check is a stencil test, set-mask the stencil
// operation. Where drawing left the stencil out of step with the alpha, it
// is rebuilt from the alpha, lazily, when the check turns on.
#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

// The stencil state that writes bit 0 where the stencil program keeps a
// pixel, colour untouched.
void stencil_write_state(void) {
    gl.p_glDisable(GL_BLEND);
    gl.p_glEnable(GL_STENCIL_TEST);
    gl.p_glStencilMask(1);
    gl.p_glClearStencil(0);
    gl.p_glClear(GL_STENCIL_BUFFER_BIT);
    gl.p_glStencilFunc(GL_ALWAYS, 1, 1);
    gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    gl.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void draw_stencil_program(int off_x, int off_y) {
    gl.p_glUseProgram(gls.s_stencil_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_scratch_tex);
    gl.p_glUniform1i(gls.stencil_u.u_src, 0);
    gl.p_glUniform2i(gls.stencil_u.u_off, off_x, off_y);
    gl.p_glBindVertexArray(gls.s_empty_vao);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The target's colour (x, y, w, h) into the scratch at (0, 0).
void colour_to_scratch(GLuint fbo, int x, int y, int w, int h) {
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gls.s_scratch_fbo);
    gl.p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

void rebuild_stale_stencils(void) {
    const int hs = gls.s_hr_scale;
    if (gls.s_out_scale < 2) {
        rebuild_target_stencil(gls.s_hr_fbo, GL_VRAM_W * hs, GL_VRAM_H * hs);
    } else if (gls.s_stencil_stale.valid) {
        const GlVramRegion r = gls.s_stencil_stale;
        rebuild_target_stencil_tiled(gls.s_hr_fbo, GL_VRAM_W * hs, GL_VRAM_H * hs, hs * r.x0,
                                     hs * r.y0, hs * (r.x1 - r.x0 + 1), hs * (r.y1 - r.y0 + 1));
    }
    hiw_rebuild_stencils(gls.s_stencil_stale.valid ? &gls.s_stencil_stale : nullptr);
    gls.s_stencil_stale.valid = 0;
    gls.s_stencil_valid = 1;
}

}  // namespace

void rebuild_target_stencil(GLuint fbo, int w, int h) {
    if (!stage_tex_grow(gls.s_scratch_tex, &gls.s_scratch_w, &gls.s_scratch_h, w, h,
                        "copy/stencil scratch", &gls.s_scratch_refused_logged))
        return;
    colour_to_scratch(fbo, 0, 0, w, h);
    gl.p_glViewport(0, 0, w, h);
    stencil_write_state();
    draw_stencil_program(0, 0);
    gl_restore_draw_state();
}

void rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h) {
    int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    const int x1 = x + w < tw ? x + w : tw, y1 = y + h < th ? y + h : th;
    if (x1 <= x0 || y1 <= y0) return;
    const int tile_w = x1 - x0 < 2048 ? x1 - x0 : 2048;
    const int tile_h = y1 - y0 < 2048 ? y1 - y0 : 2048;
    if (!stage_tex_grow(gls.s_scratch_tex, &gls.s_scratch_w, &gls.s_scratch_h, tile_w, tile_h,
                        "copy/stencil scratch", &gls.s_scratch_refused_logged))
        return;
    for (int ty = y0; ty < y1; ty += tile_h)
        for (int tx = x0; tx < x1; tx += tile_w) {
            const int cw = x1 - tx < tile_w ? x1 - tx : tile_w;
            const int ch = y1 - ty < tile_h ? y1 - ty : tile_h;
            colour_to_scratch(fbo, tx, ty, cw, ch);
            gl.p_glViewport(0, 0, tw, th);
            gl.p_glEnable(GL_SCISSOR_TEST);
            gl.p_glScissor(tx, ty, cw, ch);
            stencil_write_state();
            draw_stencil_program(tx, ty);
        }
    gl.p_glUseProgram(gls.s_stencil_prog);
    gl.p_glUniform2i(gls.stencil_u.u_off, 0, 0);
    gl_restore_draw_state();
}

extern "C" void glb_set_mask_bits(int set_bit, int check_bit) {
    const int check = check_bit ? 1 : 0;
    if (check != gls.s_mask_check) flush_batches();
    if (check && !gls.s_mask_check && gls.s_raster_ok) {
        if (gls.s_up_nrects > 0) flush_cpu_upload();
        if (gls.s_raster_ok && !gls.s_stencil_valid) rebuild_stale_stencils();
    }
    gls.s_mask_check = check;
    gls.s_mask_set = set_bit ? 1 : 0;
    sw_set_mask_bits(set_bit, check_bit);
}
