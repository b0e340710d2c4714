// Vertex decoding and its two wide exceptions, the triangle size test with
// its native-wide relief, the hand-over of precise positions and the
// projective redraw, over a fake of precision geometry and the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fakes/ws_vertex_neighbours_fake.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

// Guest address given to word 0 of a packet; the fake's records are keyed by addresses counted
// from it.
constexpr uint32_t kSource = 0x80010000u;
constexpr int32_t kOne = 65536;

// Packs a position as a GP0 vertex word, y in bits 16-26 and x in bits 0-10. Only eleven bits of
// each survive, so -1 becomes 0x7FF and a value outside -1024..1023 would wrap.
uint32_t vertex(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }
// 16.16 fixed point, rounded down: -0.75 becomes -49152, whose whole part is -1 and so agrees with
// a packet x of -1.
int32_t fixed(double v) { return int32_t(std::floor(v * kOne)); }

class WsVertex : public ::testing::Test {
protected:
    // The fake's state is global, so it is reset on both sides of a test; TearDown runs even when
    // an ASSERT leaves the test early.
    void SetUp() override { ws_vertex_fake_reset(); }
    void TearDown() override { ws_vertex_fake_reset(); }
    // Places a command in the GP0 buffer as if it had been fetched from source. Entries past the
    // end of words keep their earlier contents.
    static void packet(const std::vector<uint32_t>& words, uint32_t source = kSource) {
        for (size_t i = 0; i < words.size(); i++) bx_gpu::g_gpu.gp0.gp0_cmd_buf[i] = words[i];
        bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = source;
    }
    // Address of buffer entry k, four bytes a word: the key that ties a vertex word to its record
    // in the fake.
    static uint32_t word_address(int k) { return kSource + 4u * uint32_t(k); }
};

TEST_F(WsVertex, WordsDecodeElevenBitsUnlessWideWorldOrHostArena) {
    int32_t x, y;
    packet({0x20000000u});
    // Sign extension from bit 10: 0x500 is 1280, read as 1280 - 2048 = -768, and a y of 0x7FF is
    // -1.
    parse_vertex(0x07FF0500u, &x, &y);
    EXPECT_EQ(x, -768);
    EXPECT_EQ(y, -1);
    g_ws_vertex_fake.world = true;
    parse_vertex(0x00000500u, &x, &y);
    EXPECT_EQ(x, 1280);  // world geometry on a native-wide frame
    struct Case {
        const char* what;
        uint32_t mode;
        int native_43;
        uint32_t source;
    } refused[] = {
        {"squeeze mode", 1, 0, kSource},
        {"native 4:3", 2, 1, kSource},
        {"no guest address", 2, 0, bx_gpu::kNoSource},
    };
    // The world flag is still set from above, so each refusal comes from the row's own mode, 4:3
    // flag or source.
    for (const Case& c : refused) {
        g_gpu_ws.ws_mode = c.mode;
        g_ws_vertex_fake.native_43 = c.native_43;
        packet({0x20000000u}, c.source);
        parse_vertex(0x00000500u, &x, &y);
        EXPECT_EQ(x, -768) << c.what;
    }
    // Packets of the background host arena (the GPU's marker test) keep
    // their wide x whatever the frame.
    ws_vertex_fake_reset();
    // Both non-zero markers keep the wide x, and 0 gives the eleven-bit value. The marker test
    // must be asked with the segment bits removed: 0x80001024 arrives as 0x00001024.
    for (int marker : {1, 2, 0}) {
        g_ws_vertex_fake.host_marker = marker;
        packet({0x64000000u}, 0x80001024u);
        parse_vertex(0x00000500u, &x, &y);
        EXPECT_EQ(x, marker ? 1280 : -768) << marker;
        EXPECT_EQ(g_ws_vertex_fake.host_marker_address, 0x00001024u);
    }
}

