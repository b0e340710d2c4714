// The automatic UI grouping over ordering tables laid out in guest RAM and
// sent by the real DMA controller: which primitives become UI items, how
// they group and anchor, the validators that drop stale results, and the
// JSON of the debug command.
#include <cstdio>
#include <string>
#include <vector>

#include "render/widescreen/list_prepass.h"
#include "render/widescreen/ws_compose.h"
#include "runtime/devices/dma/dma.h"
#include "widescreen/ws_fixture.h"

namespace {

constexpr uint32_t kBase = 0x10000;

using Node = std::vector<uint32_t>;

void ram_write(uint32_t address, uint32_t word) {
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFC), &word, 4);
}

uint32_t vertex(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }
// An untextured 8 x 8 sprite.
Node sprite8(int32_t x, int32_t y, uint32_t colour = 0xFFFFFF) {
    return {0x70000000u | colour, vertex(x, y)};
}

class WsUiGroups : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        dma_init();
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
        gpu_ws_set_full_2d(1);  // every frame is gameplay
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        WsTest::TearDown();
    }
    // Node i at kBase + 0x100 i, linked in order; the last ends the list.
    static uint32_t lay_out(const std::vector<Node>& nodes) {
        for (size_t i = 0; i < nodes.size(); i++) {
            const uint32_t at = kBase + 0x100 * uint32_t(i);
            const uint32_t next = i + 1 < nodes.size() ? at + 0x100 : 0xFFFFFF;
            ram_write(at, uint32_t(nodes[i].size()) << 24 | next);
            for (size_t k = 0; k < nodes[i].size(); k++)
                ram_write(at + 4 + 4 * uint32_t(k), nodes[i][k]);
        }
        return kBase;
    }
    static uint32_t word_address(int node, int word) {
        return kBase + 0x100 * uint32_t(node) + 4 + 4 * uint32_t(word);
    }
    // Channel 2 in linked-list mode, as the guest starts it.
    static void start_dma(uint32_t start) {
        dma_write(0x1F8010F0u, 0x00000800u);
        dma_write(0x1F8010A0u, start);
        dma_write(0x1F8010A4u, 0);
        dma_write(0x1F8010A8u, 0x01000401u);
    }
    // The walk of a guest store runs through the device service; here the
    // test advances the controller itself.
    static void send(const std::vector<Node>& nodes) {
        start_dma(lay_out(nodes));
        dma_advance(100000);
        ASSERT_EQ(dma_gpu_linked_list_active(), 0);
    }
    static uint16_t pixel(int x, int y) { return gpu_vram_peek(uint32_t(x), uint32_t(y)); }
    static std::string json() {
        std::vector<char> buf(524288);
        const int n = psx_ws_ui_groups_json(buf.data(), int(buf.size()));
        return std::string(buf.data(), size_t(n));
    }
};

// The HUD of a racing game: a full-screen fade and a flat panel one rank
// below ten digits placed past two thirds of the width, a gauge needle the
// digits cover, and a sprite before the first empty node.
std::vector<Node> hud_list() {
    Node digits;
    for (int i = 0; i < 10; i++) {
        const Node s = sprite8(240 + 8 * i, 12);
        digits.insert(digits.end(), s.begin(), s.end());
    }
    return {
        sprite8(10, 10),  // before any empty node: never an item
        {},
        {0x60808080u, vertex(0, 0), 240u << 16 | 320u},
        {0x28FF0000u, vertex(230, 8), vertex(316, 8), vertex(230, 24), vertex(316, 24)},
        {},
        digits,
        {0x300000FFu, vertex(242, 13), 0x0000FF00u, vertex(250, 13), 0x00FF0000u, vertex(246, 18)},
    };
}
constexpr int kPanelNode = 3;

TEST_F(WsUiGroups, HudDigitsPanelAndNeedleGroupAtTheRightEdge) {
    send(hud_list());
    ASSERT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 12u);  // ten digits, the panel, the needle
    EXPECT_EQ(ws_ui_prepass_rank, 1u);
    for (uint32_t i = 0; i < g_gpu_ws_tags.ws_ui_prepass_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass[i].anchor, 320);
        EXPECT_NE(g_gpu_ws_tags.ws_ui_prepass[i].src, word_address(0, 0));
    }
    const std::string j = json();
    EXPECT_NE(j.find("\"too_big\":1"), std::string::npos) << j;
    EXPECT_NE(j.find("\"backing_panels\":1,\"enclosed_parts\":1"), std::string::npos) << j;
    EXPECT_NE(j.find("\"stale\":0"), std::string::npos) << j;
    // Squashed toward the right edge while drawn: the first digit moves from
    // 240 to 320 + (-80 * 3 - 2) / 4 = 260, the panel's left edge from 230
    // to 252; the fade behind them is left whole.
    EXPECT_GE(ws_auto_ui_candidate_count, 12u);
    EXPECT_EQ(pixel(241, 14), 0x4210);
    EXPECT_EQ(pixel(260, 14), 0x7FFF);
    EXPECT_EQ(pixel(251, 9), 0x4210);
    EXPECT_EQ(pixel(254, 9), 0x7C00);
}

