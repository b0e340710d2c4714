/*
 * Checks how the [widescreen] tables of game.toml are loaded and which message each bad value
 * produces. Every test appends table text to a minimal valid config, so a failure can be put down
 * to the added tables. Accepted input is inspected in the loaded config, while refused input is
 * compared with the complete error text. Many rows carry MIPS instruction words in hex, since the
 * loader decodes the expected instruction and rejects kinds it cannot work with.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "config_fixture.h"

using namespace config_test;

namespace {

class WidescreenToml : public ConfigFixture {
protected:
    // Gives the loader's message for the minimal config plus these tables; an empty string means
    // that it loaded.
    std::string error(const std::string& tables) {
        return error_of(std::string(kMinimal) + tables);
    }
    // Builds an aspect_cone table that is valid except that it needs at least one site. The extra
    // keys must come before the sites: once a [[...sites]] header appears, later keys belong to
    // that site and no longer to the table.
    static std::string cone(const std::string& extra, const std::string& sites,
                            const std::string& masks = "'1','2','4'") {
        return "[widescreen.cull.aspect_cone]\nforward_addr='80100000'\nobject_type_offset=4\n"
               "object_reg=4\nx_reg=5\nz_reg=6\ny_reg=7\nqueue_count_addrs=['0','2','4']\n"
               "queue_capacities=[10,20,30]\nqueue_type_masks=[" +
               masks + "]\n" + extra + sites;
    }
};

TEST_F(WidescreenToml, EmptyTableTurnsTheOffersOn) {
    auto c = load(std::string(kMinimal) + "[widescreen]\n");
    EXPECT_TRUE(c.widescreen_native_wide);
    EXPECT_TRUE(c.widescreen_offer);
    // These two values are the default for an absent key; an explicit empty list, as in the next
    // test, stays empty.
    EXPECT_EQ(c.widescreen_cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
}

TEST_F(WidescreenToml, ValuesAreStoredAsRead) {
    // The HUD packet range runs from 7FFFFFF0 to 80000010, so it is in order only when compared as
    // unsigned numbers with the top bits kept. The edge scale of 400 is the highest value allowed.
    auto c =
        load(std::string(kMinimal) +
             "[widescreen]\nnw_left_hud_packet_lo='7FFFFFF0'\nnw_left_hud_packet_hi='80000010'\n"
             "auto_ui_anchor='in_place'\nnw_textured_edge_scale=400\n"
             "[[widescreen.signed_x_bound]]\naddress='80010002'\nexpected='3C02FFFF'\n"
             "[widescreen.cull]\nbias_sites=['10','10','8']\nscreen_w_imms=[]\n"
             "[[widescreen.cull.keep]]\naddress='1'\nexpected='2C220010'\nresult=1\n" +
             cone("",
                  "[[widescreen.cull.aspect_cone.sites]]\naddress='80010000'\nexpected='28220200'\n"
                  "queue_guard=false\n") +
             "[widescreen.bg2d]\nring_cols=1\n");
    EXPECT_TRUE(c.widescreen_auto_ui_in_place);
    // The strings are read as hex, and neither order nor duplicates are changed.
    EXPECT_EQ(c.widescreen_cull_bias_sites, (std::vector<uint32_t>{0x10, 0x10, 0x8}));
    EXPECT_TRUE(c.widescreen_cull_screen_w_imms.empty());
    ASSERT_EQ(c.widescreen_aspect_cone_sites.size(), 1u);
    // The site gives no threshold, so it comes from the instruction: 28220200 is SLTI with the
    // immediate 0x200.
    EXPECT_EQ(c.widescreen_aspect_cone_sites[0].cosine_threshold, 0x200);
    EXPECT_FALSE(c.widescreen_aspect_cone_sites[0].queue_guard);
    EXPECT_EQ(c.widescreen_aspect_cone_sites[0].x_reg, 5) << "registers default to the table's";
    EXPECT_EQ(c.widescreen_bg2d_ring_cols, 1u);
}

TEST_F(WidescreenToml, FailuresCarryTheirMessages) {
    // Messages are compared in full, so it matters that some start with the file's path and
    // others, such as those for masked_reject and bg2d, do not.
    const std::string p = path_prefix();
    // Many rows sit just past a limit or differ from a good word in one field. 24000005 is ADDIU
    // into register 0, and 20020005 is ADDI, which is not among the accepted kinds. 14000003
    // compares register 0 with itself, while 14400003 is a proper BNE and fails only through
    // address 2. 24020400 holds 1024, one above the angle limit; 240203FF holds 1023 and so gets
    // as far as the alignment check. The addresses 80010000 and 00010000 count as the same place.
    struct Case {
        // In the cone rows, a reserve of 10 equals the smallest capacity and must be below it, and
        // mask 3 shares bits with masks 1 and 2. 0043102A is SLT, which has no immediate to supply
        // a threshold. The immediate of 2822FFFF is signed and means -1. 2C220200 is SLTIU, an
        // unsigned compare.
        std::string tables, message;
    } cases[] = {
        {"[widescreen]\nsprite_tag_funcs=['80010000']\nsprite_anchor_addr='0'\n",
         p + "[widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"[widescreen]\nauto_ui_anchor='In_Place'\n",
         p + "[widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
        {"[widescreen]\ngameplay_state_addr='1'\n",
         p + "[widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"[widescreen]\ngameplay_state_addr='1'\ngameplay_state_values=[]\n",
         p + "[widescreen] gameplay_state_values must not be empty"},
        {"[widescreen]\nnw_left_hud_packet_lo='5'\nnw_left_hud_packet_hi='5'\n",
         p + "[widescreen] nw_left_hud_packet range is empty or reversed"},
        {"[widescreen]\nnw_textured_edge_scale=99\n",
         p + "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[widescreen]\nnw_textured_edge_scale=-1\n",
         p + "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[[widescreen.signed_x_bound]]\naddress='0'\nexpected='24000005'\n",
         p + "[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"[[widescreen.signed_x_bound]]\naddress='0'\nexpected='34020000'\n",
         p + "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen "
             "edge"},
        {"[[widescreen.signed_x_bound]]\naddress='0'\nexpected='20020005'\n",
         p + "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"[[widescreen.signed_x_bound]]\naddress='80010000'\nexpected='3C020001'\n"
         "[[widescreen.signed_x_bound]]\naddress='00010000'\nexpected='3C020001'\n",
         p + "duplicate [[widescreen.signed_x_bound]] address 0x00010000"},
        {"[widescreen.bg2d]\nring_cols=48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.bg2d]\nring_cols=0\n",
         "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.cull]\nclip_edge_width=1025\n",
         p + "[widescreen.cull] clip_edge_width must be 1..1024"},
        {"[widescreen.cull]\nguard_pixels=257\n",
         p + "[widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[[widescreen.cull.masked_reject]]\naddress='0'\nexpected='14000003'\nreject_mask='1'\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {"[[widescreen.cull.masked_reject]]\naddress='2'\nexpected='14400003'\nreject_mask='1'\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {"[[widescreen.cull.masked_reject]]\naddress='80000000'\nexpected='14400003'\nreject_mask='"
         "1'\n"
         "[[widescreen.cull.masked_reject]]\naddress='0'\nexpected='14400003'\nreject_mask='1'\n",
         "duplicate masked_reject address"},
        {"[[widescreen.cull.keep]]\naddress='0'\nexpected='2C220010'\nresult=2\n",
         p + "[[widescreen.cull.keep]] result must be 0 or 1"},
        {"[[widescreen.cull.keep]]\naddress='0'\nexpected='24020001'\nresult=1\n",
         p + "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {"[[widescreen.cull.scale]]\naddress='0'\nexpected='0'\noperand='RS'\nhalf_extent=0\n",
         p + "[[widescreen.cull.scale]] operand must be rs or rt"},
        {"[[widescreen.cull.angle]]\naddress='0'\nexpected='24020400'\n",
         p + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, "
             "1023]"},
        {"[[widescreen.cull.angle]]\naddress='2'\nexpected='240203FF'\n",
         p + "cull-angle address 0x00000002 is not instruction-aligned"},
        {cone("queue_reserve=10\n",
              "[[widescreen.cull.aspect_cone.sites]]\naddress='0'\nexpected='28220200'\n"),
         p + "[widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue "
             "capacity"},
        {cone("", "", "'1','2','3'"),
         p + "[widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone("", ""),
         p + "[widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone("", "[[widescreen.cull.aspect_cone.sites]]\naddress='0'\nexpected='0043102A'\n"),
         p + "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
             "required for SLT)"},
        {cone("", "[[widescreen.cull.aspect_cone.sites]]\naddress='0'\nexpected='2822FFFF'\n"),
         p + "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
             "required for SLT)"},
        {cone(
             "",
             "[[widescreen.cull.aspect_cone.sites]]\naddress='0'\nexpected='28220200'\nx_reg=40\n"),
         p + "[[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {cone("", "[[widescreen.cull.aspect_cone.sites]]\naddress='0'\nexpected='2C220200'\n"),
         p + "[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.tables), c.message) << c.tables;
}

TEST_F(WidescreenToml, MaskedRejectHoldsAtMost256Sites) {
    std::string t;
    // Steps of 4 keep the addresses aligned and distinct, from 0 to 3FC, so neither of those
    // checks can fail first.
    for (int i = 0; i < 256; i++) {
        char addr[16];
        std::snprintf(addr, sizeof addr, "%X", i * 4);
        t += std::string("[[widescreen.cull.masked_reject]]\naddress='") + addr +
             "'\nexpected='14400003'\nreject_mask='1'\n";
    }
    EXPECT_EQ(error(t), "");
    // This address is aligned and new as well, which leaves the count as the only reason to refuse
    // it.
    t += "[[widescreen.cull.masked_reject]]\naddress='100000'\nexpected='14400003'\nreject_mask='1'"
         "\n";
    EXPECT_EQ(error(t), "masked_reject supports at most 256 sites");
}

}  // namespace
