/* The OpenGL renderer's answers to the GPU (its backend table and the mod
 * texture banks it draws from) and to the widescreen layer (render passes
 * and projected triangles). */
#ifndef BRANTOVEX_RENDER_GL_GL_GPU_HOOKS_H
#define BRANTOVEX_RENDER_GL_GL_GPU_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches them (again: it is idempotent). Runs when the program starts,
 * from the renderer's context set-up and before the start-up picks a
 * backend, so that a program linking the renderer offers it to the GPU. */
void gl_attach_gpu_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
