// Compiling and linking the renderer's eight programs and finding their
// uniforms; every program is built once, when the context is made.
#include <cstdio>

#include "render/gl/gl_internal.h"

// Turns pairs of shader sources into linked programs, with 0 for failure at each level: a stage
// that fails to compile makes its program 0, and a program of 0 makes the build call that wanted
// it return 0. The build calls leave the program names in gls, where gl_lookup_uniforms picks them
// up, so the lookup has to follow both of them. Locations belong to one linked program, so
// building a program again means looking its uniforms up again.
GLuint compile_shader(GLenum type, const char* source) {
    const GLuint shader = gl.p_glCreateShader(type);
    if (!shader) return 0;
    gl.p_glShaderSource(shader, 1, &source, nullptr);
    gl.p_glCompileShader(shader);
    GLint ok = 0;
    gl.p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {0};
    gl.p_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("brantovex: GL shader compile failed: %s\n", log);
    gl.p_glDeleteShader(shader);
    return 0;
}

// Returns the linked program, or 0 with the reason printed. A vertex shader that did compile is
// deleted when its fragment partner fails.
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source) {
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex);
    if (!vs) return 0;
    const GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        gl.p_glDeleteShader(vs);
        return 0;
    }
    const GLuint program = gl.p_glCreateProgram();
    gl.p_glAttachShader(program, vs);
    gl.p_glAttachShader(program, fs);
    // Both outputs share colour number 0: index 0 is the colour, index 1 a second value that
    // blending can use as a factor. Such bindings take effect at the next link, so they must come
    // before glLinkProgram.
    if (dual_source) {
        gl.p_glBindFragDataLocationIndexed(program, 0, 0, "frag");
        gl.p_glBindFragDataLocationIndexed(program, 0, 1, "blend_factor");
    }
    gl.p_glLinkProgram(program);
    // A shader still attached is merely marked for deletion and lives on until the program lets go
    // of it, so this is right whether or not the link succeeded.
    gl.p_glDeleteShader(vs);
    gl.p_glDeleteShader(fs);
    GLint ok = 0;
    gl.p_glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char log[1024] = {0};
    gl.p_glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::printf("brantovex: GL program link failed: %s\n", log);
    return 0;
}

// Both builds run even if the first fails, so one start prints the errors of both.
int gl_build_present_programs(void) {
    gls.s_present_prog = build_program_ex(kGlFullscreenVs, kGlPresentFs, 0);
    gls.s_interp_prog = build_program_ex(kGlFullscreenVs, kGlInterpFs, 0);
    return gls.s_present_prog && gls.s_interp_prog;
}

int gl_build_drawing_programs(void) {
    gls.s_geo_prog = build_program_ex(kGlGeoVs, kGlGeoFs, 0);
    gls.s_geo_row_prog = build_program_ex(kGlGeoVs, kGlGeoRowFs, 0);
    gls.s_tex_prog = build_program_ex(kGlTexVs, kGlTexFs, 1);
    gls.s_blit_prog = build_program_ex(kGlBlitVs, kGlBlitFs, 0);
    gls.s_blit_hi_prog = build_program_ex(kGlBlitHiVs, kGlBlitFs, 0);
    gls.s_pack_prog = build_program_ex(kGlFullscreenVs, kGlPackFs, 0);
    gls.s_stencil_prog = build_program_ex(kGlFullscreenVs, kGlStencilFs, 0);
    return gls.s_geo_prog && gls.s_geo_row_prog && gls.s_tex_prog && gls.s_blit_prog &&
           gls.s_blit_hi_prog && gls.s_pack_prog && gls.s_stencil_prog;
}

// The field name is also the uniform name: GL_FIND(p, pu, u_tex) stores the location of "u_tex" in
// pu.u_tex. Renaming one side alone gives location -1, which glUniform calls ignore without an
// error.
#define GL_FIND(program, record, name) (record).name = gl.p_glGetUniformLocation(program, #name)

namespace {

// The present and interpolation programs share these uniforms, but the locations may differ, so
// each record holds its own set.
void find_finish(GLuint p, GlFinishUniforms& f) {
    GL_FIND(p, f, u_uv_rect);
    GL_FIND(p, f, u_gamma);
    GL_FIND(p, f, u_scanline);
    GL_FIND(p, f, u_scanline_strength);
    GL_FIND(p, f, u_scanline_lines);
    GL_FIND(p, f, u_scanline_scale);
}

}  // namespace

void gl_lookup_uniforms(void) {
    GLuint p = gls.s_present_prog;
    GlPresentUniforms& pu = gls.present_u;
    GL_FIND(p, pu, u_tex);
    GL_FIND(p, pu, u_tex_size);
    GL_FIND(p, pu, u_sharp_scale);
    GL_FIND(p, pu, u_sharp);
    find_finish(p, pu.finish);

    p = gls.s_interp_prog;
    GlInterpUniforms& iu = gls.interp_u;
    GL_FIND(p, iu, u_prev);
    GL_FIND(p, iu, u_curr);
    GL_FIND(p, iu, u_alpha);
    GL_FIND(p, iu, u_blend_mode);
    find_finish(p, iu.finish);

    // Index i pairs a program with its record, so the two arrays must keep the same order.
    const GLuint geos[2] = {gls.s_geo_prog, gls.s_geo_row_prog};
    GlGeoUniforms* geo_records[2] = {&gls.geo_u, &gls.geo_row_u};
    for (int i = 0; i < 2; ++i) {
        GlGeoUniforms& gu = *geo_records[i];
        GL_FIND(geos[i], gu, u_shift);
        GL_FIND(geos[i], gu, u_xoff);
        GL_FIND(geos[i], gu, u_xhalf);
        GL_FIND(geos[i], gu, u_xscale);
        GL_FIND(geos[i], gu, u_xcenter);
    }

    p = gls.s_tex_prog;
    GlTexUniforms& tu = gls.tex_u;
    GL_FIND(p, tu, u_vram);
    GL_FIND(p, tu, u_palette);
    GL_FIND(p, tu, u_semipass);
    GL_FIND(p, tu, u_semimode);
    GL_FIND(p, tu, u_maskset);
    GL_FIND(p, tu, u_filter);
    GL_FIND(p, tu, u_shift);
    GL_FIND(p, tu, u_xoff);
    GL_FIND(p, tu, u_xhalf);
    GL_FIND(p, tu, u_xscale);
    GL_FIND(p, tu, u_xcenter);

    // Paired by index in the same way; both programs are linked with kGlBlitFs.
    const GLuint blits[2] = {gls.s_blit_prog, gls.s_blit_hi_prog};
    GlBlitUniforms* records[2] = {&gls.blit_u, &gls.blit_hi_u};
    for (int i = 0; i < 2; ++i) {
        GlBlitUniforms& bu = *records[i];
        GL_FIND(blits[i], bu, u_src);
        GL_FIND(blits[i], bu, u_stp_pass);
        GL_FIND(blits[i], bu, u_maskset);
        GL_FIND(blits[i], bu, u_src_div);
        GL_FIND(blits[i], bu, u_src_off);
        GL_FIND(blits[i], bu, u_shift);
        GL_FIND(blits[i], bu, u_xoff);
        GL_FIND(blits[i], bu, u_xhalf);
    }

    GL_FIND(gls.s_pack_prog, gls.pack_u, u_hr);
    GL_FIND(gls.s_pack_prog, gls.pack_u, u_scale);
    GL_FIND(gls.s_stencil_prog, gls.stencil_u, u_src);
    GL_FIND(gls.s_stencil_prog, gls.stencil_u, u_off);
}

#undef GL_FIND
