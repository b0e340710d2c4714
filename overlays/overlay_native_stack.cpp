// The stack of running native functions and its save and restore.
#include "overlays/overlay_native_stack.h"

#include "diagnostics/recorder_stamps.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/overlay_native_nesting.h"

namespace {
OverlayNativeStack s;
}

int32_t g_overlay_native_active_depth;

OverlayNativeStack& overlay_native_stack() { return s; }

extern "C" {
uint32_t overlay_loader_native_inprogress(void) { return s.s_native_inprogress; }
void overlay_loader_native_nesting(int32_t* depth, int32_t* entry) {
    *depth = g_overlay_native_active_depth;
    *entry = int32_t(s.s_native_inprogress);
}
void overlay_loader_set_native_nesting(int32_t depth, int32_t entry) {
    if (depth >= 0 && depth <= kOverlayActiveCap) {
        g_overlay_native_active_depth = depth;
        code_watch_note_native_depth();
    }
    s.s_native_inprogress = uint32_t(entry);
}
}

namespace {

// Render passes save and put back the nesting through the core's pair.
[[maybe_unused]] const bool attached_nesting = [] {
    static const OverlayNativeNesting nesting = {overlay_loader_native_nesting,
                                                 overlay_loader_set_native_nesting};
    overlay_native_attach_nesting(&nesting);
    return true;
}();

// The event ring tells records made during a native overlay load apart.
[[maybe_unused]] const bool attached_to_recorders = [] {
    RecorderStamps part = {};
    part.overlay_in_progress = [] { return s.s_native_inprogress; };
    recorder_stamps_attach(&part);
    return true;
}();

}  // namespace
