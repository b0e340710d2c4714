// The native functions now running, innermost last: read by the write
// check and saved around render passes. Its own object, so programs that
// only save and restore the nesting pull in nothing of dispatch.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STACK_H
#define BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STACK_H

#include <cstdint>

constexpr int kOverlayActiveCap = 64;

struct OverlayNativeStack {
    int32_t s_active_stack[kOverlayActiveCap];
    uint32_t s_native_inprogress;  // entry of the innermost, 0 when none
};

OverlayNativeStack& overlay_native_stack();
// How many of the stack's slots are in use; the memory bus reads it to
// skip the write check while no native function runs.
extern "C" int32_t g_overlay_native_active_depth;

extern "C" uint32_t overlay_loader_native_inprogress(void);

#endif
