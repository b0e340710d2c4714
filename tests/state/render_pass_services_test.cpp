// The render passes ask whether rewind or the self-check holds the machine
// only through the record the owners' files fill: a field left at its
// default would let a pass run inside a rewind or a re-run frame.
#include <gtest/gtest.h>

#include "render/widescreen/render_pass_services.h"
#include "state/rewind.h"
#include "state/selfcheck.h"

namespace {

TEST(RenderPassServices, StateOwnersAreAttachedInTheProgram) {
    const RenderPassServices& s = g_render_pass_services;
    EXPECT_EQ(s.rewind_is_open, psx_rewind_is_open);
    EXPECT_EQ(s.selfcheck_resim_active, psx_selfcheck_resim_active);
}

TEST(RenderPassServices, AttachTakesOnlyTheFilledFields) {
    const RenderPassServices before = g_render_pass_services;
    RenderPassServices partial{};
    partial.rewind_is_open = [] { return 7; };
    render_pass_attach_services(&partial);
    render_pass_attach_services(nullptr);
    EXPECT_EQ(g_render_pass_services.rewind_is_open(), 7);
    EXPECT_EQ(g_render_pass_services.selfcheck_resim_active, before.selfcheck_resim_active);
    g_render_pass_services = before;
}

}  // namespace
