// Widescreen support kept by the GPU: site lists, quad shapes, the display
// viewport and the split-screen trace and layout.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "gpu_fixture.h"
#include "recording_backend.h"

namespace {

using Wide = GpuWideTest;

// Addresses that differ only in their top bits count as one site, so the three spellings of
// 0x12345 store a single entry. The return value is the number of entries stored, and it is 0 for
// a zero or negative count or a null list.
TEST(WideSites, StoreMasksSortsAndDeduplicates) {
    uint32_t items[256];
    const uint32_t same[] = {0x80012345u, 0xA0012345u, 0x00012345u};
    EXPECT_EQ(ws_explicit_store(items, same, 3, "bias"), 1u);
    EXPECT_EQ(items[0], 0x00012345u);
    // The repeated 0x10 is dropped and the rest is sorted to 0x10, 0x20, 0x30, which puts the
    // largest at index 2.
    const uint32_t mixed[] = {0x30u, 0x10u, 0x20u, 0x10u};
    EXPECT_EQ(ws_explicit_store(items, mixed, 4, "bias"), 3u);
    EXPECT_EQ(items[2], 0x30u);
    EXPECT_EQ(ws_explicit_store(items, mixed, 0, "bias"), 0u);
    EXPECT_EQ(ws_explicit_store(items, mixed, -1, "bias"), 0u);
    EXPECT_EQ(ws_explicit_store(items, nullptr, 3, "bias"), 0u);

    // The values fall from 1000 to 701, which shows whether the cut comes before or after the
    // sort. Keeping the first 256 inputs leaves 1000 down to 745, so 745 sorts to the front;
    // sorting first would have put 701 there.
    std::vector<uint32_t> many(300);
    for (uint32_t i = 0; i < 300; i++) many[i] = 1000 - i;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ws_explicit_store(items, many.data(), 300, "cull"), 256u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[widescreen] cull: 300 sites exceed the interpreter cap of 256; sites past the cap "
              "stay vanilla in interpreted code\n");
    EXPECT_EQ(items[0], 745u);  // the first 256 were kept
}

TEST(WideSites, AxisAlignedQuadsInAnyOrder) {
    struct Case {
        int32_t xs[4], ys[4];
        int want;
    };
    // Corner i is (xs[i], ys[i]). A quad passes when its corners are the four distinct corners of
    // a box with some width and height. In the third case the bounding box is 10 x 10, but corner
    // (0,10) is missing and (0,0) appears twice.
    const Case cases[] = {
        {{0, 10, 10, 0}, {0, 0, 10, 10}, 1}, {{10, 0, 0, 10}, {10, 0, 10, 0}, 1},
        {{0, 0, 10, 10}, {0, 0, 0, 10}, 0},   // two at (0,0)
        {{0, 10, 0, 10}, {0, 0, 0, 0}, 0},    // no height
        {{0, 10, 1, 10}, {0, 0, 10, 10}, 0},  // skewed
    };
    for (const Case& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.want);
}

TEST_F(Wide, PictureWidthFromTheHorizontalRange) {
    uint32_t x1, x2, y1, y2, h1, h2;
    gpu_write_gp1(0x08000001u);
    // The start goes in the low 12 bits and the end in the 12 above. The range is 3168 - 608 =
    // 2560 video clocks, and horizontal mode 1 takes 8 clocks a pixel, which gives the width of
    // 320 expected below.
    gpu_write_gp1(0x06000000u | 3168u << 12 | 608u);
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
    EXPECT_EQ(x1, 608u);
    EXPECT_EQ(x2, 3168u);
    EXPECT_EQ(h1, 1u);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, 320u);
}

// A 320 x 240 display at VRAM x 0 with the two halves drawn this frame.
void split_frame() {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | 0x100u << 10 | 0x10u);
    gpu_write_gp1(0x05000000u);
    // Each half is a drawing area set by an E3 and E4 pair: x 0 to 159, then 160 to 319, both down
    // to row 239. The right half is still the drawing area when the function returns.
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 159u);
    gpu_write_gp0(0xE3000000u | 160u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    // The split is asked for as a property of the last frame, so the frame has to end before a
    // caller can see it.
    gpu_vblank_tick();
}