// A flat triangle 1024 wide: (-1, 0), (1023, 0), (-1, 100).
TEST_F(WsVertex, OversizeTrianglesAreDrawnOnlyWithTheirTruePositions) {
    // The width is 1023 - (-1) = 1024, one more than the GPU's limit of 1023.
    const int32_t xs[3] = {-1, 1023, -1}, ys[3] = {0, 0, 100};
    packet({0x20000000u, vertex(-1, 0), vertex(1023, 0), vertex(-1, 100)});
    EXPECT_EQ(gpu_triangle_rejected(xs, ys, 0, 2), 1);  // no projection correction
    bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
    // Records that agree with the packet: -0.75 rounds down to -1, the y values match, and 1100.5
    // lies beyond the 1023 at which x was clamped.
    auto wide = [] {
        g_ws_vertex_fake.loaded = {{word_address(1), {fixed(-0.75), 0}},
                                   {word_address(2), {fixed(1100.5), 0}},
                                   {word_address(3), {fixed(-0.75), 100 * kOne}}};
    };
    // Each change breaks one condition of an accepted triangle; the first row changes nothing and
    // is the control. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    struct Case {
        const char* what;
        void (*change)();
        int rejected;
    } cases[] = {
        {"true positions known", [] {}, 0},
        {"the clamped x is 1022.9",
         [] { g_ws_vertex_fake.loaded[word_address(2)].first = fixed(1022.9); }, 1},
        {"a record is missing", [] { g_ws_vertex_fake.loaded.erase(word_address(3)); }, 1},
        {"a record's y differs", [] { g_ws_vertex_fake.loaded[word_address(1)].second = kOne; }, 1},
        {"an unclamped x differs",
         [] { g_ws_vertex_fake.loaded[word_address(1)].first = fixed(-2.5); }, 1},
        {"software rendering", [] { g_ws_vertex_fake.backend = 0; }, 1},
        {"presented as 4:3", [] { g_ws_vertex_fake.wide_active = 0; }, 1},
        {"squeeze mode", [] { g_gpu_ws.ws_mode = 1; }, 1},
    };
    for (const Case& c : cases) {
        ws_vertex_fake_reset();
        bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
        packet({0x20000000u, vertex(-1, 0), vertex(1023, 0), vertex(-1, 100)});
        wide();
        // Has to follow wide(), which assigns the whole map and would undo an edited or erased
        // record.
        c.change();
        EXPECT_EQ(gpu_triangle_rejected(xs, ys, 0, 2), c.rejected) << c.what;
    }
    // Within the console's limits nothing is asked.
    const int32_t small[3] = {0, 1022, 0};
    // With the records gone, acceptance can only come from the size test: 1022 - 0 is within the
    // limit.
    g_ws_vertex_fake.loaded.clear();
    EXPECT_EQ(gpu_triangle_rejected(small, ys, 0, 2), 0);
}

TEST_F(WsVertex, PrecisePositionsCarryTheExecutorsShiftExactly) {
    g_ws_vertex_fake.geometry = 1;
    packet({0x20000000u, vertex(10, 20), vertex(30, 20), vertex(15, 40)});
    g_ws_vertex_fake.precise = {{word_address(1), {fixed(10.25), fixed(20.5)}},
                                {word_address(2), {fixed(30.75), fixed(20.5)}},
                                {word_address(3), {fixed(15.0), fixed(40.125)}}};
    const int32_t xs[3] = {63, 83, 68}, ys[3] = {20, 20, 40};  // every x moved by +53
    prepare_precise_triangle(1, 2, 3, xs, ys);
    ASSERT_EQ(g_ws_vertex_fake.precise_triangles.size(), 1u);
    // A hand-over is a flag, 1 for valid positions, followed by x and y of the three corners in
    // 16.16.
    const std::array<int32_t, 7> expected = {1,           fixed(63.25), fixed(20.5),  fixed(83.75),
                                             fixed(20.5), fixed(68.0),  fixed(40.125)};
    EXPECT_EQ(g_ws_vertex_fake.precise_triangles[0], expected);
    EXPECT_EQ(g_ws_vertex_fake.noted_triangles, std::vector<int>{3});
    // Neither correction: the backend's precise triangle is cleared.
    g_ws_vertex_fake.geometry = 0;
    // The clear reaches the backend as a second hand-over with flag 0, hence index 1 below.
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_ws_vertex_fake.precise_triangles[1][0], 0);
}

