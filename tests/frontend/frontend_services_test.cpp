// The frontend's services: the mod setters' ranges, stored values and exact
// console lines, the save-state notifications and the frame hooks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fakes/frontend_neighbours_fake.h"
#include "fakes/savestate_services_fake.h"
#include "host/frontend/frontend_diag.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "render/widescreen/render_pass_services.h"
#include "state/savestate_notices.h"
#include "runtime/core/port_load_attention.h"

namespace {

struct Lines {
    std::string out, err;
};

template <typename F>
Lines captured(F&& f, int* result) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    *result = f();
    Lines l;
    l.out = testing::internal::GetCapturedStdout();
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

struct SetterCase {
    const char* what;
    std::function<int()> call;
    int result;
    const char* out;
    const char* err;
};

class FrontendServices : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
        g_settings.ws.adaptive_view = 0;
        g_settings.ws.adaptive_max_num = 16;
        g_settings.ws.adaptive_max_den = 9;
        g_settings.video.vsync = 1;
        g_settings.present.frame_period_ms = g_settings.present.guest_frame_period_ms =
            1000.0 / 59.94;
        g_settings.mod.native_vblank_rate = 0;
        g_settings.mod.load_wall_multiplier = g_settings.mod.load_release_frames = -1;
        g_settings.mod.disc_speed_divisor = g_settings.mod.disc_instant_rate = -1;
        g_settings.mod.texfilter = -1;
        g_settings.video.scanlines = 0;
        g_settings.video.scanline_strength = 0.5f;
    }
    void TearDown() override { SetUp(); }

    static void run(const SetterCase& c) {
        SCOPED_TRACE(c.what);
        int r = -1;
        const Lines l = captured(c.call, &r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(l.out, c.out);
        EXPECT_EQ(l.err, c.err);
    }
};

TEST_F(FrontendServices, DisplayAspectSettersAcceptNothingNarrowerThanFourThree) {
    const SetterCase cases[] = {
        {"4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
         "brantovex: mod selected fixed display aspect 4:3\n", ""},
        {"16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
         "brantovex: mod selected fixed display aspect 16:9\n", ""},
        {"3:4", [] { return psx_mod_set_fixed_display_aspect(3, 4); }, 0, "",
         "brantovex: mod rejected invalid display aspect 3:4\n"},
        {"100:9", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
         "brantovex: mod rejected invalid display aspect 100:9\n"},
        {"fixed 0:0", [] { return psx_mod_set_fixed_display_aspect(0, 0); }, 0, "",
         "brantovex: mod rejected invalid display aspect 0:0\n"},
        {"adaptive 0:0", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
         "brantovex: mod selected adaptive display aspect (initial 16:9, fit to window, no upper "
         "aspect limit)\n",
         ""},
        {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
         "brantovex: mod selected adaptive display aspect (initial 16:9, range 4:3 through "
         "21:9)\n",
         ""},
        {"adaptive 3:4", [] { return psx_mod_set_adaptive_display_aspect(3, 4); }, 0, "",
         "brantovex: mod rejected invalid adaptive display aspect 3:4\n"},
    };
    for (const SetterCase& c : cases) run(c);
    // The refusals left the last accepted values.
    EXPECT_EQ(g_settings.video.aspect_num, 16);
    EXPECT_EQ(g_settings.video.aspect_den, 9);
    EXPECT_EQ(g_settings.ws.adaptive_view, 1);
    EXPECT_EQ(g_settings.ws.adaptive_max_num, 21);
    EXPECT_EQ(g_settings.ws.adaptive_max_den, 9);
    run({"fixed turns adaptive off", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
         "brantovex: mod selected fixed display aspect 4:3\n", ""});
    EXPECT_EQ(g_settings.ws.adaptive_view, 0);
}

TEST_F(FrontendServices, NativeVblankRateSixtyKeepsVsyncZeroUncaps) {
    run({"60", [] { return psx_mod_set_native_vblank_rate(60); }, 1,
         "brantovex: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n", ""});
    EXPECT_EQ(g_settings.video.vsync, 1);
    EXPECT_TRUE(g_settings.mod.native_vblank_rate);
    EXPECT_DOUBLE_EQ(g_settings.present.guest_frame_period_ms, 1000.0 / 60);
    run({"59", [] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
         "brantovex: mod rejected invalid native VBlank rate 59 FPS\n"});
    EXPECT_DOUBLE_EQ(g_settings.present.frame_period_ms, 1000.0 / 60);
    run({"120", [] { return psx_mod_set_native_vblank_rate(120); }, 1,
         "brantovex: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n", ""});
    EXPECT_EQ(g_settings.video.vsync, 0);
    g_settings.video.vsync = 1;
    run({"0", [] { return psx_mod_set_native_vblank_rate(0); }, 1,
         "brantovex: mod selected uncapped native guest VBlank pacing\n", ""});
    EXPECT_EQ(g_settings.video.vsync, 0);
    EXPECT_EQ(g_settings.present.frame_period_ms, 0.0);
    EXPECT_EQ(g_settings.present.guest_frame_period_ms, 0.0);
}

