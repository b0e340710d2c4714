/* What the GPU asks of, or tells, the layers above it: the OpenGL renderer
 * (its backend table and mod texture banks), the mod runtime (VBLANKs, VRAM
 * uploads, texture packets) and network play (whether a session runs). Each
 * layer fills its fields when it starts; a field nobody filled answers as if
 * that layer were absent, so no call tests a pointer. Emulation thread
 * only. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_SERVICE_HOOKS_H
#define BRANTOVEX_RUNTIME_GPU_GPU_SERVICE_HOOKS_H

#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuServiceHooks {
    /* The OpenGL renderer: its table (null: none), and the mod texture bank
     * it draws from (0: VRAM); 1 when selected. */
    const RendererBackend* (*gl_backend_get)(void);
    int (*gl_renderer_select_texture_bank)(uint32_t bank);
    int (*gl_renderer_select_texture_bank_live_clut)(uint32_t bank);
    int (*gl_renderer_texture_banks_supported)(void);
    /* The mod runtime. */
    void (*mod_runtime_on_vblank)(void);
    uint32_t (*mod_texture_packet_bank)(uint32_t address, const uint32_t* words, uint32_t count);
    void (*text_xlate_vram_upload)(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    /* Network play: 1 while a session runs. */
    int (*psx_netplay_active)(void);
} GpuServiceHooks;

/* The services in force: absent ones until their layer attaches. */
extern GpuServiceHooks g_gpu_service_hooks;
/* The answers of absent layers, for putting them back. */
extern const GpuServiceHooks g_gpu_absent_services;
/* Fields left NULL keep what is in force. */
void gpu_attach_service_hooks(const GpuServiceHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