// Only word 2 has a record, so the other two corners are expected at their integer positions, -1
// as -kOne, beside 1100.5 for the clamped one.
TEST_F(WsVertex, AClampedVertexTakesItsProjectedXBeyondTheClamp) {
    bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
    packet({0x20000000u, vertex(-1, 0), vertex(1023, 0), vertex(-1, 100)});
    const int32_t xs[3] = {-1, 1023, -1}, ys[3] = {0, 0, 100};
    g_ws_vertex_fake.loaded = {{word_address(2), {fixed(1100.5), 0}}};
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_ws_vertex_fake.recoveries, std::vector<int>{1});  // oversize on the wide canvas
    ASSERT_EQ(g_ws_vertex_fake.precise_triangles.size(), 1u);
    const std::array<int32_t, 7> expected = {1, -kOne, 0, fixed(1100.5), 0, -kOne, 100 * kOne};
    EXPECT_EQ(g_ws_vertex_fake.precise_triangles[0], expected);
    EXPECT_EQ(bx_gpu::g_gpu.correction.s_native_wide_projection_vertices, 1u);
    // 1023.5 is not beyond the clamp: the integer positions stand.
    g_ws_vertex_fake.loaded[word_address(2)].first = fixed(1023.5);
    // 1023.5 rounds down to 1023, which a vertex word can hold, so no corner is replaced and the
    // count stays at 1.
    prepare_precise_triangle(1, 2, 3, xs, ys);
    EXPECT_EQ(g_ws_vertex_fake.precise_triangles[1][0], 0);
    EXPECT_EQ(bx_gpu::g_gpu.correction.s_native_wide_projection_vertices, 1u);
}

// A flat textured semi-transparent quad whose first vertex was clamped at
// -1024: words colour, then vertex and texture word per corner.
std::vector<uint32_t> clamped_quad() {
    // Red is the low byte of the colour word, so the colour is 0x30, 0x20, 0x10. Vertices sit at
    // words 1, 3, 5 and 7. Words 1 and 5 both hold -1024, so a test that wants an unclamped quad
    // has to replace both. The upper half of word 2 is the CLUT, that of word 4 the texture page.
    return {0x2E102030u,       vertex(-1024, 10), 0x12340201u,     vertex(100, 10), 0x00450403u,
            vertex(-1024, 90), 0x00000605u,       vertex(100, 90), 0x00000807u};
}