TEST_F(Wide, SplitScreenIsSeenAndLaidOut) {
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    split_frame();
    int active, left, right;
    gpu_vertical_split_debug(&active, &left, &right);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);

    uint32_t x, half, wide, margin;
    EXPECT_EQ(ws_local_viewport_layout(&x, &half, &wide, &margin), 0);  // widescreen off
    g_gpu_ws.ws_mode = 2;
    g_gpu_ws.ws_local_viewport_cfg = 1;
    // Slot 1 is the right half, so the layout starts at x 160.
    g_gpu_ws.ws_local_viewport_slot = 1;
    g_gpu_ws.ws_cfg_num = 16;
    g_gpu_ws.ws_cfg_den = 9;
    ASSERT_EQ(ws_local_viewport_layout(&x, &half, &wide, &margin), 1);
    EXPECT_EQ(x, 160u);
    EXPECT_EQ(half, 160u);
    // The numbers fit together: 240 lines at 16:9 are 426 pixels wide, rounded down, and taking
    // away the 160 of the half leaves 266, or 133 on each side.
    EXPECT_EQ(margin, 133u);
    EXPECT_EQ(wide, 426u);
    // With the layout in force the display x is that of the half, although GP1(05) set the origin
    // to 0.
    EXPECT_EQ(ws_disp_x(), 160u);

    // The state probe must confirm the split when one is configured.
    g_gpu_ws.ws_local_viewport_state_addr = 0x80000100u;
    g_gpu_ws.ws_local_viewport_state_value_count = 1;
    g_gpu_ws.ws_local_viewport_state_values[0] = 5;
    // The drawn halves still say split, but the byte at RAM offset 0x100 is not yet 5, and that
    // alone turns the answer to 0.
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    g_gpu_fake_ram[0x100] = 5;
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);

    // Nine frames without the halves age them out.
    for (int i = 0; i < 9; i++) gpu_vblank_tick();
    // The state byte still holds 5, so it is the age of the halves that ends the split here.
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
}

TEST_F(Wide, DisplayViewportDrawTarget) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x05000000u | 320u);
    struct Case {
        uint32_t left, right;
        int want;
    };
    // The display shows x 320 to 639. The cases sit on both edges: an area ending at 319 or
    // starting at 640 misses it, while one that shares just column 320 or column 639 counts.
    const Case cases[] = {{0, 319, 0}, {0, 320, 1}, {639, 700, 1}, {640, 700, 0}};
    for (const Case& c : cases) {
        gpu_write_gp0(0xE3000000u | c.left);
        gpu_write_gp0(0xE4000000u | 239u << 10 | c.right);
        uint32_t x = 0;
        EXPECT_EQ(ws_display_viewport_draw_target(&x), c.want) << c.left;
        // The x handed back is the start of the display, not the left edge of the drawing area:
        // 320 even when the area starts at 0 or 639.
        if (c.want) {
            EXPECT_EQ(x, 320u);
        }
    }
    gpu_write_gp1(0x08000011u);  // 24-bit: never a draw target
    EXPECT_EQ(ws_display_viewport_draw_target(nullptr), 0);
}

