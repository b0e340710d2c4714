// A render pass puts the overlay loader's native call nesting back as it
// found it: the checkpoint reaches the loader's counts through the pair the
// loader attaches in the core, so a pass that leaves them changed cannot
// leak into the frame it interrupted.
#include <gtest/gtest.h>

#include "overlays/overlay_loader.h"
#include "render/widescreen/render_pass_checkpoint.h"

namespace {

TEST(RenderPassNesting, TheCheckpointPutsTheLoadersNestingBack) {
    int32_t depth = 0, entry = 0;
    overlay_loader_native_nesting(&depth, &entry);
    const int32_t old_depth = depth, old_entry = entry;

    overlay_loader_set_native_nesting(3, 7);
    RenderPassHostValues saved{};
    render_pass_host_values_take(saved);
    overlay_loader_set_native_nesting(0, 0);
    render_pass_host_values_restore(saved);
    overlay_loader_native_nesting(&depth, &entry);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(entry, 7);

    overlay_loader_set_native_nesting(old_depth, old_entry);
}

}  // namespace