TEST_F(WsVertex, ClampedTexturedQuadsAreDrawnFromTheirProjection) {
    bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
    bx_gpu::g_gpu.correction.s_texture_correction_enabled = 1;
    bx_gpu::g_gpu.draw.draw_offset_x = 10;
    packet(clamped_quad());
    // Each corner gets its own index as projected x, with w 4, so x still identifies the corner
    // after the offset: corner 3 arrives as 3 + 40 = 43.
    for (int i = 0; i < 4; i++)
        g_ws_vertex_fake.projection[word_address(1 + 2 * i)] = {float(i), 2.0f, 4.0f, 1.0f};
    ASSERT_EQ(native_wide_projective_draw(0x2E), 1);
    ASSERT_EQ(g_ws_vertex_fake.projected.size(), 2u);
    // The quad becomes corners (0, 1, 2) and (2, 1, 3), which share the edge from 1 to 2.
    const auto& a = g_ws_vertex_fake.projected[0];
    const auto& b = g_ws_vertex_fake.projected[1];
    // The offset is scaled by w because x is not yet divided: 40 / 4 gives back the 10 pixels.
    EXPECT_EQ(a.v[0].x, 0.0 + 10 * 4.0);  // x + draw offset x * w
    EXPECT_EQ(a.v[1].x, 1.0 + 40.0);
    EXPECT_EQ(a.v[2].x, 2.0 + 40.0);
    EXPECT_EQ(b.v[0].x, 2.0 + 40.0);  // (2, 1, 3)
    EXPECT_EQ(b.v[1].x, 1.0 + 40.0);
    EXPECT_EQ(b.v[2].x, 3.0 + 40.0);
    EXPECT_EQ(a.v[0].u, 1.0);
    EXPECT_EQ(a.v[0].v, 2.0);
    EXPECT_DOUBLE_EQ(a.v[0].r, 0x30 / 255.0);
    EXPECT_DOUBLE_EQ(a.v[2].b, 0x10 / 255.0);  // flat: every corner takes word 0
    EXPECT_EQ(a.page, 0x45);
    // 0x1234 gives x 0x340 = 832, a multiple of 16, and y 0x48 = 72.
    EXPECT_EQ(a.clut_x, (0x1234 << 4) & 0x3F0);
    EXPECT_EQ(a.clut_y, (0x1234 >> 6) & 0x1FF);
    EXPECT_EQ(a.raw, 0);
    EXPECT_EQ(a.blend, 2);  // page bits 5-6 of 0x45
    EXPECT_EQ(a.perspective, 1);
    // The draw must also leave the page's settings in the GPU state: the low four bits of 0x45 are
    // 5, and its blend mode is 2.
    EXPECT_EQ(bx_gpu::g_gpu.draw.texpage_x, 5u);
    EXPECT_EQ(bx_gpu::g_gpu.draw.semi_transparency, 2u);
}

TEST_F(WsVertex, TheProjectivePathStandsAsideWithoutItsRecordsOrConditions) {
    struct Case {
        const char* what;
        void (*change)();
    } cases[] = {
        {"no vertex clamped or flagged",
         [] {
             bx_gpu::g_gpu.gp0.gp0_cmd_buf[1] = bx_gpu::g_gpu.gp0.gp0_cmd_buf[5] = vertex(0, 10);
         }},
        {"a projection record is missing",
         [] { g_ws_vertex_fake.projection.erase(word_address(7)); }},
        {"projection tracking off", [] { g_ws_vertex_fake.tracking = 0; }},
        {"the renderer cannot draw projected triangles", [] { g_ws_vertex_fake.projective = 0; }},
        {"software rendering", [] { g_ws_vertex_fake.backend = 0; }},
        {"no native-wide offset", [] { g_ws_vertex_fake.offset = 0; }},
        {"no guest address", [] { bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = bx_gpu::kNoSource; }},
    };
    for (const Case& c : cases) {
        ws_vertex_fake_reset();
        bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
        packet(clamped_quad());
        // The fourth value 1 is below w 4, so no vertex is flagged and the -1024 corners are the
        // only reason to take this path.
        for (int i = 0; i < 4; i++)
            g_ws_vertex_fake.projection[word_address(1 + 2 * i)] = {0.0f, 0.0f, 4.0f, 1.0f};
        c.change();
        EXPECT_EQ(native_wide_projective_draw(0x2E), 0) << c.what;
        EXPECT_TRUE(g_ws_vertex_fake.projected.empty()) << c.what;
    }
    // A fourth value above w flags an unclamped vertex for the projective path.
    ws_vertex_fake_reset();
    bx_gpu::g_gpu.correction.s_native_wide_projection_correction = 1;
    packet(clamped_quad());
    // Both -1024 corners go, so the flag on corner 3, 5 against a w of 4, is the only reason left
    // to draw.
    bx_gpu::g_gpu.gp0.gp0_cmd_buf[1] = bx_gpu::g_gpu.gp0.gp0_cmd_buf[5] = vertex(0, 10);
    for (int i = 0; i < 4; i++)
        g_ws_vertex_fake.projection[word_address(1 + 2 * i)] = {0.0f, 0.0f, 4.0f,
                                                                i == 3 ? 5.0f : 1.0f};
    EXPECT_EQ(native_wide_projective_draw(0x2E), 1);
}

}  // namespace
