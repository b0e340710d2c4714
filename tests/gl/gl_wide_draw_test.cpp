// Drawing into the native-wide surfaces through the GPU core: with the full
// mirror every batch is drawn again into the surface, at once or through the
// high-resolution window's replay, and on the fast path the centre is brought
// over from the colour target or the window's tile; either way its centre
// band must show what the colour target shows while primitives reaching past
// the framebuffer land in the margins.
#include <cstdio>
#include <string>
#include <vector>

#include "gl_gpu_fixture.h"
#include "gl_pass_fixture.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_interp_internal.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_wide.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/sw/sw_wide_services.h"

using namespace gltest;

namespace {

constexpr int kScale = 2, kWide = 400, kOff = 40;

struct Pictures {
    std::vector<uint32_t> wide, target;  // 800 x 480 and 640 x 480
};

class WideDrawing : public GlScaledGpu {
protected:
    // A scene over a black framebuffer at base 0: triangles inside the
    // centre band (flat, shaded, semi-transparent, textured) and two that
    // reach past its left and right edges.
    static void draw_scene() {
        gp0({0x02000000u, vertex(0, 0), 240u << 16 | 320u});
        glb_wide_clear(0, 0, 240, 0);
        upload_background(512, 0, 64, 64);
        gp0({0x2000A0F0u, vertex(20, 20), vertex(150, 40), vertex(60, 200)});
        gp0({0x300000FFu, vertex(200, 20), 0x0000FF00u, vertex(300, 60), 0x00FF0000u,
             vertex(230, 200)});
        gp0({0xE1000000u | 1u << 5});
        gp0({0x22406080u, vertex(40, 60), vertex(260, 90), vertex(120, 180)});
        gp0({0xE1000000u | 2u << 7 | 8u});
        gp0({0x65808080u, vertex(100, 100), 0u, 48u << 16 | 48u});
        gp0({0x2000FF00u, vertex(-30, 100), vertex(60, 110), vertex(-10, 220)});
        gp0({0x200000FFu, vertex(300, 10), vertex(350, 30), vertex(310, 90)});
    }

    Pictures pictures(bool window, bool fast) {
        Pictures p;
        p.wide.assign(size_t(kWide * kScale) * 480, 0);
        p.target.assign(size_t(640) * 480, 0);
        const bool tiled = bring_up(kScale, window);
        gl_renderer_set_wide_fast(fast ? 1 : 0);
        gr_wide_configure(kWide, kOff);
        gr_wide_set_target(0);
        const bool surface = gls.g_wide_cur != 0;
        draw_scene();
        const int wide_px = gr_render_wide_display(p.wide.data(), kWide * kScale * 4, 0, 0, 240);
        int w = 0, h = 0;
        const int target_px = gl_renderer_read_display_hires(0, 0, 320, 240, p.target.data(),
                                                             int(p.target.size()), &w, &h);
        gl_renderer_set_wide_fast(1);
        const std::string log = take_down();
        EXPECT_TRUE(tiled && surface) << log;
        EXPECT_EQ(wide_px, kWide * kScale * 480) << log;
        EXPECT_EQ(target_px, 640 * 480) << log;
        return p;
    }

    // The surface pixel of VRAM column x, row y (native), by its centre.
    static uint32_t wide_at(const Pictures& p, int x, int y) {
        const int col = (x + kOff) * kScale + 1, row = y * kScale + 1;
        return p.wide[size_t(row) * size_t(kWide * kScale) + size_t(col)];
    }
};

TEST_F(WideDrawing, TheCentreBandShowsTheTargetAndTheMarginsWhatReachesThem) {
    // The full mirror draws every batch into the surface; the fast path
    // brings the centre over from the target or the window's tile.
    for (int run = 0; run < 4; ++run) {
        const bool window = run & 1, fast = run & 2;
        SCOPED_TRACE(std::string(window ? "window on (replayed)" : "window off (drawn at once)") +
                     (fast ? ", fast centre" : ", full mirror"));
        const Pictures p = pictures(window, fast);
        if (HasFatalFailure()) return;
        int differing = 0, first = -1;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint32_t a = p.target[size_t(y) * 640 + size_t(x)];
                const uint32_t b =
                    p.wide[size_t(y) * size_t(kWide * kScale) + size_t(kOff * kScale + x)];
                if (a != b && differing++ == 0) first = y * 640 + x;
            }
        EXPECT_EQ(differing, 0) << "first at x " << first % 640 << " y " << first / 640;
        // Left of column 0 and right of column 319: the two reaching
        // triangles, and black where nothing reached.
        EXPECT_EQ(wide_at(p, -15, 150) & 0xFFFFFFu, 0x00F800u);
        EXPECT_EQ(wide_at(p, 330, 30) & 0xFFFFFFu, 0xF80000u);
        EXPECT_EQ(wide_at(p, -35, 10) & 0xFFFFFFu, 0u);
        EXPECT_EQ(wide_at(p, 355, 200) & 0xFFFFFFu, 0u);
    }
}

}  // namespace

