/* The sandboxed render passes as the memory bus sees them. Not built yet;
 * render/widescreen/render_pass_seam.cpp answers for them (no pass is ever
 * running, so no store is redirected). */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_H

#include <stdint.h>

#include "runtime/core/mod_arena.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Applies one sandboxed store; -1 when applied or disabled, else a refusal
 * code 0 to 5. */
int render_pass_store_to(RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
