/* Handlers of the OpenGL renderer and render-pass commands. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_GL_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_GL_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gl_texwin_batch(int id, const char* req);
void handle_gl_wide_fast(int id, const char* req);
void handle_gl_ws_ablate(int id, const char* req);
void handle_scanline(int id, const char* req);
void handle_render_pass_refuse(int id, const char* req);
void handle_render_pass_dump(int id, const char* req);
void handle_gl_interp(int id, const char* req);
void handle_gl_coh_ring(int id, const char* req);
void handle_gl_vram_diff(int id, const char* req);
void handle_gl_fbo_peek(int id, const char* req);
void handle_render_pass_stats(int id, const char* req);
void handle_vk_perf(int id, const char* req);
void handle_synth_recurse(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
