// The OpenGL context on the game window: creation in its fixed steps, the
// renderer-wide state, and shutdown. Every failure leaves no context behind,
// so the caller goes on with software presentation.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/gl/gl_gpu_hooks.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_wide.h"
#include "render/gl/gl_present_internal.h"
#include "render/gl/gl_renderer.h"

// Fields not set here start as zero, so there is no context and the pipeline counts as not ready
// until initialisation succeeds. The draw area's far corner is inclusive: 1023, 511 covers 1024 by
// 512 pixels.
GlRendererState gls = [] {
    GlRendererState s{};
    s.s_swap_interval = 1;
    s.s_req_scale = s.s_hr_scale = s.s_out_scale = 1;
    s.s_mod_r = s.s_mod_g = s.s_mod_b = 128;
    s.s_area_x2 = 1023;
    s.s_area_y2 = 511;
    s.s_last_present_path = -1;
    s.s_fb_mode = GL_TRIANGLES;
    s.s_fb_semi = -2;
    s.s_fb_mask = -1;
    s.s_tb_semi = -2;
    s.s_tb_mask = -1;
    return s;
}();

namespace {

constexpr size_t kConvBytes = size_t(GL_VRAM_W) * GL_VRAM_H * 4;

// Shared way out for each step after the context is current. It returns 0 so that a step can
// return its result directly, and it may run before s_conv is allocated, since free accepts null.
int fail_pipeline(void) {
    std::printf("brantovex: GL pipeline init failed — falling back to software renderer\n");
    sdlc_gl_destroy_context(gls.s_ctx);
    gls.s_ctx = nullptr;
    gls.s_raster_ok = 0;
    std::free(gls.s_conv);
    gls.s_conv = nullptr;
    return 0;
}

// Step 6: the upload and raw targets, touched so they are really allocated
// before the first frame.
void make_upload_targets(void) {
    // One black pixel serves both uploads: four bytes for the RGBA texture, the first two for the
    // 16-bit one.
    static const uint8_t zero[4] = {0, 0, 0, 0};
    gls.s_up_tex = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GL_VRAM_W, GL_VRAM_H, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, nullptr);
    gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    // An integer format keeps each 16-bit word exact, where a normalised one would turn it into a
    // fraction; it has to be uploaded as GL_RED_INTEGER.
    gls.s_raw_tex = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, GL_VRAM_W, GL_VRAM_H, 0, GL_RED_INTEGER,
                      GL_UNSIGNED_SHORT, nullptr);
    gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, zero);
    // Blocks until the driver has carried out both uploads, so their cost falls here and not in
    // the first frame.
    gl.p_glFinish();
}

// A negative location means the program lacks that uniform, and it is skipped. Uniforms belong to
// the program in use, hence the glUseProgram first; the program stays bound, and the caller
// unbinds it after the last call.
void set_vram_uniforms(GLuint program, GLint shift, GLint xscale, GLint xcenter, GLint xoff,
                       GLint xhalf) {
    gl.p_glUseProgram(program);
    if (shift >= 0) gl.p_glUniform1f(shift, gls.s_shift_hr);
    if (xscale >= 0) gl.p_glUniform1f(xscale, 1.0f);
    if (xcenter >= 0) gl.p_glUniform1f(xcenter, 0.0f);
    if (xoff >= 0) gl.p_glUniform1f(xoff, 0.0f);
    // Half of the 1024-pixel VRAM width.
    if (xhalf >= 0) gl.p_glUniform1f(xhalf, 512.0f);
}

// One float input of a vertex: shader location, number of floats, and byte offset from the start
// of the vertex.
struct Attribute {
    GLuint location;
    GLint components;
    int offset;
};

// Returns the vertex array and stores the new buffer's name in *vbo. The buffer gets no storage
// here. It must be bound while the pointers are set, because each glVertexAttribPointer call
// records the buffer bound at that moment.
GLuint make_vertex_array(GLuint* vbo, int stride, const Attribute* attrs, int n) {
    GLuint vao = 0;
    gl.p_glGenVertexArrays(1, &vao);
    gl.p_glBindVertexArray(vao);
    gl.p_glGenBuffers(1, vbo);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (int i = 0; i < n; ++i) {
        gl.p_glEnableVertexAttribArray(attrs[i].location);
        gl.p_glVertexAttribPointer(attrs[i].location, attrs[i].components, GL_FLOAT, GL_FALSE,
                                   stride,
                                   reinterpret_cast<const void*>(intptr_t(attrs[i].offset)));
    }
    gl.p_glBindVertexArray(0);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vao;
}