namespace {

// The presenter's captures, as top-down RGB rows of the 64 x 64 window.
std::vector<uint8_t> g_window;
int g_capture;

const GlPresentHost kCapturingHost = {
    nullptr,
    nullptr,
    [](char* path, int size) {
        std::snprintf(path, size_t(size), "wide.png");
        return g_capture;
    },
    [](const char*, const uint8_t* rgb, unsigned w, unsigned h) {
        g_window.assign(rgb, rgb + size_t(w) * h * 3);
        return 1;
    },
    nullptr,
};

class WidePresent : public GlReady {
protected:
    void SetUp() override {
        GlReady::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gl_renderer_set_present_host(&kCapturingHost);
        gl_renderer_present_probe_reset();
        gl_renderer_set_display_aspect(5, 3);
    }
    void TearDown() override {
        gl_renderer_set_present_host(nullptr);
        gl_renderer_set_display_aspect(4, 3);
        GlReady::TearDown();
    }
    static uint64_t skips() {
        uint64_t n = 0;
        gl_renderer_present_probe_take(&n, nullptr, nullptr, nullptr);
        return n;
    }
    static uint32_t window_rgb(int x, int y) {
        const uint8_t* p = &g_window[(size_t(y) * 64 + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

TEST_F(WidePresent, ShowsTheSurfaceWithItsMarginsAndSkipsAnUnchangedFrame) {
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "no native-wide geometry";
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    glb_wide_clear_margins(0, 0, 240, 0x001F, 1);
    glb_fill_rect(0, 0, 320, 240, 0x03E0);
    gl_renderer_invalidate_present();
    g_capture = 1;
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    g_capture = 0;
    ASSERT_EQ(g_window.size(), size_t(64) * 64 * 3);
    // 400:240 fills the 64 columns, 38 rows from row 13: red left margin,
    // the green centre brought over from the colour target, black right.
    EXPECT_EQ(window_rgb(1, 32), 0xFF0000u);
    EXPECT_EQ(window_rgb(32, 32), 0x00F800u);
    EXPECT_EQ(window_rgb(62, 32), 0u);
    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.src_w, 400);

    for (int i = 0; i < 8; ++i) gl_renderer_present_wide_fbo(0, 0, 240, 0);
    skips();
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
    EXPECT_EQ(skips(), 1u) << "an unchanged frame skips";
    glb_fill_rect(900, 200, 1, 1, 0x7FFF);
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
    EXPECT_EQ(skips(), 0u) << "a drawn pixel in its rows draws, whatever its column";
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no surface for that base";
}

TEST_F(WidePresent, TakesTheFrameSnapshotWhetherItDrawsOrSkips) {
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; ++i) {
        gls.s_bdg_applied = uint64_t(i + 1);
        gls.s_bdg_prims = 7;
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        EXPECT_EQ(g_bdg_applied, i + 1) << "present " << i;
        EXPECT_EQ(g_bdg_prims, 7);
        EXPECT_EQ(gls.s_bdg_applied, 0u);
        EXPECT_EQ(g_bdg_w, 400);
    }
    EXPECT_EQ(skips(), 1u) << "the ninth, unchanged, skipped";
}

// While blending, the native-wide present captures the surface at its full
// width and the blend presenter presents it; an unchanged frame is captured
// again rather than skipped.
TEST_F(WidePresent, BlendingCapturesTheSurfaceAndPresentsBlendedPairs) {
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    glb_wide_clear_margins(0, 0, 240, 0x001F, 1);
    glb_fill_rect(0, 0, 320, 240, 0x03E0);
    gl_renderer_invalidate_present();
    testing::internal::CaptureStdout();
    // A 10 Hz source blended at 20 Hz: a slow build has 150 ms between two
    // frames before the second frame's slots have all passed.
    gl_renderer_set_interpolation(1, 10, 20, 10, 0);
    gl_renderer_set_interpolation_source(0);
    testing::internal::GetCapturedStdout();
    const auto captures = [] {
        uint64_t n = 0;
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &n, nullptr);
        return n;
    };
    const uint64_t captures_before = captures();
    for (int frame = 1; frame <= 2; ++frame) {
        const uint64_t before = gl_renderer_pres_total();
        gls.s_bdg_applied = 5;
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        EXPECT_EQ(g_bdg_applied, 5) << "the frame snapshot, blending or not";
        // Two slots an interval at twice the source rate; a slot a slow
        // machine (a sanitizer build) missed is dropped, never shown late.
        const uint64_t made = gl_renderer_pres_total() - before;
        ASSERT_GE(made, 1u) << "frame " << frame;
        ASSERT_LE(made, 2u) << "frame " << frame;
        for (uint64_t q = before; q < before + made; ++q) {
            GlPresentRecord r{};
            ASSERT_EQ(gl_renderer_pres_get(q, &r), 1);
            EXPECT_EQ(r.kind, 4);
            EXPECT_EQ(r.src_w, 400);
            EXPECT_EQ(r.src_h, 240);
            EXPECT_EQ(r.view_w, 64) << "fitted at the display aspect";
        }
        EXPECT_EQ(captures() - captures_before, uint64_t(frame));
    }
    EXPECT_EQ(skips(), 0u);
    EXPECT_EQ(interp_state().s_interp_source_path, 1);
    // The hold copy is the surface picture, shown again at the display aspect.
    g_capture = 1;
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    g_capture = 0;
    EXPECT_EQ(window_rgb(1, 32), 0xFF0000u);
    EXPECT_EQ(window_rgb(32, 32), 0x00F800u);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    testing::internal::GetCapturedStdout();
}

// A backdrop stretched into the surface stays stretched on the fast centre
// path: the centre band drawn before it comes over from the target, and
// the present's blit does not put the unstretched backdrop back. The
// frame after the present takes the fast path again.
TEST_F(WideDrawing, AStretchedBackdropKeepsItsStretchOnTheFastCentre) {
    g_ws_bd_phase_mode = 0;  // in the band: backdrop, stretched by 400 / 320
    Pictures p[2];
    for (int fast = 0; fast < 2; ++fast) {
        p[fast].wide.assign(size_t(kWide * kScale) * 480, 0);
        bring_up(kScale, false);
        gl_renderer_set_wide_fast(fast);
        gr_wide_configure(kWide, kOff);
        gr_wide_set_target(0);
        gp0({0x02000000u, vertex(0, 0), 240u << 16 | 320u});
        glb_wide_clear(0, 0, 240, 0);
        upload_background(512, 0, 64, 64);
        gp0({0x2000FF00u, vertex(100, 20), vertex(140, 20), vertex(100, 100)});
        gp0({0xE1000000u | 2u << 7 | 8u});
        gp0({0x65808080u, vertex(200, 120), 0u, 40u << 16 | 40u});
        EXPECT_GT(gr_render_wide_display(p[fast].wide.data(), kWide * kScale * 4, 0, 0, 240), 0);
        if (fast) {
            EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
            EXPECT_EQ(wide_centre_direct(GLuint(gls.g_wide_cur)), 0) << "presented: fast again";
        }
        gl_renderer_set_wide_fast(1);
        take_down();
    }
    g_ws_bd_phase_mode = 1;
    // The triangle's left edge, 100 - (160 - 100) / 4 = 85; the
    // rectangle's right edge, 240 + 80 / 4 = 260.
    EXPECT_EQ(wide_at(p[1], 88, 30) & 0xFFFFFFu, 0x00F800u);
    EXPECT_NE(wide_at(p[1], 258, 130) & 0xFFFFFFu, 0u);
    int differing = 0;
    for (size_t i = 0; i < p[0].wide.size(); ++i) differing += p[0].wide[i] != p[1].wide[i];
    EXPECT_EQ(differing, 0) << "the fast centre as the full mirror";
}

}  // namespace

namespace {

class WideBackdrop : public GlGpu {
protected:
    void SetUp() override {
        GlGpu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gr_wide_configure(400, 40);
        gr_wide_set_target(0);
        ASSERT_NE(gls.g_wide_cur, 0);
    }
    void TearDown() override {
        g_ws_bd_phase_mode = 1;
        g_gpu_ws.g_ws_bd_stretch_pct = 0;
        g_ws_tex_edge_pct = 0;
        gl_renderer_set_wide_fast(1);
        GlGpu::TearDown();
    }
};

// The stretch diagnostics describe the last presented frame: its counters,
// the wide surface and the source range of its gated and its backdrop
// primitives, restarted by each present.
TEST_F(WideBackdrop, StretchDiagnosticsDescribeTheLastPresentedFrame) {
    g_ws_bd_phase_mode = 0;
    g_gpu_ws.g_ws_bd_stretch_on = 1;
    const int backdrop[3] = {0, 320, 100}, world[3] = {-60, 100, 50};
    struct Prim {
        uint32_t source;
        const int* xs;
    } prims[] = {{0x80012340u, world},
                 {0x80012000u, backdrop},
                 {0x00013000u, world},
                 {0xFFFFFFFFu, backdrop},
                 {0x80011800u, backdrop}};
    for (const Prim& p : prims) {
        bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = p.source;
        bd_prim_gate(p.xs, 3, 1);
    }
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = bx_gpu::kNoSource;
    gls.s_bdg_applied = 2;
    gls.s_bdg_prims = 5;
    gl_perf_present_enter();
    WsStretchDiag d{};
    psx_ws_bd_stretch_diag(&d);
    EXPECT_EQ(d.applied, 2);
    EXPECT_EQ(d.prims, 5);
    EXPECT_EQ(d.wide_cur, 1);
    EXPECT_EQ(d.base, 0);
    EXPECT_EQ(d.wide_w, 400);
    EXPECT_EQ(d.off, 40);
    EXPECT_EQ(d.bd_lo, 0x00011800u) << "a packet without a source counts in no range";
    EXPECT_EQ(d.bd_hi, 0x00012000u);
    EXPECT_EQ(d.src_lo, 0x00011800u);
    EXPECT_EQ(d.src_hi, 0x00013000u);

    gl_perf_present_enter();  // a frame that gated nothing
    psx_ws_bd_stretch_diag(&d);
    EXPECT_EQ(d.applied, 0);
    EXPECT_EQ(d.bd_lo, 0u);
    EXPECT_EQ(d.bd_hi, 0u);
    EXPECT_EQ(d.src_lo, 0u);
    EXPECT_EQ(d.src_hi, 0u);
    psx_ws_bd_stretch_diag(nullptr);
}

TEST_F(WideBackdrop, TheGateAndTheStretchFollowTheSettings) {
    g_ws_bd_phase_mode = 0;  // the geometric test, 24 columns of tolerance
    struct Gate {
        int x0, x1, on, gate;
    } gates[] = {{-24, 344, 1, 1}, {-25, 100, 1, 0}, {10, 345, 1, 0}, {0, 320, 0, 0}};
    for (const Gate& g : gates) {
        g_gpu_ws.g_ws_bd_stretch_on = g.on;
        const int xs[3] = {g.x0, g.x1, 100};
        EXPECT_EQ(bd_prim_gate(xs, 3, 1), g.gate) << g.x0 << ".." << g.x1 << " on " << g.on;
    }
    g_gpu_ws.g_ws_bd_stretch_on = 1;
    struct Stretch {
        int gate, pct, edge_pct;
        float stretch, centre;
    } stretches[] = {{0, 0, 0, 1.0f, 0.0f},      {1, 0, 0, 1.25f, 160.0f},
                     {1, 150, 0, 1.5f, 160.0f},  {2, 0, 0, -1.25f, 160.0f},
                     {2, 0, 200, -2.0f, 160.0f}, {1, 100, 0, 1.0f, 160.0f}};
    for (const Stretch& c : stretches) {
        g_gpu_ws.g_ws_bd_stretch_pct = c.pct;
        g_ws_tex_edge_pct = c.edge_pct;
        const uint64_t before = gls.s_bdg_applied;
        float k = 0, centre = 0;
        wide_bd_scale(c.gate, &k, &centre);
        EXPECT_FLOAT_EQ(k, c.stretch) << "gate " << c.gate << " pct " << c.pct;
        EXPECT_FLOAT_EQ(centre, c.centre);
        EXPECT_EQ(gls.s_bdg_applied - before, k != 1.0f ? 1u : 0u);
    }
}

// The ablation switch: only 0 draws a primitive reaching the margin into the
// surface; 2 sets the surface up and draws nothing, 3 draws into the colour
// target instead, 1 skips the surface altogether.
TEST_F(WideBackdrop, OnlyAblationZeroDrawsIntoTheSurface) {
    for (int ablate = 0; ablate < 4; ++ablate) {
        gl_renderer_set_ws_ablate(0);
        glb_wide_clear(0, 0, 240, 0);
        gl_renderer_set_ws_ablate(ablate);
        gp0({0x2000FF00u, vertex(-30, 100), vertex(60, 110), vertex(-10, 220)});
        std::vector<uint32_t> wide(size_t(400) * 240);
        ASSERT_EQ(gr_render_wide_display(wide.data(), 400 * 4, 0, 0, 240), 400 * 240);
        EXPECT_EQ(wide[size_t(150) * 400 + 25] & 0xFFFFFFu, ablate == 0 ? 0x00F800u : 0u)
            << "ablation " << ablate;
    }
    gl_renderer_set_ws_ablate(0);
}

// A semi-transparent rectangle over the whole centre band is drawn once
// across the surface, margins included, and not a second time by its batch.
TEST_F(WideBackdrop, ABandWideRectangleBlendsOnceAcrossTheWholeSurface) {
    gl_renderer_set_wide_fast(0);
    gp0({0x02000000u, vertex(0, 0), 240u << 16 | 320u});
    glb_wide_clear(0, 0, 240, 0);
    gp0({0xE1000000u | 1u << 5});
    gp0({0x62000040u, vertex(0, 20), 100u << 16 | 320u});
    std::vector<uint32_t> wide(size_t(400) * 240);
    ASSERT_EQ(gr_render_wide_display(wide.data(), 400 * 4, 0, 0, 240), 400 * 240);
    uint32_t target = 0;
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(160, 50, 1, 1, &target, 1, &w, &h), 1);
    EXPECT_EQ(target & 0xFFFFFFu, 0x400000u);
    for (int x : {5, 200, 395})
        EXPECT_EQ(wide[size_t(50) * 400 + size_t(x)] & 0xFFFFFFu, 0x400000u) << "column " << x;
    EXPECT_EQ(wide[size_t(10) * 400 + 200] & 0xFFFFFFu, 0u) << "above the rectangle";
}

}  // namespace

