// The native functions now running, innermost last: read by the write
// check and saved around render passes. Its own object, so programs that
// only save and restore the nesting pull in nothing of dispatch.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STACK_H
#define BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STACK_H

#include <cstdint>

constexpr int kOverlayActiveCap = 64;

struct OverlayNativeStack {
    int32_t s_active_stack[kOverlayActiveCap];
    int32_t s_active_depth;
    uint32_t s_native_inprogress;  // entry of the innermost, 0 when none
};

OverlayNativeStack& overlay_native_stack();

extern "C" uint32_t overlay_loader_native_inprogress(void);

#endif
