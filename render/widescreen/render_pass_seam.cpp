// Seam of the render passes (render/widescreen), which are not in this tree
// yet: no sandboxed pass is ever running. Delete this file when they arrive.
#include "render/widescreen/render_pass.h"

extern "C" int render_pass_store_to(RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

// No projection history is ever recorded yet.
extern "C" void psx_projection_reset_session(void) {}