TEST_F(Wide, OverhangingPolygonsAreCountedPerFrame) {
    auto frame = [](uint64_t f, int overhanging) {
        s_frame_count = f;
        for (int i = 0; i < overhanging; i++)
            gp0({0x20000000u, vertex(-30, 0), vertex(10, 0), vertex(0, 10)});
        // 344 is 320 + 24, exactly on the limit, so this triangle must not add to the count. The
        // ones at x -30 are 6 pixels past the limit on the left.
        gp0({0x20000000u, vertex(0, 0), vertex(344, 0), vertex(0, 10)});  // within 24
    };
    frame(10, 4);
    EXPECT_EQ(ws_ovh_frame, 10);
    EXPECT_EQ(ws_ovh_count, 4u);
    EXPECT_EQ(ws_last_ovh_stamp, 10u);
    // A second frame in a row with four overhanging polygons: the count of frame 10 moves to
    // ws_ovh_prev, and the sustained stamp takes the current frame.
    frame(11, 4);
    EXPECT_EQ(ws_ovh_prev, 4u);
    EXPECT_EQ(ws_sust_ovh_stamp, 11u);
    // Frame 12 is skipped, so the previous count becomes 0 and not the 4 of frame 11. Counts carry
    // over only between adjacent frames.
    frame(13, 1);
    EXPECT_EQ(ws_ovh_prev, 0u);
    EXPECT_EQ(ws_ovh_count, 1u);
}

// The tracker has the polygon's extent whether or not the census records it.
TEST_F(Wide, OverhangIsTrackedWithTheCensusOnOrOff) {
    // The order matters after the test too: 1 comes last, so the census is left recording.
    for (int census : {0, 1}) {
        SCOPED_TRACE(census);
        gpu_ws_census_set(census);
        // A new frame number for each pass restarts the count. On a shared frame the second pass
        // would reach 4 instead of 2.
        s_frame_count = 20 + census;
        gp0({0x20000000u, vertex(0, 0), vertex(400, 0), vertex(0, 10)});
        gp0({0x28000000u, vertex(-30, 0), vertex(10, 0), vertex(0, 10), vertex(10, 10)});
        EXPECT_EQ(ws_ovh_frame, 20 + census);
        EXPECT_EQ(ws_ovh_count, 2u);
    }
}

TEST_F(Wide, GameModeGates) {
    s_frame_count = 100;
    // A tag two frames old still counts as game mode at frame 100; at 97 it is three frames old
    // and no longer does.
    ws_last_tag_stamp = 98;
    EXPECT_EQ(ws_game_mode(), 1);
    ws_last_tag_stamp = 97;
    EXPECT_EQ(ws_game_mode(), 0);
    g_gpu_ws.ws_full_2d = 1;
    EXPECT_EQ(ws_game_mode(), 1);
    // Once a state address is set, the RAM byte decides. It matches neither 3 nor 9 at first, so
    // the result is 0 even with ws_full_2d on; a match with either listed value is enough to make
    // it 1.
    g_gpu_ws.ws_gameplay_state_addr = 0x80000200u;
    g_gpu_ws.ws_gameplay_state_value_count = 2;
    g_gpu_ws.ws_gameplay_state_values[0] = 3;
    g_gpu_ws.ws_gameplay_state_values[1] = 9;
    EXPECT_EQ(ws_game_mode(), 0);  // the gate decides alone
    g_gpu_fake_ram[0x200] = 9;
    EXPECT_EQ(ws_game_mode(), 1);
}

TEST_F(Wide, HostAreaPacketsAreRecognisedByTheirMarker) {
    // The area holds two records of 32 bytes, and the test uses the second one, at offset 32.
    g_gpu_ws.g_bg2d_host_base = 0x00100000u;
    g_gpu_ws.g_bg2d_host_size = 64;
    // "K4BG" (or one more, the sprite variant) at record offset 28; bit 31
    // asks for a mirror and is not part of the marker.
    const struct {
        uint32_t word;
        int kind;
    } cases[] = {
        {0x4B344247u, 1}, {0x4B344248u, 2}, {0xCB344247u, 1}, {0x4B344249u, 0}, {0x00100000u, 0}};
    for (const auto& c : cases) {
        std::memcpy(g_gpu_fake_ram + 0x100000 + 32 + 28, &c.word, 4);
        // The packet address lies 4 bytes into its record, and ws_bg2d_host_packet steps back to
        // the record's start. The source carries the 0x80000000 segment bit while the base does
        // not, so the match has to ignore it.
        EXPECT_EQ(ws_host_arena_marker(0x00100000u + 32 + 4), c.kind) << std::hex << c.word;
        gpu_set_gp0_source(0x80100000u + 32 + 4);
        gp0({0xE1000000u});  // latches the packet address
        EXPECT_EQ(ws_bg2d_host_packet(), c.kind ? 0x00100000u + 32 : 0u) << std::hex << c.word;
    }
    gpu_set_gp0_source(0x80100000u + 36 + 4);
    gp0({0xE1000000u});
    EXPECT_EQ(ws_bg2d_host_packet(), 0u);  // not on a record boundary
    gpu_set_gp0_source(0x80100000u + 64 + 4);
    gp0({0xE1000000u});
    EXPECT_EQ(ws_bg2d_host_packet(), 0u);  // past the area
}