TEST_F(FrontendServices, LoadingSettersCheckTheirRangesSilently) {
    const SetterCase cases[] = {
        {"disc 0,0", [] { return psx_mod_set_disc_speed(0, 0); }, 0, "",
         "brantovex: mod rejected disc speed (divisor 0, instant budget 0)\n"},
        {"disc 1025,4", [] { return psx_mod_set_disc_speed(1025, 4); }, 0, "",
         "brantovex: mod rejected disc speed (divisor 1025, instant budget 4)\n"},
        {"disc 0,257", [] { return psx_mod_set_disc_speed(0, 257); }, 0, "",
         "brantovex: mod rejected disc speed (divisor 0, instant budget 257)\n"},
        {"disc 2,999", [] { return psx_mod_set_disc_speed(2, 999); }, 1, "", ""},
        {"load 0,60", [] { return psx_mod_set_load_acceleration(0, 60); }, 1, "", ""},
        {"load 0,61", [] { return psx_mod_set_load_acceleration(0, 61); }, 0, "",
         "brantovex: mod rejected load acceleration (multiplier 0, release frames 61)\n"},
        {"load 1025,1", [] { return psx_mod_set_load_acceleration(1025, 1); }, 0, "",
         "brantovex: mod rejected load acceleration (multiplier 1025, release frames 1)\n"},
        {"mode 0,2", [] { return psx_mod_set_controller_mode_override(0, 2); }, 1, "", ""},
        {"mode 1,1", [] { return psx_mod_set_controller_mode_override(1, 1); }, 0, "",
         "brantovex: mod rejected controller-mode override (player 1, mode 1)\n"},
        {"fmv 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0, "",
         "brantovex: mod rejected invalid auto-skip-FMV value 2\n"},
        {"fmv 1", [] { return psx_mod_set_auto_skip_fmv(1); }, 1,
         "brantovex: mod enabled automatic FMV skipping\n", ""},
        {"bezel null", [] { return psx_mod_set_bezel_artwork(nullptr); }, 0, "",
         "brantovex: mod rejected empty bezel artwork path\n"},
        {"blend 1", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
         "brantovex: frame-interpolation blend = motion-adaptive clarity\n", ""},
        {"blend 3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
         "brantovex: mod rejected invalid frame-interpolation blend 3\n"},
        {"source 1", [] { return psx_mod_set_frame_interpolation_source(1); }, 1,
         "brantovex: frame-interpolation source = guest frame flips\n", ""},
        {"interp 59", [] { return psx_mod_set_frame_interpolation(59); }, 0, "",
         "brantovex: mod rejected invalid interpolated frame rate 59 FPS\n"},
    };
    for (const SetterCase& c : cases) run(c);
    EXPECT_EQ(g_settings.mod.disc_speed_divisor, 2);
    EXPECT_EQ(g_settings.mod.disc_instant_rate, -1);  // the budget is ignored
    EXPECT_EQ(g_settings.mod.load_wall_multiplier, 0);
    EXPECT_EQ(g_settings.mod.load_release_frames, 60);
    EXPECT_EQ(g_settings.mod.controller_mode_override, 2);
    run({"disc 0,16", [] { return psx_mod_set_disc_speed(0, 16); }, 1, "", ""});
    EXPECT_EQ(g_settings.mod.disc_instant_rate, 16);
    g_settings.fmv.auto_skip_fmv = 0;
    g_settings.present.frame_interpolation_blend = g_settings.present.frame_interpolation_source =
        0;
}

TEST_F(FrontendServices, TextureFilterIgnoresThreeAndScanlinesKeepAStrengthOutOfRange) {
    psx_mod_set_texture_filter(2);
    EXPECT_EQ(g_settings.mod.texfilter, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_mod_set_texture_filter(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_settings.mod.texfilter, 2);

    EXPECT_EQ(psx_video_set_scanlines(1, 1.5f), 1);
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 0.5f);
    EXPECT_EQ(psx_video_set_scanlines(7, 0.25f), 1);
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 0.25f);
    EXPECT_EQ(psx_video_set_scanlines(0, -1.0f), 0);
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
}

