// The overlay loader's nesting pair as render passes reach it.
#include "runtime/core/overlay_native_nesting.h"

#include "platform/take_set_slots.h"

namespace {

void no_nesting(int32_t* depth, int32_t* entry) { *depth = *entry = 0; }
void keep_nesting(int32_t, int32_t) {}

}  // namespace

extern "C" {

OverlayNativeNesting g_overlay_native_nesting = {no_nesting, keep_nesting};

void overlay_native_attach_nesting(const OverlayNativeNesting* nesting) {
    take_set_slots(g_overlay_native_nesting, nesting);
}

}  // extern "C"
