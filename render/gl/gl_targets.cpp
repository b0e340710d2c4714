// Framebuffers and textures of the renderer: the shared helpers and the
// full-VRAM target with its retry one scale lower (the scale itself is
// chosen in gl_hires_sizing.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/gl/gl_internal.h"

namespace {

// Also cleans up after an attempt that stopped halfway: names still 0 are skipped, and zeroing
// them all at the end makes a second call harmless.
void delete_hr_targets(void) {
    if (gls.s_hr_fbo) gl.p_glDeleteFramebuffers(1, &gls.s_hr_fbo);
    if (gls.s_scratch_fbo) gl.p_glDeleteFramebuffers(1, &gls.s_scratch_fbo);
    if (gls.s_hr_rb) gl.p_glDeleteRenderbuffers(1, &gls.s_hr_rb);
    if (gls.s_hr_tex) gl.p_glDeleteTextures(1, &gls.s_hr_tex);
    if (gls.s_scratch_tex) gl.p_glDeleteTextures(1, &gls.s_scratch_tex);
    gls.s_hr_fbo = gls.s_scratch_fbo = gls.s_hr_rb = gls.s_hr_tex = gls.s_scratch_tex = 0;
    gls.s_scratch_w = gls.s_scratch_h = 0;
}

// Reserves storage only; the contents are undefined until something is drawn or uploaded. The
// texture stays bound to unit 0.
GLuint rgba8_texture(int w, int h) {
    const GLuint t = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return t;
}

// One attempt at scale h: 1 when every object allocated and both
// framebuffers are complete.
int try_hr_targets(int h) {
    // Drops errors left by earlier calls, so that the checks below see only this attempt's.
    gl_drain_errors();
    const int w = GL_VRAM_W * h, ht = GL_VRAM_H * h;
    gls.s_hr_tex = rgba8_texture(w, ht);
    // From scale 3 on the scratch target is capped at 2048 per side: 1024 x 512 VRAM gives 2048 x
    // 1536 at scale 3.
    gls.s_scratch_w = h <= 2 ? w : 2048;
    gls.s_scratch_h = h <= 2 ? ht : (ht < 2048 ? ht : 2048);
    gls.s_scratch_tex = rgba8_texture(gls.s_scratch_w, gls.s_scratch_h);
    gl.p_glGenRenderbuffers(1, &gls.s_hr_rb);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, gls.s_hr_rb);
    gl.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, ht);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // GL reports a refused allocation only through its error state, so it has to be read before
    // the framebuffers are built.
    if (gl_drain_errors() != GL_NO_ERROR) return 0;
    if (!make_fbo(&gls.s_hr_fbo, gls.s_hr_tex, gls.s_hr_rb)) return 0;
    if (!make_fbo(&gls.s_scratch_fbo, gls.s_scratch_tex, 0)) return 0;
    return gl_drain_errors() == GL_NO_ERROR;
}

}  // namespace

GLenum gl_drain_errors(void) {
    GLenum first = GL_NO_ERROR;
    // The bound keeps a context that reports errors without end from hanging the loop.
    for (int i = 0; i < 64; ++i) {
        const GLenum e = gl.p_glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e;
    }
    return first;
}

GLuint gl_new_texture(void) {
    GLuint t = 0;
    gl.p_glGenTextures(1, &t);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, t);
    // GL's default minifying filter expects mipmaps; without them the texture would be incomplete
    // and unusable for sampling.
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// On failure the framebuffer's name stays in *fbo for the caller to delete. Either way framebuffer
// 0 is bound on return, not the previous one.
int make_fbo(GLuint* fbo, GLuint texture, GLuint depth_stencil_rb) {
    gl.p_glGenFramebuffers(1, fbo);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    gl.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (depth_stencil_rb)
        gl.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       depth_stencil_rb);
    const GLenum status = gl.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::printf("brantovex: GL FBO incomplete (0x%X)\n", unsigned(status));
    return 0;
}

// Grows each axis on its own and never shrinks: 512 x 256 asked for 300 x 400 becomes 512 x 400.
// Growing discards the old contents.
int stage_tex_grow(GLuint texture, int* width, int* height, int need_w, int need_h,
                   const char* what, int* refusal_logged) {
    const int old_w = *width, old_h = *height;
    if (old_w >= need_w && old_h >= need_h) return 1;
    const int w = old_w > need_w ? old_w : need_w;
    const int h = old_h > need_h ? old_h : need_h;
    const int limit = gls.s_gl_max_dim;
    // A limit of 0 or less counts as unknown, and the driver decides.
    if (limit <= 0 || (w <= limit && h <= limit)) {
        gl_drain_errors();
        gl.p_glActiveTexture(GL_TEXTURE0);
        gl.p_glBindTexture(GL_TEXTURE_2D, texture);
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (gl_drain_errors() == GL_NO_ERROR) {
            *width = w;
            *height = h;
            return 1;
        }
        // The failed call may have cost the texture its storage, so the old size is allocated
        // again, without its old pixels.
        if (old_w > 0 && old_h > 0)
            gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, old_w, old_h, 0, GL_RGBA,
                              GL_UNSIGNED_BYTE, nullptr);
        gl_drain_errors();
    }
    // The caller's flag limits the message to one; a null pointer silences it.
    if (refusal_logged && !*refusal_logged) {
        std::printf("brantovex: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", what, need_w,
                    need_h, limit, old_w, old_h);
        *refusal_logged = 1;
    }
    return 0;
}

// Steps down one scale at a time until an attempt succeeds, so callers must read the scale again
// afterwards. A start at 4 that fits only at 2 counts two retries.
int gl_make_hr_targets(void) {
    for (;;) {
        const int h = gls.s_hr_scale;
        if (try_hr_targets(h)) return 1;
        delete_hr_targets();
        gl_drain_errors();
        if (h < 2) return 0;
        std::printf("brantovex: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n",
                    GL_VRAM_W * h, GL_VRAM_H * h, h, h - 1);
        ++gls.s_scale_alloc_retries;
        // Both scales drop together, so output sizing keeps matching the surface.
        gls.s_hr_scale = gls.s_out_scale = h - 1;
    }
}
