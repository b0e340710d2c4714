/* The overlay loader's native call nesting (two counts), which a render pass
 * saves and puts back around the guest code it runs. The loader attaches
 * its pair where its native stack is linked; until then the counts read 0
 * and a restore sets nothing. */
#ifndef BRANTOVEX_RUNTIME_CORE_OVERLAY_NATIVE_NESTING_H
#define BRANTOVEX_RUNTIME_CORE_OVERLAY_NATIVE_NESTING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayNativeNesting {
    void (*get)(int32_t* depth, int32_t* entry);
    void (*set)(int32_t depth, int32_t entry);
} OverlayNativeNesting;

extern OverlayNativeNesting g_overlay_native_nesting;

/* Takes the non-null fields of `nesting` and keeps the rest; null does
 * nothing. */
void overlay_native_attach_nesting(const OverlayNativeNesting* nesting);

#ifdef __cplusplus
}
#endif

#endif