TEST_F(Wide, DisplayOriginListKeepsTheLastFourDistinct) {
    ws_fb_n = 0;
    // The second 0 neither adds an entry nor renews the first one. The fifth distinct value, 200,
    // therefore pushes out 0; had the repeat moved 0 to the end, 320 would have gone instead.
    for (uint32_t x : {0u, 320u, 0u, 640u, 100u, 200u}) gpu_write_gp1(0x05000000u | x);
    EXPECT_EQ(ws_fb_n, 4u);
    const uint32_t want[4] = {320, 640, 100, 200};
    for (int i = 0; i < 4; i++) EXPECT_EQ(ws_fb_base[i], want[i]);
    // Turning the display off in native-wide mode clears their margins.
    g_gpu_ws.ws_mode = 2;
    g_gpu_ws.ws_clear_reveal = 1;
    // The margins are cleared on the change from on to off, so the display has to be on first. One
    // clear is then expected for each of the four listed origins.
    gpu_write_gp1(0x03000000u);
    g_gpu_fake_calls.clear();
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 4);
    gpu_write_gp1(0x03000001u);  // already off
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 4);
}

}  // namespace

namespace {

using WideView = GpuWideTest;

TEST_F(WideView, MarginsClearOncePerFrameAndTheViewPansPerPacket) {
    g_gpu_ws.ws_mode = 2;
    g_gpu_ws.ws_view_camera_addr = g_gpu_ws.ws_view_min_addr = g_gpu_ws.ws_view_max_addr =
        g_gpu_ws.ws_view_active_addr = 0x80001000u;
    // The last three values, 5, 8 and 9, come back below as arguments b, c and d of the set_view
    // call.
    const int32_t view[5] = {0, 0, 5, 8, 9};
    for (int i = 0; i < 5; i++) g_gpu_fake_view[i] = view[i];
    gpu_write_gp1(0x05000000u);  // x 0 is shown
    gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u});
    // Forgets the calls made while the origin and drawing area were set up, so the counts below
    // come from the draws alone.
    g_gpu_fake_calls.clear();
    s_frame_count = 50;
    // Two rectangles on one frame give one clear: the first draw to a shown buffer does it, and
    // later draws must not wipe what has already been drawn in the margins.
    gp0({0x68000000u, vertex(1, 1), 0x68000000u, vertex(2, 1)});
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 1);
    const GpuFakeCall* c = gpu_fake_last("sw_wide_clear_margins");
    EXPECT_EQ(c->a, 0);
    EXPECT_EQ(c->b, 0);
    EXPECT_EQ(c->c, 240);
    EXPECT_EQ(c->e, 3);
    const GpuFakeCall* v = gpu_fake_last("sw_wide_set_view");
    EXPECT_EQ(v->a, 1);
    EXPECT_EQ(v->b, 5);
    EXPECT_EQ(v->c, 8);
    EXPECT_EQ(v->d, 9);
    s_frame_count = 51;
    gp0({0x68000000u, vertex(1, 1)});
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 2);
    // A packet of the left HUD range is drawn without the pan.
    g_gpu_ws.ws_nw_left_hud_packet_lo = 0x00010000u;
    g_gpu_ws.ws_nw_left_hud_packet_hi = 0x00010100u;
    // Without its segment bits this is 0x00010010, inside the HUD range. An E1 command is enough
    // to change the view, because the pan is set per packet and not per draw.
    gpu_set_gp0_source(0x80010010u);
    gp0({0xE1000000u});
    v = gpu_fake_last("sw_wide_set_view");
    EXPECT_EQ(v->b, 0);
    EXPECT_EQ(v->c, 0);
    EXPECT_EQ(v->d, 0);
    // A frame buffer that is not shown has no margins to clear.
    gp0({0xE3000000u | 512u});
    s_frame_count = 52;
    gp0({0x68000000u, vertex(1, 1)});
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 2);
}

}  // namespace