TEST_F(WsUiGroups, ThirtyTwoItemsAnchorAtTheCentreUnlessGteGameMode) {
    Node many;
    for (int i = 0; i < 32; i++) {
        const Node s = sprite8(10 * (i % 8) + (i / 8) * 80, 30 * (i / 8) + 20);
        many.insert(many.end(), s.begin(), s.end());
    }
    send({{}, many});
    ASSERT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 32u);
    EXPECT_EQ(ws_auto_ui_dense, 1u);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass[i].anchor, 160) << i;
    gpu_ws_set_gte_game_mode(1);
    send({{}, many});
    EXPECT_EQ(ws_auto_ui_dense, 0u);
    EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass[0].anchor, 0);  // the left group keeps its edge
}

TEST_F(WsUiGroups, AWordChangedAfterThePrepassDropsEverything) {
    const std::vector<Node> list = hud_list();
    const uint32_t start = lay_out(list);
    start_dma(start);
    ASSERT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 12u);
    // The panel one row lower: the walker meets it before any item is drawn.
    ram_write(word_address(kPanelNode, 1), vertex(230, 9));
    dma_advance(100000);
    ASSERT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);
    EXPECT_EQ(ws_ui_prepass_rank, 0xFFFFu);
    EXPECT_NE(json().find("\"stale\":1}"), std::string::npos);
    EXPECT_EQ(ws_auto_ui_candidate_count, 0u);
    EXPECT_EQ(pixel(241, 14), 0x7FFF);  // the first digit drawn where the guest put it
}

TEST_F(WsUiGroups, NothingIsGroupedWithoutSqueezeOrSwitch) {
    gpu_ws_set_auto_ui_squash(0);
    send(hud_list());
    EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 0u);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_configure(4, 3, 0, 0, 1);
    send(hud_list());
    EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 0u);
}

TEST_F(WsUiGroups, CyclicListEndsWithTheNodeCap) {
    ram_write(kBase, 0x00000000u | kBase);  // an empty node pointing at itself
    gpu_ws_prepass_linked_list(kBase);
    EXPECT_EQ(g_gpu_ws_tags.ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);
    EXPECT_NE(json().find("\"cap\":1"), std::string::npos);
}

// Grouping alone: seven ints per item (key, x, w, y, h, anchor, root).
TEST(WsUiGroupAssign, JoinsNeighboursAndAnchorsGroupsBySide) {
    struct Case {
        const char* what;
        std::vector<int32_t> items;
        int in_place;
        std::vector<int32_t> anchors, roots;
    } cases[] = {
        {"overlapping columns join across a 4-pixel gap, not a 5-pixel one",
         {1, 10, 20, 0, 8, 0, 0, 2, 15, 20, 12, 8, 0, 0, 3, 15, 20, 25, 8, 0, 0},
         1,
         {22, 22, 25},
         {0, 0, 2}},
        {"a gap of 24 joins neighbours, 25 keeps even equal keys apart",
         {1, 0,   10, 0, 8, 0, 0, 1, 34,  10, 0, 8, 0, 0,
          3, 200, 10, 0, 8, 0, 0, 3, 235, 10, 0, 8, 0, 0},
         1,
         {22, 22, 205, 240},
         {0, 0, 2, 3}},
        {"equal keys join far apart vertically, other keys do not",
         {7, 100, 10, 0, 8, 0, 0, 7, 100, 10, 100, 8, 0, 0, 8, 100, 10, 200, 8, 0, 0},
         1,
         {105, 105, 105},
         {0, 0, 2}},
        {"consecutive items with other keys join only when level",
         {1, 0, 10, 0, 8, 0, 0, 2, 20, 10, 4, 8, 0, 0, 3, 40, 10, 40, 8, 0, 0},
         1,
         {15, 15, 45},
         {0, 0, 2}},
        {"the side of the group box: left, centre, right",
         {1, 0, 10, 0, 8, 0, 0, 2, 150, 20, 100, 8, 0, 0, 3, 300, 20, 200, 8, 0, 0},
         0,
         {0, 160, 320},
         {0, 1, 2}},
        {"a later item joining an earlier group goes under it",
         {1, 0, 10, 0, 8, 0, 0, 2, 100, 10, 50, 8, 0, 0, 1, 20, 10, 90, 8, 0, 0},
         0,
         {0, 0, 0},
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> items = c.items;
        ws_ui_group_assign(items.data(), items.size() / 7, 320, 0, c.in_place);
        for (size_t i = 0; i < c.anchors.size(); i++) {
            EXPECT_EQ(items[7 * i + 5], c.anchors[i]) << i;
            EXPECT_EQ(items[7 * i + 6], c.roots[i]) << i;
        }
    }
    std::vector<int32_t> dense = {1, 0, 10, 0, 8, 0, 0, 1, 12, 10, 0, 8, 0, 0};
    ws_ui_group_assign(dense.data(), 2, 320, 1, 0);
    EXPECT_EQ(dense[5], 160);
    EXPECT_EQ(dense[13], 1);
}

TEST(WsUiGroupAssign, SideThresholdsAreStrict) {
    // 6x + 3w against 2 and 4 display widths (300 pixels): equal is centre.
    EXPECT_EQ(ws_ui_anchor_for_bounds(94, 10, 300), 0);
    EXPECT_EQ(ws_ui_anchor_for_bounds(95, 10, 300), 150);
    EXPECT_EQ(ws_ui_anchor_for_bounds(195, 10, 300), 150);
    EXPECT_EQ(ws_ui_anchor_for_bounds(196, 10, 300), 300);
}

}  // namespace
