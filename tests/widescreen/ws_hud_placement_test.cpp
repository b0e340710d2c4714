// HUD placement at 16:9 on a 320-pixel display: the native-wide side shift
// (offset 53) with its role, explicit-tag and packet-range rules, and the
// squeeze (3/4) of sprites, rectangles and polygons toward their anchors.
#include <vector>

#include "render/widescreen/ws_compose.h"
#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu_compose.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kNode = 0x80004000u;  // node header; the packet follows
const std::vector<uint32_t> kLine = {0x40FFFFFFu, 0x00100010u, 0x00200020u};
const std::vector<uint32_t> kSprite = {0x7C808080u, 0x000A012Cu, 0x00000000u};

uint32_t s_anchor_word;
uint32_t read_anchor(uint32_t) { return s_anchor_word; }

class WsHud : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_set_full_2d(1);  // gameplay: not presented as native 4:3
    }
    void TearDown() override {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_ws_set_auto_ui_squash(0);
        g_gpu_ws.ws_shared_ui_copy = -1;
        WsTest::TearDown();
    }
    // The GPU executes `words` put in guest RAM after the node header.
    static void execute(const std::vector<uint32_t>& words, uint32_t node = kNode) {
        uint8_t* ram = memory_get_ram_ptr();
        for (size_t i = 0; i < words.size(); i++)
            std::memcpy(ram + (node & 0x1FFFFF) + 4 + 4 * i, &words[i], 4);
        gpu_set_gp0_source(node + 4);
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    void sprite_tag(uint32_t node, int32_t anchor) {
        CPUState cpu{};
        cpu.read32 = read_anchor;
        cpu.gpr[4] = node;
        s_anchor_word = uint32_t(anchor);
        psx_ws_sprite_tag(&cpu);
    }
    // One grouped UI item for the packet at the node, anchored at `anchor`.
    static void ui_item(const std::vector<uint32_t>& words, int32_t anchor) {
        gpu_ws_set_auto_ui_squash(1);
        WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[0];
        e = WsUiPrepassEntry{};
        e.src = (kNode + 4) & 0x1FFFFC;
        e.words = uint32_t(words.size());
        e.hash = bx_gpu::packet_hash_words(words.data(), e.words);
        e.anchor = anchor;
        g_gpu_ws_tags.ws_ui_prepass_count = 1;
    }
};

using WsHudWide = WsHud;

TEST_F(WsHudWide, CornersMoveSideBoxesByTheOffset) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    execute(kLine);
    ASSERT_EQ(ws_nw_offset(), 53);
    struct Case {
        int32_t x, w, corners, shift;
    } cases[] = {
        {10, 20, 1, -53}, {290, 20, 1, 53}, {150, 20, 1, 0}, {10, 20, 0, 0}, {290, 20, 0, 0},
    };
    for (const Case& c : cases) {
        gpu_ws_set_nw_hud_corners(c.corners);
        EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift) << c.x << " corners " << c.corners;
    }
    // Nothing moves in squeeze mode or at 4:3.
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);
}

TEST_F(WsHudWide, AFreshRoleMovesTheBoxAStaleOneFallsBack) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_tag_hud_primitive(kNode, -1);
    execute(kLine);
    EXPECT_EQ(ws_nw_hud_shift(150, 20), -53);  // corners off: the role alone
    at_frame(1002);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), -53);
    at_frame(1003);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), 0);
    gpu_ws_set_nw_hud_corners(1);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), 53);
}

TEST_F(WsHudWide, ExplicitTagsGiveTheirSideWhileTheWordsMatch) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    for (int role : {1, -1, 0}) {
        execute(kLine);
        gpu_ws_tag_hud_prim(kNode, role);
        int32_t delta = 99;
        ASSERT_EQ(ws_nw_explicit_hud_delta(&delta), 1) << role;
        EXPECT_EQ(delta, 53 * role);
        EXPECT_EQ(ws_nw_hud_shift(10, 20), 53 * role);  // before the side rule
    }
    execute({0x40FFFFFFu, 0x00100010u, 0x00200021u});  // rebuilt at the same address
    const uint64_t mismatches = ws_hud_tag_stats.guard_mismatch;
    int32_t delta = 99;
    EXPECT_EQ(ws_nw_explicit_hud_delta(&delta), 0);
    EXPECT_EQ(delta, 0);
    EXPECT_EQ(ws_hud_tag_stats.guard_mismatch, mismatches + 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
}