TEST_F(FrontendServices, ControllerPolicyNeedsPlayerOneACallbackAndAMode) {
    auto policy = [](const ControllerPolicyQuery*) -> uint32_t { return 2; };
    run({"no callback", [] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0); },
         0, "",
         "brantovex: mod rejected controller-presentation policy (player 0, initial mode 1)\n"});
    run({"mode 3", [&] { return psx_mod_set_controller_presentation_policy(0, policy, 3, 0); }, 0,
         "",
         "brantovex: mod rejected controller-presentation policy (player 0, initial mode 3)\n"});
    EXPECT_EQ(pad_input_state().g_mod_controller_policy.callback, nullptr);
    run({"ok", [&] { return psx_mod_set_controller_presentation_policy(0, policy, 2, 5); }, 1, "",
         ""});
    const ControllerPolicy& p = pad_input_state().g_mod_controller_policy;
    EXPECT_NE(p.callback, nullptr);
    EXPECT_EQ(p.initial_mode, 2u);
    EXPECT_EQ(p.config_capable, 1u);
    pad_input_state().g_mod_controller_policy = ControllerPolicy{};
}

uint32_t s_now = 5000;
uint32_t fake_now() { return s_now; }

TEST_F(FrontendServices, NotificationsShowTheSlotFromOneAndALoadArmsTheGuard) {
    host_osd_set_clock(fake_now);
    frontend_events_set_clock(fake_now, nullptr);
    struct Case {
        int is_load, slot, ok;
        const char* text;
    };
    const Case cases[] = {{0, 0, 1, "Saved slot 1"},
                          {0, 11, 0, "Save failed slot 12"},
                          {1, 4, 0, "Load failed slot 5"},
                          {1, 0, 1, "Loaded slot 1"}};
    g_savestate_fake = SavestateServicesFake{};
    pad_input_state().g_savestate_input_guard_max_until = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        uint32_t until = 0;
        EXPECT_EQ(std::string(host_osd_message(&until)), c.text);
        EXPECT_EQ(until, s_now + 2000);
    }
    EXPECT_EQ(g_savestate_fake.slots_changed, 1);  // only the good save
    EXPECT_EQ(pad_input_state().g_savestate_input_guard_min_until, s_now + 90);
    EXPECT_EQ(pad_input_state().g_savestate_input_guard_max_until, s_now + 700);

    psx_frontend_on_savestate_refused(1, 7, "Cannot load now");
    uint32_t until = 0;
    EXPECT_EQ(std::string(host_osd_message(&until)), "Cannot load now");
    EXPECT_EQ(until, s_now + 3000);
    pad_input_state().g_savestate_input_guard_min_until = 0;
    pad_input_state().g_savestate_input_guard_max_until = 0;
    host_osd_set_clock(nullptr);
    frontend_events_set_clock(nullptr, nullptr);
}

TEST_F(FrontendServices, AStateLoadRestartsPacingAndLeavesTheProbeOffWithoutItsSwitch) {
    unsetenv("PSX_POST_LOAD_PROBE");
    frontend_diag_reset();
    s_frame_pacer = 12345;
    psx_cycle_diag_set(1);
    const int resets = g_frontend_fake_projection_resets;
    const int mod_loads = g_frontend_fake_mod_state_loads;
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_frontend_fake_projection_resets, resets + 1);   // captures never span a load
    EXPECT_EQ(g_frontend_fake_mod_state_loads, mod_loads + 1);  // mods write their plan again
    EXPECT_EQ(s_frame_pacer, 0u);
    EXPECT_EQ(g_plp_cycle_diag, 0u);
    EXPECT_EQ(post_load_probe_left(), 0);

    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    frontend_diag_reset();
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
              "live_pc/ci/adv diag on)\n");
    EXPECT_EQ(post_load_probe_left(), 300);
    EXPECT_EQ(g_plp_cycle_diag, 1u);
    unsetenv("PSX_POST_LOAD_PROBE");
    frontend_diag_reset();
    psx_cycle_diag_set(0);
}