// Step 10: the vertex layouts the drawing programs read.
void make_vertex_arrays(void) {
    // Each entry is location, float count, byte offset. Here two floats fill bytes 0 to 7 and four
    // fill 8 to 23, which gives the stride of 24 passed below.
    static const Attribute geo[] = {{0, 2, 0}, {1, 4, 8}};
    // These offsets must follow the layout of GlTexVertex by hand: the stride comes from sizeof,
    // but a field moved there is not noticed here. The last input starts at 120 and ends at byte
    // 132.
    static const Attribute tex[] = {{0, 2, 0},   {1, 2, 8},    {2, 4, 16},  {3, 2, 32},
                                    {4, 2, 40},  {5, 1, 48},   {6, 1, 52},  {7, 4, 56},
                                    {8, 1, 72},  {9, 1, 76},   {10, 1, 80}, {11, 2, 84},
                                    {12, 4, 92}, {13, 3, 108}, {14, 3, 120}};
    static const Attribute blit[] = {{0, 2, 0}};
    gls.s_geo_vao = make_vertex_array(&gls.s_geo_vbo, 24, geo, 2);
    gls.s_tex_vao = make_vertex_array(&gls.s_tex_vbo, int(sizeof(GlTexVertex)), tex, 15);
    gls.s_blit_vao = make_vertex_array(&gls.s_blit_vbo, 8, blit, 1);
    gl.p_glGenVertexArrays(1, &gls.s_empty_vao);
}

// Step 12: the host VRAM is the newer copy; the first flush uploads it all.
void reset_coherency(void) {
    gl_vram_reset_coherency();
    gls.s_stencil_valid = 1;
    gls.s_last_present_path = -1;
    gls.g_wide_cur = gls.g_wide_off = gls.g_wide_w = 0;
    for (int& base : gls.s_wide_base) base = -1;
    // Set last, because gl_renderer_active reports the renderer as usable from here on.
    gls.s_raster_ok = 1;
}

}  // namespace

