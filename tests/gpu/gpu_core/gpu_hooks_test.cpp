// The GPU's hooks records before any layer attaches: each widescreen step
// gives what a GPU without widescreen does, each service answers as if its
// layer were absent, and attaching a partial record keeps what it leaves
// empty.
#include <array>
#include <cstring>
#include <string>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"

namespace {

// Calls the plain widescreen record and the absent-service record straight through their function
// pointers and compares the answers with fixed values. GpuWsPlainTest builds on the recording
// backend, so a step that returns nothing can still be judged by the backend calls it leaves. The
// attach tests work on the global records instead: they save the record, install a known base,
// attach on top, compare the fields through steps() and put the saved record back, because the
// globals outlive a test.
const GpuWsHooks& plain = g_gpu_ws_plain_hooks;

// Drawing area (16, 8)-(300, 200).
class GpuWsPlainTest : public GpuWideTest {
protected:
    void SetUp() override {
        GpuWideTest::SetUp();
        // Has to follow the base set-up, which opens the area to all of VRAM. Each word holds y <<
        // 10 | x, and the calls are cleared again afterwards so that a test counts just its own.
        gp0({0xE3000000u | 8u << 10 | 16u, 0xE4000000u | 200u << 10 | 300u});
        g_gpu_fake_calls.clear();
    }
};

TEST_F(GpuWsPlainTest, VerticesBoundsAndTrianglesAreTheConsoleOnes) {
    int32_t x = 0, y = 0;
    // Bits 11-15 and 27-31 are not part of the 11-bit coordinates.
    plain.parse_vertex(0xFBFFFC00u, &x, &y);
    // The low half 0xFC00 keeps 0x400 in 11 bits, whose top bit is the sign: -1024. The high half
    // 0xFBFF keeps 0x3FF, which is 1023.
    EXPECT_EQ(x, -1024);
    EXPECT_EQ(y, 1023);
    plain.parse_vertex(0x0005F003u, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 5);

    int32_t left = 0, right = 0;
    // The return value is the right edge, the same number as the second output, and both outputs
    // may be null.
    EXPECT_EQ(plain.draw_area_host_x_bounds(&left, &right), 300);
    EXPECT_EQ(left, 16);
    EXPECT_EQ(right, 300);
    EXPECT_EQ(plain.draw_area_host_x_bounds(nullptr, nullptr), 300);

    struct Tri {
        int32_t xs[3], ys[3];
        int out, rejected;
    };
    // The two answers are independent: a small triangle beside the area is out but not rejected,
    // and an oversized one that touches it is rejected but not out. The size limit is on the
    // distance between vertices, so -300 to 211 (511) passes and -300 to 212 (512) does not.
    const Tri tris[] = {
        {{20, 40, 30}, {10, 10, 50}, 0, 0},     // inside
        {{0, 15, 10}, {10, 10, 50}, 1, 0},      // left of the area
        {{301, 400, 350}, {10, 10, 50}, 1, 0},  // right of it
        {{20, 40, 30}, {201, 210, 250}, 1, 0},  // below it
        {{-700, 300, 20}, {10, 10, 50}, 0, 0},  // 1000 across: drawn
        {{-723, 300, 20}, {10, 10, 50}, 0, 0},  // 1023 across
        {{-724, 300, 20}, {10, 10, 50}, 0, 1},  // 1024 across
        {{20, 40, 30}, {-300, 10, 211}, 0, 0},  // 511 down
        {{20, 40, 30}, {-300, 10, 212}, 0, 1},  // 512 down
    };
    for (const Tri& t : tris) {
        EXPECT_EQ(plain.draw_area_out_bbox(t.xs, t.ys), t.out) << t.xs[0] << "," << t.ys[0];
        EXPECT_EQ(plain.gpu_triangle_rejected(t.xs, t.ys, 0, 2), t.rejected)
            << t.xs[0] << "," << t.ys[0];
    }

    struct Rect {
        int32_t x, y, w, h;
        int out;
    };
    // A rectangle's far ends are exclusive: x 0 with width 16 covers columns 0 to 15 and misses
    // the area, while width 17 reaches column 16. The area's own last pixel (300, 200) is still
    // in, rows 0 to 7 end above its top at 8, and a zero width or height counts as out.
    const Rect rects[] = {
        {20, 10, 8, 8, 0}, {0, 10, 16, 8, 1},  // ends where the area begins
        {0, 10, 17, 8, 0}, {300, 200, 1, 1, 0}, {301, 10, 8, 8, 1},
        {20, 10, 0, 8, 1}, {20, 10, 8, 0, 1},   {20, 0, 8, 8, 1},
    };
    for (const Rect& r : rects)
        EXPECT_EQ(plain.draw_area_out_rect(r.x, r.y, r.w, r.h), r.out) << r.x << "," << r.w;
}

TEST_F(GpuWsPlainTest, CompositionLeavesPrimitivesAsTheyAre) {
    int32_t xs[4] = {1, 2, 3, 4}, ys[4] = {5, 6, 7, 8};
    const int32_t xs0[4] = {1, 2, 3, 4}, ys0[4] = {5, 6, 7, 8};
    plain.ws_auto_ui_transform_part(xs);
    plain.ws_auto_ui_transform_quad(xs, ys);
    plain.ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(plain.ws_nw_radial_mask_transform(xs, ys), 0);
    EXPECT_EQ(std::memcmp(xs, xs0, sizeof xs), 0);
    EXPECT_EQ(std::memcmp(ys, ys0, sizeof ys), 0);

    int32_t x = 40, w = 16;
    EXPECT_EQ(plain.ws_auto_ui_transform_rect(&x, 10, &w, 16), 0);
    plain.ws_expand_fullscreen_rect(&x, 10, &w, 16);
    EXPECT_EQ(plain.ws_sprt_fixed_transform(&x, 10, 16), 0);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(w, 16);

    // Nonzero starts tell a written zero from an untouched variable: delta must be cleared, while
    // anchor must keep its 9 because both anchor steps answer 0 and write nothing.
    int32_t delta = 7, anchor = 9;
    uint32_t target = 11;
    EXPECT_EQ(plain.ws_nw_explicit_hud_delta(&delta), 0);
    EXPECT_EQ(delta, 0);
    EXPECT_EQ(plain.ws_nw_explicit_hud_delta(nullptr), 0);
    EXPECT_EQ(plain.ws_nw_hud_shift(40, 16), 0);
    EXPECT_EQ(plain.ws_tagged_anchor(&anchor), 0);
    EXPECT_EQ(plain.ws_auto_ui_anchor(&anchor), 0);
    EXPECT_EQ(anchor, 9);
    EXPECT_EQ(plain.ws_local_viewport_draw_target(&target), 0);
    EXPECT_EQ(plain.gpu_ws_present_native_43(), 0);
    EXPECT_EQ(plain.psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(plain.psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(plain.ws_nw_offset(), 0);
    EXPECT_EQ(plain.native_wide_projective_draw(0x2C), 0);
    EXPECT_GT(plain.ws_disp_w(), 0u);

    for (auto view_of : {plain.ws_view_current, plain.ws_view_packet}) {
        // Filled with nines so that an entry the step does not write shows up.
        int32_t view[5] = {9, 9, 9, 9, 9};
        view_of(view);
        for (int32_t v : view) EXPECT_EQ(v, 0);
    }

    // No native-wide target: the wide view closed and the target off.
    plain.ws_repeat_textured_rect_reveal(0, 0, 16, 16, 0, 0, 0, 0);
    plain.ws_nw_sync_target();
    // An ASSERT, since the lines below index the first two calls. The OR further down is zero only
    // if all four arguments are zero.
    ASSERT_EQ(g_gpu_fake_calls.size(), 2u);
    EXPECT_EQ(g_gpu_fake_calls[0].fn, "sw_wide_set_view");
    EXPECT_EQ(g_gpu_fake_calls[0].a | g_gpu_fake_calls[0].b | g_gpu_fake_calls[0].c |
                  g_gpu_fake_calls[0].d,
              0);
    EXPECT_EQ(g_gpu_fake_calls[1].fn, "sw_wide_disable_target");
}

// This and zero_vertex answer differently from the plain record, which gives offset 0 and
// sign-extends vertices, so an attached field can be told from a kept one.
int32_t seven() { return 7; }
void zero_vertex(uint32_t, int32_t* x, int32_t* y) { *x = *y = 0; }

// The record's fields in order, to compare two records whole.
using Step = void (*)();
// Copies a record's bytes into an array, which has the == that a plain struct lacks. It relies on
// the record holding nothing but function pointers; a size that is not a multiple would make the
// memcpy run past the array, hence the static_assert.
template <typename Hooks>
std::array<Step, sizeof(Hooks) / sizeof(Step)> steps(const Hooks& h) {
    static_assert(sizeof(Hooks) % sizeof(Step) == 0);
    std::array<Step, sizeof(Hooks) / sizeof(Step)> s;
    std::memcpy(s.data(), &h, sizeof h);
    return s;
}

TEST(GpuWsHooks, AttachTakesTheFilledFieldsAndKeepsTheRest) {
    const GpuWsHooks saved = g_gpu_ws_hooks;

    g_gpu_ws_hooks = plain;
    GpuWsHooks partial{};
    partial.parse_vertex = zero_vertex;
    partial.ws_nw_offset = seven;
    // The null and the empty record come after the partial one, so they would show up if they
    // undid the two fields just attached.
    gpu_ws_attach_hooks(&partial);
    gpu_ws_attach_hooks(nullptr);
    const GpuWsHooks empty{};
    gpu_ws_attach_hooks(&empty);

    GpuWsHooks expected = plain;
    expected.parse_vertex = zero_vertex;
    expected.ws_nw_offset = seven;
    EXPECT_EQ(steps(g_gpu_ws_hooks), steps(expected));
    EXPECT_EQ(g_gpu_ws_hooks.ws_nw_offset(), 7);

    // The checks above are EXPECTs, which go on after a failure, so the saved record still comes
    // back for the next test.
    g_gpu_ws_hooks = saved;
}

TEST_F(GpuTest, AbsentLayersLeaveTheGpuInSoftwareWithoutBanksOrSession) {
    const GpuServiceHooks saved = g_gpu_service_hooks;
    // Installed as the global record too, so that the backend request at the end of the test runs
    // with no OpenGL service in place.
    g_gpu_service_hooks = g_gpu_absent_services;
    const GpuServiceHooks& absent = g_gpu_absent_services;
    EXPECT_EQ(absent.gl_backend_get(), nullptr);
    EXPECT_EQ(absent.gl_renderer_select_texture_bank(3), 0);
    EXPECT_EQ(absent.gl_renderer_select_texture_bank_live_clut(3), 0);
    EXPECT_EQ(absent.gl_renderer_texture_banks_supported(), 0);
    // Command 0x34 is a shaded textured triangle, nine words long, so the hook gets a packet of
    // full length and still answers bank 0.
    const uint32_t packet[9] = {0x34FFFFFFu, 0, 0x7F000000u, 0, 0, 0, 0x7F000000u, 0, 0};
    EXPECT_EQ(absent.mod_texture_packet_bank(0x1000, packet, 9), 0u);
    EXPECT_EQ(absent.psx_netplay_active(), 0);
    // These two return nothing; the check is that their fields are filled and can be called.
    absent.mod_runtime_on_vblank();
    absent.text_xlate_vram_upload(0, 0, 16, 16);

    // Asked for OpenGL, the GPU stays on the software backend.
    testing::internal::CaptureStdout();
    gr_set_backend(1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_NE(log.find("opengl requested but unavailable"), std::string::npos) << log;
    g_gpu_service_hooks = saved;
}

// Any non-null pointer would do: the attach test compares fields and does not select this backend.
const RendererBackend* some_renderer() { return &SW_BACKEND; }
int always() { return 1; }

TEST(GpuServiceHooks, AttachTakesTheFilledFieldsAndKeepsTheRest) {
    const GpuServiceHooks saved = g_gpu_service_hooks;
    g_gpu_service_hooks = g_gpu_absent_services;
    GpuServiceHooks partial{};
    partial.gl_backend_get = some_renderer;
    partial.psx_netplay_active = always;
    gpu_attach_service_hooks(&partial);
    gpu_attach_service_hooks(nullptr);
    const GpuServiceHooks empty{};
    gpu_attach_service_hooks(&empty);

    // Built by direct assignment on the absent base, so the expected record does not depend on the
    // attach function being tested.
    GpuServiceHooks expected = g_gpu_absent_services;
    expected.gl_backend_get = some_renderer;
    expected.psx_netplay_active = always;
    EXPECT_EQ(steps(g_gpu_service_hooks), steps(expected));
    g_gpu_service_hooks = saved;
}

}  // namespace
