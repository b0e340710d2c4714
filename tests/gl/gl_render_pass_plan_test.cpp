// The renderer's side of render-pass planning that needs no context: the
// budget share, the memory cap of the generation slots, the dump folder
// refused rather than cut, the dump file names and the diagnostics record.
#include <gtest/gtest.h>

#include <string>

#include "render/gl/gl_render_pass_plan.h"

namespace {

TEST(RenderPassPlanGl, BudgetShareOutsideFiveToHundredIsEighty) {
    const struct {
        const char* value;
        int pct;
    } cases[] = {{nullptr, 80}, {"", 80},   {"3", 80}, {"101", 80}, {"5", 5},
                 {"100", 100},  {"42", 42}, {"x", 80}, {"-7", 80}};
    for (const auto& c : cases)
        EXPECT_EQ(gl_pass_budget_parse(c.value), c.pct) << (c.value ? c.value : "(unset)");
}

TEST(RenderPassPlanGl, MemoryCapKeepsBothSlotsWithin256MiB) {
    EXPECT_EQ(gl_pass_memory_cap(1920, 1080), 15);
    EXPECT_EQ(gl_pass_memory_cap(8192, 8192), 0);
    EXPECT_EQ(gl_pass_memory_cap(4096, 4096), 1);  // two images per slot: one pass
    EXPECT_EQ(gl_pass_memory_cap(640, 480), 16);   // 17 images per slot
    EXPECT_EQ(gl_pass_memory_cap(0, 0), 16);
}

TEST(RenderPassPlanGl, DumpFolderThatDoesNotFitDisarms) {
    const std::string fits(399, 'd');
    EXPECT_EQ(gl_renderer_pass_dump_arm(fits.c_str(), 2), 1);
    char name[512];
    ASSERT_EQ(gl_pass_dump_name(name, sizeof name, 7, 3, 40000), 1);
    EXPECT_EQ(std::string(name), fits + "/g007_03_a40000.png");
    EXPECT_EQ(gl_pass_dump_name(name, 100, 7, 3, 40000), 0);  // never a cut name
    const std::string too_long(400, 'd');
    EXPECT_EQ(gl_renderer_pass_dump_arm(too_long.c_str(), 2), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm("", 2), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm("/tmp", 0), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm(nullptr, 1), 0);
}

TEST(RenderPassPlanGl, DiagnosticsStartAtZero) {
    GlPassDiag d;
    d.cost_us = 5;
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, 0u);
    EXPECT_EQ(d.presents, 0u);
    gl_renderer_pass_diag(nullptr);
}

}  // namespace

#include "render/gl/gl_render_pass_gen.h"

namespace {

TEST(RenderPassGeneration, ImagesFollowTheirPhasesAndImageZeroStays) {
    GlPassGeneration g{};
    uint32_t tex[GL_PASS_GEN_IMAGES] = {100};
    g.count = 1;
    ASSERT_EQ(gl_pass_gen_insert(&g, tex, 101, 40000), 1);
    ASSERT_EQ(gl_pass_gen_insert(&g, tex, 102, 20000), 1);
    ASSERT_EQ(gl_pass_gen_insert(&g, tex, 103, 20000), 1);  // equal: after the first
    ASSERT_EQ(gl_pass_gen_insert(&g, tex, 104, 0), 1);      // never before image 0
    const uint32_t want_phase[5] = {0, 0, 20000, 20000, 40000};
    const uint32_t want_tex[5] = {100, 104, 102, 103, 101};
    ASSERT_EQ(g.count, 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.phases[i], want_phase[i]) << i;
        EXPECT_EQ(tex[i], want_tex[i]) << i;
    }
    g.count = GL_PASS_GEN_IMAGES;
    EXPECT_EQ(gl_pass_gen_insert(&g, tex, 105, 1), 0);
}

TEST(RenderPassGeneration, SlotHoldsSeventeenImagesOrWhatFits) {
    EXPECT_EQ(gl_pass_gen_images_allowed(640, 480), 17);
    EXPECT_EQ(gl_pass_gen_images_allowed(4096, 4096), 2);
    EXPECT_EQ(gl_pass_gen_images_allowed(8192, 8192), 0);
}

}  // namespace
