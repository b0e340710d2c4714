/* The composition steps the widescreen layer hands to the GPU. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_GPU_HOOKS_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_GPU_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches them (again: it is idempotent). Runs when the program starts,
 * and every setter that switches the layer on calls it, so that a program
 * linking the setter links the steps too. */
void ws_attach_gpu_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