extern "C" {

// Returns 1 with the whole pipeline ready, or 0 with no context left. With a context already
// there, it attaches the hooks again and changes nothing else. The steps build on each other:
// entry points before any object, scales before the shifts, textures before the framebuffers that
// hold them.
int gl_renderer_init_context(SDL_Window* window) {
    gl_attach_gpu_hooks();
    if (gls.s_ctx) return 1;
    // Step 1: the context, current, with the swap interval.
    gls.s_present_w = gls.s_present_h = 0;
    gls.s_win = window;
    sdlc_gl_set_attribute(SDL_GL_DOUBLEBUFFER, 1);
    sdlc_gl_set_attribute(SDL_GL_STENCIL_SIZE, 8);
    gls.s_ctx = sdlc_gl_create_context(window);
    if (!gls.s_ctx) {
        std::printf("brantovex: GL context creation failed (%s)\n", sdlc_error());
        return 0;
    }
    if (sdlc_gl_make_current(window, gls.s_ctx) != 0) {
        std::printf("brantovex: MakeCurrent failed (%s)\n", sdlc_error());
        sdlc_gl_destroy_context(gls.s_ctx);
        gls.s_ctx = nullptr;
        return 0;
    }
    // A negative interval asks for adaptive sync; if that is refused, plain sync is set and
    // stored, so the state matches what runs. A refusal of 0 or more is let pass.
    if (sdlc_gl_set_swap_interval(gls.s_swap_interval) != 0 && gls.s_swap_interval < 0) {
        sdlc_gl_set_swap_interval(1);
        gls.s_swap_interval = 1;
    }
    // Step 2 is done here already: the 1.1 calls below come through the
    // same loader.
    const char* missing = gl_load_entry_points();
    // Runs even when some entry point is missing, so the driver's version is printed before the
    // fallback; hence the check of these two pointers.
    if (gl.p_glDisable && gl.p_glGetString) {
        gl.p_glDisable(GL_DEPTH_TEST);
        gl.p_glDisable(GL_CULL_FACE);
        const GLubyte* version = gl.p_glGetString(GL_VERSION);
        std::printf("brantovex: OpenGL context created (%s)\n",
                    version ? reinterpret_cast<const char*>(version) : "?");
    }
    if (missing) return fail_pipeline();

    // Step 3: presentation texture and programs.
    gls.s_present_tex = gl_new_texture();
    if (!gl_build_present_programs()) return fail_pipeline();
    gl.p_glGenVertexArrays(1, &gls.s_present_vao);
    for (GLuint& t : gls.s_interp_tex) t = gl_new_texture();

    gl_choose_scale();                                         // step 4
    if (!gl_build_drawing_programs()) return fail_pipeline();  // step 5

    gls.s_conv = static_cast<uint8_t*>(std::malloc(kConvBytes));  // step 6
    if (!gls.s_conv) return fail_pipeline();
    make_upload_targets();

    if (!gl_make_hr_targets()) return fail_pipeline();                        // step 7
    if (!make_fbo(&gls.s_raw_fbo, gls.s_raw_tex, 0)) return fail_pipeline();  // step 8
    hiw_make_scratch();

    // Step 9: the sub-pixel shift puts GL's pixel centres on the console's
    // integer grid at each scale.
    gl_lookup_uniforms();
    // Half a target pixel in VRAM units, less 1/64: scale 1 gives 0.484375, scale 4 gives
    // 0.109375.
    gls.s_shift_hr = 0.5f / float(gls.s_hr_scale) - 0.015625f;
    gls.s_shift_hi = 0.5f / float(gls.s_out_scale) - 0.015625f;
    const GlGeoUniforms& g = gls.geo_u;
    set_vram_uniforms(gls.s_geo_prog, g.u_shift, g.u_xscale, g.u_xcenter, g.u_xoff, g.u_xhalf);
    // Rows are drawn only at scale 1 outside the wide and window targets,
    // where these stay as set.
    const GlGeoUniforms& gr = gls.geo_row_u;
    set_vram_uniforms(gls.s_geo_row_prog, gr.u_shift, gr.u_xscale, gr.u_xcenter, gr.u_xoff,
                      gr.u_xhalf);
    const GlTexUniforms& t = gls.tex_u;
    set_vram_uniforms(gls.s_tex_prog, t.u_shift, t.u_xscale, t.u_xcenter, t.u_xoff, t.u_xhalf);
    // Only the shift is set for this program; -1 skips the rest.
    set_vram_uniforms(gls.s_blit_prog, gls.blit_u.u_shift, -1, -1, -1, -1);
    gl.p_glUseProgram(0);

    make_vertex_arrays();  // step 10

    // Step 11: a cleared target.
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    // glClear obeys both the scissor box and the stencil write mask, so either could leave part of
    // the target uncleared.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glStencilMask(0xFF);
    gl.p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.p_glClearStencil(0);
    gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    reset_coherency();  // step 12

    if (gls.s_cpu_auth_dual)
        std::printf(
            "brantovex: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x "
            "authority, no FBO readback)\n",
            gls.s_out_scale, gls.s_hiw ? " windowed" : "");
    else
        std::printf(
            "brantovex: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, "
            "texture window, GPU copy/upload)\n",
            gls.s_out_scale, gls.s_hiw ? " windowed" : "");
    return 1;
}

// Whatever needs the context is released while it still exists; the resets after that block run
// either way, so a call without a context, or a second call, is harmless.
void gl_renderer_shutdown(void) {
    if (gls.s_ctx) {
        if (gls.s_bezel_tex) gl.p_glDeleteTextures(1, &gls.s_bezel_tex);
        gl_texture_banks_release();
        pass_release();
        gl_present_release();
        gl_present_records_release();
        // Dirty GPU words come home before the context goes.
        gl_renderer_sync_cpu();
        hiw_release();
        wide_free_all();
        gls.g_wide_w = gls.g_wide_off = 0;
        sdlc_gl_destroy_context(gls.s_ctx);
        gls.s_ctx = nullptr;
    }
    gls.s_bezel_tex = 0;
    gls.s_bezel_w = gls.s_bezel_h = 0;
    // Finds nothing left after the block above; without a context it just forgets the names.
    gl_texture_banks_release();
    std::free(gls.s_conv);
    gls.s_conv = nullptr;
    gls.s_raster_ok = 0;
    gls.s_present_w = gls.s_present_h = 0;
    gls.s_up_nrects = 0;
    // Vertices still queued are dropped, not drawn.
    gls.s_fb_n = gls.s_fbl_n = gls.s_tb_n = gls.s_fb_rows = 0;
}

// Without a context the value is only stored, and gl_renderer_init_context applies it later.
void gl_renderer_set_swap_interval(int interval) {
    gls.s_swap_interval = interval;
    // A driver that refuses adaptive sync gets every vertical blank.
    if (gls.s_ctx && sdlc_gl_set_swap_interval(interval) != 0 && interval < 0) {
        sdlc_gl_set_swap_interval(1);
        gls.s_swap_interval = 1;
    }
}

// Both are tested because the context exists for most of initialisation before the pipeline is
// ready.
int gl_renderer_active(void) { return gls.s_ctx != nullptr && gls.s_raster_ok; }

// Looks for known software rasterisers anywhere in the driver's renderer name, case-sensitively,
// so "llvmpipe (LLVM, 256 bits)" counts. Without a context or a name the answer is 0.
int gl_renderer_software_driver(void) {
    if (!gls.s_ctx || !gl.p_glGetString) return 0;
    const GLubyte* name = gl.p_glGetString(GL_RENDERER);
    if (!name) return 0;
    const std::string s = reinterpret_cast<const char*>(name);
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (s.find(software) != std::string::npos) return 1;
    return 0;
}

// Expects width * height * 4 bytes with no padding between rows. A later call reuses the texture
// name and replaces its image; returns 1 once the upload went through.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    if (!gls.s_ctx || !rgba || width <= 0 || height <= 0) return 0;
    if (!gls.s_bezel_tex) gls.s_bezel_tex = gl_new_texture();
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_bezel_tex);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Clears errors left by earlier calls, so the check after the upload sees only what came from
    // here on, such as a size the driver refuses.
    gl_drain_errors();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba);
    // Back to GL's default, which other uploads may count on.
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (gl_drain_errors() != GL_NO_ERROR) {
        gl.p_glDeleteTextures(1, &gls.s_bezel_tex);
        gls.s_bezel_tex = 0;
        return 0;
    }
    gls.s_bezel_w = width;
    gls.s_bezel_h = height;
    return 1;
}

}  // extern "C"