std::string s_hook_order;
TEST_F(FrontendServices, FrameHooksRunInRegistrationOrderAndNullIsIgnored) {
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { s_hook_order += "a"; });
    mod_register_frame_hook([] { s_hook_order += "b"; });
    mod_frame_hooks_run();
    mod_frame_hooks_run();
    EXPECT_EQ(s_hook_order, "abab");
}

// Save states and the render passes reach the frontend only through the
// records it fills: a field left at its default would drop a notice (mods
// not re-applied after a load, no message) or refuse every interpolation
// setting, without a word. Any program linking the frontend is attached
// before main; the program and the runner attach again where they start.
void expect_frontend_attached(const char* when) {
    const SavestateNotices& n = g_savestate_notices;
    EXPECT_EQ(n.slot_done, psx_frontend_on_savestate_notify) << when;
    EXPECT_EQ(n.slot_refused, psx_frontend_on_savestate_refused) << when;
    const struct {
        const char* name;
        void (*attached)(void), (*owner)(void);
    } loads[] = {
        {"state loaded", n.state_loaded, psx_frontend_on_savestate_loaded},
        {"snapshot loaded", n.snapshot_loaded, psx_frontend_on_rb_snap_loaded},
    };
    for (const auto& f : loads) EXPECT_EQ(f.attached, f.owner) << f.name << ", " << when;
    EXPECT_EQ(n.message, host_osd_push) << when;
    const struct {
        const char* name;
        void (*attached)(char*, size_t), (*owner)(char*, size_t);
    } keys[] = {
        {"menu key", n.menu_key_label, psx_frontend_menu_key_label},
        {"rewind key", n.rewind_key_label, psx_frontend_rewind_key_label},
    };
    for (const auto& f : keys) EXPECT_EQ(f.attached, f.owner) << f.name << ", " << when;

    const RenderPassServices& p = g_render_pass_services;
    EXPECT_EQ(p.presentation_fast_forward, psx_presentation_fast_forward) << when;
    const struct {
        const char* name;
        int (*attached)(unsigned), (*owner)(unsigned);
    } setters[] = {
        {"rate", p.set_frame_interpolation, psx_mod_set_frame_interpolation},
        {"blend", p.set_frame_interpolation_blend, psx_mod_set_frame_interpolation_blend},
        {"source", p.set_frame_interpolation_source, psx_mod_set_frame_interpolation_source},
    };
    for (const auto& f : setters) EXPECT_EQ(f.attached, f.owner) << f.name << ", " << when;
}

TEST(FrontendAttach, SaveStatesAndRenderPassesReachTheFrontend) {
    expect_frontend_attached("before main");
    const SavestateNotices notices = g_savestate_notices;
    const RenderPassServices passes = g_render_pass_services;
    g_savestate_notices = SavestateNotices{};
    g_render_pass_services =
        RenderPassServices{passes.rewind_is_open, passes.selfcheck_resim_active};
    frontend_attach_services();
    expect_frontend_attached("at start-up");
    g_savestate_notices = notices;
    g_render_pass_services = passes;
}

}  // namespace

// The resolution the debug server reports: the environment's internal
// resolution wins over the settings', the window asked for high pixel
// density only with a raised scale, and without a window its sizes are 0.
TEST_F(FrontendServices, ResolutionInfoReportsWhatIsInForce) {
    const auto saved = g_settings.video;
    struct Case {
        int internal_res, env, requested_scale, expect_res, expect_hidpi;
    } cases[] = {{1080, 0, 5, 1080, 1}, {1080, 720, 3, 720, 1}, {0, 0, 1, 0, 0}, {-1, 0, 1, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect_res);
        g_settings.video.internal_res = c.internal_res;
        g_settings.video.internal_res_env = c.env;
        g_settings.video.requested_scale = c.requested_scale;
        g_settings.video.scale_applies = 1;
        g_settings.video.ref_lines = 224;
        frontend_gl_request_context();
        int res = 99, ref = 99, scale = 99, hidpi = 99, ww = 99, wh = 99, pw = 99, ph = 99;
        psx_video_resolution_info(&res, &ref, &scale, &hidpi, &ww, &wh, &pw, &ph);
        EXPECT_EQ(res, c.expect_res);
        EXPECT_EQ(ref, 224);
        EXPECT_EQ(scale, c.requested_scale);
        EXPECT_EQ(hidpi, c.expect_hidpi);
        EXPECT_EQ(ww | wh | pw | ph, 0) << "no window";
    }
    psx_video_resolution_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);  // every out may be left out
    g_settings.video = saved;
}
