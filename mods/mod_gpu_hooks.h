/* What the mod runtime hears from the GPU: VBLANKs, VRAM uploads and the
 * texture banks of the packets mods replace. */
#ifndef BRANTOVEX_MODS_MOD_GPU_HOOKS_H
#define BRANTOVEX_MODS_MOD_GPU_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches them (again: it is idempotent). Runs when the program starts
 * and when the mod runtime is initialised. */
void mod_attach_gpu_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