TEST_F(WsHudWide, LeftHudPacketRangeAndSpriteTags) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_left_hud_packet_range(kNode + 4, kNode + 0x100);
    execute(kLine);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), 53);
    execute(kLine, kNode + 0x100);  // past the range, corners off
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);
    // With sprite anchoring configured a sprite-tagged packet is left alone
    // unless tagged rectangles are asked for.
    gpu_ws_configure(16, 9, 0x80002000u, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    sprite_tag(kNode, 0);
    execute(kLine);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);
    gpu_ws_set_nw_hud_tag_rects(1);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
    gpu_ws_set_nw_hud_tag_rects(0);
}

using WsHudSqueeze = WsHud;

TEST_F(WsHudSqueeze, HudSpritesSquashTowardTheirSide) {
    gpu_ws_configure(16, 9, 0, 1, 1);
    execute(kSprite);
    struct Case {
        int32_t x, w, new_x, new_w;
    } cases[] = {
        {300, 16, 305, 12},                 // right: 320 + (-20 * 3 - 2) / 4
        {150, 20, 152, 15},                 // centre: 160 + (-10 * 3 - 2) / 4
        {10, 16, 8, 12},                    // left: (10 * 3 + 2) / 4
        {10, 1, 8, 1},      {10, 0, 8, 1},  // never narrower than 1
    };
    for (const Case& c : cases) {
        int32_t x = c.x;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, c.w), c.new_w) << c.x << " " << c.w;
        EXPECT_EQ(x, c.new_x);
    }
    gpu_ws_configure(16, 9, 0, 0, 1);  // HUD sprites off, no tag, no item
    int32_t x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 0);
    EXPECT_EQ(x, 300);
}

TEST_F(WsHudSqueeze, TaggedSpritesSquashTowardTheirAnchor) {
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    sprite_tag(kNode, 100);
    execute(kSprite);
    int32_t x = 120, anchor = 0;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 12);
    EXPECT_EQ(x, 115);  // 100 + (20 * 3 + 2) / 4
    ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, 100);
    gpu_ws_configure(4, 3, 0x80002000u, 0, 1);
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0);  // no squeeze ratio
}

TEST_F(WsHudSqueeze, AutomaticRectanglesAreSquashedUnlessFullScreenOrLarge) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    execute(kSprite);
    ui_item(kSprite, 320);
    struct Case {
        int32_t x, y, w, h;
        bool squashed;
        int32_t new_x, new_w;
    } cases[] = {
        {0, 0, 320, 240, false, 0, 320},   // full screen
        {0, 0, 200, 61, false, 0, 200},    // wider than half, taller than a quarter
        {0, 0, 200, 60, true, 80, 150},    // a wide strip
        {300, 10, 16, 16, true, 305, 12},  // a sprite at the right edge
    };
    for (const Case& c : cases) {
        int32_t x = c.x, w = c.w;
        EXPECT_EQ(ws_auto_ui_transform_rect(&x, c.y, &w, c.h) != 0, c.squashed) << c.w;
        EXPECT_EQ(x, c.new_x);
        EXPECT_EQ(w, c.new_w);
    }
    EXPECT_EQ(ws_auto_ui_transform_count, 2u);
    // The two copies of a shared split-screen element sit a quarter display
    // width either side.
    for (int copy : {0, 1}) {
        g_gpu_ws.ws_shared_ui_copy = copy;
        int32_t x = 300, w = 16;
        ASSERT_EQ(ws_auto_ui_transform_rect(&x, 10, &w, 16), 1);
        EXPECT_EQ(x, copy ? 385 : 225);
    }
}

TEST_F(WsHudSqueeze, AutomaticPolygonsAndTheirRefusals) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> quad = {0x28808080u, 0, 0, 0, 0};
    execute(quad);
    ui_item(quad, 0);
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_auto_ui_transform_quad(xs, ys);  // full screen
    EXPECT_EQ(xs[1], 320);
    int32_t bs[4] = {10, 30, 10, 30}, bys[4] = {0, 0, 10, 10};
    ws_auto_ui_transform_quad(bs, bys);
    EXPECT_EQ(bs[0], 8);
    EXPECT_EQ(bs[1], 23);
    int32_t slanted[4] = {0, 320, 10, 330};  // not axis-aligned: no size refusal
    ws_auto_ui_transform_quad(slanted, ys);
    EXPECT_EQ(slanted[1], 240);
    int32_t tri[3] = {40, 80, 60};
    ws_auto_ui_transform_part(tri);
    EXPECT_EQ(tri[0], 30);
    EXPECT_EQ(tri[1], 60);
    EXPECT_EQ(tri[2], 45);
    // A sprite tag keeps the automatic squash off the packet.
    gpu_ws_configure(16, 9, 0x80002000u, 0, 1);
    sprite_tag(kNode, 0);
    int32_t kept[3] = {40, 80, 60};
    ws_auto_ui_transform_part(kept);
    EXPECT_EQ(kept[0], 40);
}

}  // namespace