namespace {

using WideTags = GpuWideTest;

// The taggers' hash: FNV-1a over the packet bytes and the word count.
uint64_t tag_hash(const std::vector<uint32_t>& words) {
    // The start value, the low-byte-first order and the closing word count must agree with the
    // GPU's own hash, or a tagged packet would not be recognised.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t w : words)
        for (int k = 0; k < 4; k++) h = (h ^ ((w >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
    return (h ^ words.size()) * 0x100000001B3ull;
}

// Tags a packet as if it had been built on the current frame. The key is the packet's RAM address
// without segment bits, and its word index modulo 4096 picks the slot, so keys 0x4000 bytes apart
// share a slot and the later one replaces the earlier.
void tag(WsPacketTag* table, uint32_t key, const std::vector<uint32_t>& words) {
    WsPacketTag& t = table[(key / 4) % 4096];
    t.used = 1;
    t.key = key;
    t.frame = uint32_t(s_frame_count);
    t.count = uint32_t(words.size());
    t.hash = tag_hash(words);
}

void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

TEST_F(WideTags, ScreenMaskBarsReachOverTheWideColumns) {
    UseRecordingBackend rec;
    g_gpu_ws.ws_mode = 2;
    // The wide picture has 32 extra columns on each side, which is where the two added bars at x
    // -32 and x 320 get their width.
    g_gpu_fake_nw_offset = 32;
    gpu_write_gp1(0x05000000u);  // x 0 is a shown frame buffer
    const std::vector<uint32_t> bar = {0x200000FFu, vertex(0, 0), vertex(320, 0), vertex(0, 20),
                                       vertex(320, 20)};
    // Only the command word changes: 0x28 takes the four vertices listed, while 0x20 would take
    // three and leave the last word over as a new command.
    std::vector<uint32_t> quad = bar;
    quad[0] = 0x280000FFu;
    gpu_set_gp0_source(0x80003000u);
    send(quad);  // not tagged: only the quad
    EXPECT_TRUE(rec_calls("flat_rect").empty());
    tag(g_gpu_ws_tags.ws_screen_mask_tags, 0x3000, quad);
    g_rec.clear();
    // The final 31 in the expected calls is the red of 0x0000FF cut to five bits. The quad itself
    // is still drawn, as two triangles.
    send(quad);
    const std::vector<std::string> want = {"flat_rect(-32,0,32,20,31)",
                                           "flat_rect(320,0,32,20,31)"};
    EXPECT_EQ(rec_calls("flat_rect"), want);
    EXPECT_EQ(rec_calls("flat_tri").size(), 2u);
    // Three frames later the tag is stale.
    s_frame_count += 3;
    g_rec.clear();
    send(quad);
    EXPECT_TRUE(rec_calls("flat_rect").empty());
    // A GPU reset forgets every tag.
    s_frame_count -= 3;
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(g_gpu_ws_tags.ws_screen_mask_tags[(0x3000 / 4) % 4096].used, 0u);
}

TEST_F(WideTags, RevealClearBlanksTheSideColumnsOfTheRowsCovered) {
    g_gpu_ws.ws_mode = 2;
    gpu_write_gp1(0x05000000u);
    gp0({0xE3000000u | 0u, 0xE4000000u | 100u << 10 | 319u});
    // A 16 x 32 sprite from y 90 would reach row 121, so the drawing area's bottom at 100 has to
    // cut the clear short.
    const std::vector<uint32_t> sprite = {0x64000000u, vertex(10, 90), 0u, 0x00200010u};
    tag(g_gpu_ws_tags.ws_reveal_clear_tags, 0x4000, sprite);
    gpu_set_gp0_source(0x80004000u);
    g_gpu_fake_calls.clear();
    send(sprite);
    const GpuFakeCall* c = gpu_fake_last("sw_wide_clear_margins");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a, 0);
    EXPECT_EQ(c->b, 90);
    EXPECT_EQ(c->c, 11);              // rows 90..100: the drawing area ends there
    gpu_set_gp0_source(0x80004001u);  // not word-aligned: never a tag
    g_gpu_fake_calls.clear();
    send(sprite);
    EXPECT_EQ(gpu_fake_count("sw_wide_clear_margins"), 0);
}

TEST_F(WideTags, SharedUiIsDrawnOncePerHalf) {
    split_frame();
    // Widens the drawing area again, because split_frame leaves it on the right half.
    gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u});
    g_gpu_ws.ws_local_viewport_cfg = 1;
    g_gpu_fake_ui_anchor = 1;
    g_gpu_ws_tags.ws_ui_prepass[0] = WsUiPrepassEntry{};
    // The entry is matched to the packet by its address, 0x5000 here and 0x80005000 as the source.
    g_gpu_ws_tags.ws_ui_prepass[0].src = 0x5000;
    g_gpu_ws_tags.ws_ui_prepass[0].centred = 1;
    g_gpu_ws_tags.ws_ui_prepass_count = 1;
    UseRecordingBackend rec;
    gpu_set_gp0_source(0x80005000u);
    gp0({0x600000FFu, vertex(4, 4), 0x00040004u});
    EXPECT_EQ(rec_calls("flat_rect").size(), 2u);
    // The copy index is back at -1 once both copies are drawn, so later packets are not taken for
    // part of a pair.
    EXPECT_EQ(g_gpu_ws.ws_shared_ui_copy, -1);
    g_gpu_ws_tags.ws_ui_prepass[0].centred = 0;
    g_rec.clear();
    gp0({0x600000FFu, vertex(4, 4), 0x00040004u});
    EXPECT_EQ(rec_calls("flat_rect").size(), 1u);
    // Triangles are never shared copies.
    g_gpu_ws_tags.ws_ui_prepass[0].centred = 1;
    g_rec.clear();
    gp0({0x200000FFu, vertex(0, 0), vertex(9, 0), vertex(0, 9)});
    EXPECT_EQ(rec_calls("flat_tri").size(), 1u);
}

// A textured polygon the widescreen layer drew from its projection is not
// drawn again; untextured ones never ask.
TEST_F(Wide, ProjectiveDrawTakesTexturedPolygonsWhole) {
    g_gpu_ws.ws_mode = 2;
    UseRecordingBackend rec;
    const std::vector<uint32_t> quad = {0x2C808080u,   vertex(0, 0),   0x00000000u,
                                        vertex(16, 0), 0x00000010u,    vertex(0, 16),
                                        0x00001000u,   vertex(16, 16), 0x00001010u};
    g_gpu_fake_projective = 1;
    for (uint32_t w : quad) gpu_write_gp0(w);
    // The question is asked once for the whole quad, not once for each of its two triangles. A yes
    // suppresses both; a no, tried next, sends the same nine words down the normal textured path.
    EXPECT_EQ(gpu_fake_count("native_wide_projective_draw"), 1);
    EXPECT_TRUE(rec_calls("tex").empty());
    g_gpu_fake_projective = 0;
    for (uint32_t w : quad) gpu_write_gp0(w);
    EXPECT_FALSE(rec_calls("tex").empty());
    g_gpu_fake_calls.clear();
    gp0({0x200000FFu, vertex(0, 0), vertex(9, 0), vertex(0, 9)});
    EXPECT_EQ(gpu_fake_count("native_wide_projective_draw"), 0);
}

}  // namespace