namespace {

// A render pass over the top 100 rows with a native-wide surface at base 0:
// the pass's backup covers only its own rows of the surface, so wide drawing
// during the pass must keep to those rows, or it would stay behind after
// the pass is undone.
class WidePass : public PassesOver<GlGpu> {
protected:
    void SetUp() override {
        PassesOver<GlGpu>::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gr_wide_configure(400, 40);
        gr_wide_set_target(0);
        ASSERT_NE(gls.g_wide_cur, 0);
        glb_wide_clear(0, 0, 240, 0);
        g_pass_blend_fake.view.capture_h = 100;
    }
    // A green triangle over rows 150 to 220 that reaches left of column 0.
    static void reaching_triangle() {
        gp0({0x2000FF00u, vertex(-30, 150), vertex(60, 160), vertex(-10, 220)});
    }
    static uint32_t margin_pixel() {
        std::vector<uint32_t> wide(size_t(400) * 240);
        EXPECT_EQ(gr_render_wide_display(wide.data(), 400 * 4, 0, 0, 240), 400 * 240);
        return wide[size_t(175) * 400 + size_t(40 - 15)] & 0xFFFFFFu;
    }
};

TEST_F(WidePass, WideDrawingKeepsToThePassRows) {
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, kW, 100, 1, 1, 0), 1);
    reaching_triangle();
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(margin_pixel(), 0u) << "drawn outside the pass rows during the pass";
    reaching_triangle();
    EXPECT_EQ(margin_pixel(), 0x00F800u) << "outside a pass it lands in the margin";
}

}  // namespace
