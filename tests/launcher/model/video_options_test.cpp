// Video and emulation options: one table per cycler, the aspect and view-mode
// steps, renderer choice and reconciliation, and the labels.
#include <string>
#include <vector>

#include "launcher/launcher_video_options.h"
#include "media_fixture.h"

namespace {

class VideoOptions : public MediaFixture {};

struct Step {
    int32_t before;
    int32_t after;
};

// Runs `cycle` on each `before` stored in `field` and checks `after`.
template <typename Fn>
void expect_steps(LauncherModel& m, int32_t& field, Fn cycle, const std::vector<Step>& steps) {
    for (const Step s : steps) {
        // Each step sets its own start value, so the rows do not depend on one another. The field
        // must belong to the same model that the cycler receives.
        field = s.before;
        cycle(&m);
        EXPECT_EQ(field, s.after) << "from " << s.before;
    }
}

TEST_F(VideoOptions, CyclersRepairForeignValues) {
    TarvoLauncherCSettings& s = m().settings;
    // Scales run from 1 to 6; the last one and values outside the range all go to 1.
    expect_steps(m(), s.window_scale, launcher_model_cycle_scale,
                 {{1, 2}, {5, 6}, {6, 1}, {9, 1}, {0, 1}, {-2, 1}});
    // An unlisted width acts like the first entry and moves on from it: 1000 goes to 1280, just as
    // 960 does.
    expect_steps(m(), s.window_width, launcher_model_cycle_window_size,
                 {{960, 1280}, {1600, 1920}, {1920, 960}, {1000, 1280}});
    expect_steps(m(), s.supersampling, launcher_model_cycle_supersampling,
                 {{0, 2}, {1, 2}, {3, 4}, {4, 1}, {7, 1}});
    // Here an unlisted value goes to the first entry itself: 3 becomes 0, not 2.
    expect_steps(m(), s.anti_aliasing, launcher_model_cycle_aa,
                 {{0, 2}, {2, 4}, {4, 8}, {8, 0}, {3, 0}});
    // 0 is a real choice, labelled "Display refresh", so the list wraps to it after 240. An
    // unlisted 100 goes to 90, the first numbered rate.
    expect_steps(m(), s.interp_fps, launcher_model_cycle_interp_fps,
                 {{0, 90}, {165, 240}, {240, 0}, {100, 90}});
    expect_steps(m(), s.fullscreen, launcher_model_cycle_fullscreen, {{0, 1}, {2, 0}, {7, 0}});
    expect_steps(m(), s.screen_kind, launcher_model_cycle_screen_kind,
                 {{0, 1}, {3, 0}, {9, 0}, {-1, 1}});

    // Gated cyclers act only while offered.
    s.fmv_filter = 9;
    // While the filter is not offered even an invalid 9 is left alone; repair happens only once
    // the host offers it.
    launcher_model_cycle_fmv_filter(&m());
    EXPECT_EQ(s.fmv_filter, 9);
    m().host.fmv_filter_offered = m().host.vsync_offered = m().host.rewind_offered = 1;
    expect_steps(m(), s.fmv_filter, launcher_model_cycle_fmv_filter, {{1, 2}, {4, 1}, {9, 1}});
    expect_steps(m(), s.vsync, launcher_model_cycle_vsync, {{1, 2}, {3, 1}, {0, 2}});
    // 75 steps to 100 because it counts as 50, which is also what its label shows.
    expect_steps(m(), s.rewind_depth, launcher_model_cycle_rewind_depth,
                 {{50, 100}, {200, 50}, {75, 100}});
    // 20 counts as 15, so the next step is 30; the label test below reads the same 20 as "15".
    expect_steps(m(), s.rewind_interval, launcher_model_cycle_rewind_interval,
                 {{1, 4}, {12, 15}, {15, 30}, {30, 1}, {20, 30}});
}

TEST_F(VideoOptions, LabelsOfStoredValues) {
    TarvoLauncherCSettings& s = m().settings;
    struct Size {
        int32_t width, aspect;
        const char* label;
    };
    // Heights are width times 3/4, 9/16 or 9/21, rounded down: 1280 * 9 / 21 is 548.57, shown as
    // 548. A width of 0 uses 960. The INT32_MAX row needs a product wider than 32 bits: 2147483647
    // * 9 is 19327352823, and a sixteenth of that is 1207959551.
    for (const Size c : std::vector<Size>{{1280, 0, "1280 \xC3\x97 960"},
                                          {1280, 1, "1280 \xC3\x97 720"},
                                          {1280, 2, "1280 \xC3\x97 548"},
                                          {0, 0, "960 \xC3\x97 720"},
                                          {INT32_MAX, 1, "2147483647 \xC3\x97 1207959551"}}) {
        s.window_width = c.width;
        s.display_aspect = c.aspect;
        EXPECT_STREQ(launcher_model_window_size_label(&m()), c.label);
    }
    s.anti_aliasing = 3;
    EXPECT_STREQ(launcher_model_aa_label(&m()), "On");
    // Out-of-range values are labelled by the nearest end, 9 as 4x and -1 as 1x. Reading a label
    // does not change the setting.
    s.supersampling = 9;
    EXPECT_STREQ(launcher_model_supersampling_label(&m()), "4x");
    s.supersampling = -1;
    EXPECT_STREQ(launcher_model_supersampling_label(&m()), "1x");
    s.interp_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(&m()), "Display refresh");
    s.interp_fps = 144;
    EXPECT_STREQ(launcher_model_interp_fps_label(&m()), "144 fps");
    s.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(&m()), "30");
    s.rewind_interval = 20;
    EXPECT_STREQ(launcher_model_rewind_interval_label(&m()), "15");
    s.rewind_depth = 75;
    EXPECT_STREQ(launcher_model_rewind_depth_label(&m()), "50");
    s.vsync = 3;
    EXPECT_STREQ(launcher_model_vsync_label(&m()), "Adaptive");
    // An unknown value reads as "On", the same text as without a model.
    s.vsync = 7;
    EXPECT_STREQ(launcher_model_vsync_label(&m()), "On");
    s.fmv_filter = 0;
    EXPECT_STREQ(launcher_model_fmv_filter_label(&m()), "Bicubic");
    s.screen_kind = -3;
    EXPECT_STREQ(launcher_model_screen_kind_label(&m()), "Raw");
    s.fullscreen = 5;
    EXPECT_STREQ(launcher_model_fullscreen_label(&m()), "Exclusive");
    s.window_scale = -4;
    EXPECT_STREQ(launcher_model_scale_label(&m()), "1x");
    // The labels accept a null model and answer with a default.
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
}

TEST_F(VideoOptions, BuiltInAspectsFollowTheMask) {
    TarvoLauncherCSettings& s = m().settings;
    launcher_model_cycle_aspect(&m());  // neither a list nor a mask
    EXPECT_EQ(s.display_aspect, 0);
    m().host.aspect_mask = 4;  // 21:9 only
    // Bit n of the mask offers aspect n, so 4 is 1 << 2. Aspect 0 needs no bit and stays
    // reachable, while aspect 1 is passed over on the way to 2.
    expect_steps(m(), s.display_aspect, launcher_model_cycle_aspect, {{0, 2}, {2, 0}, {1, 2}});
    m().host.aspect_mask = 2 | 4;
    expect_steps(m(), s.display_aspect, launcher_model_cycle_aspect, {{0, 1}, {1, 2}, {-5, 1}});
    EXPECT_TRUE(launcher_model_aspect_offered(&m(), 0));
    EXPECT_TRUE(launcher_model_aspect_offered(&m(), 2));
    EXPECT_FALSE(launcher_model_aspect_offered(&m(), 3));

    // Refused while adaptive view is offered, on, and the window is not a window.
    m().host.adaptive_view_offered = 1;
    s.adaptive_view = 1;
    // All three conditions matter: returning to a window below, with adaptive view still on, lets
    // the same call move from 0 to 1.
    s.fullscreen = 1;
    s.display_aspect = 0;
    launcher_model_cycle_aspect(&m());
    EXPECT_EQ(s.display_aspect, 0);
    s.fullscreen = 0;
    launcher_model_cycle_aspect(&m());
    EXPECT_EQ(s.display_aspect, 1);

    const char* const modes[] = {"Stretch", "Fit"};
    m().host.view_mode_labels = modes;
    m().host.view_mode_count = 2;
    // The label list takes over from the mask, which is still set: two labels make two choices, so
    // 1 wraps to 0 instead of going on to 2.
    expect_steps(m(), s.display_aspect, launcher_model_cycle_aspect, {{-1, 1}, {1, 0}, {8, 0}});
    s.display_aspect = -3;
    EXPECT_STREQ(launcher_model_aspect_label(&m()), "Stretch");
}

TEST_F(VideoOptions, OneViewModeButtonWalksEveryChoice) {
    TarvoLauncherCSettings& s = m().settings;
    auto walk = [&](int presses) {
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            // The label is read after the press, so the starting mode is not in the list. Settings
            // carry over from one walk to the next.
            launcher_model_cycle_view_mode(&m());
            seen.push_back(launcher_model_view_mode_label(&m()));
        }
        return seen;
    };
    EXPECT_EQ(walk(1), std::vector<std::string>{"Native"});  // nothing offered
    m().host.widescreen_offered = m().host.adaptive_view_offered = 1;
    // Three presses make a full round and end on Native, so both flags must be 0 again afterwards.
    EXPECT_EQ(walk(3), (std::vector<std::string>{"16:9 fixed", "Adaptive", "Native"}));
    EXPECT_EQ(s.widescreen, 0);
    EXPECT_EQ(s.adaptive_view, 0);

    m().host.aspect_mask = 4;
    // With a mask the wide choice comes from it and Native is named by its ratio. The fourth press
    // goes once past the full round and stops on 21:9.
    EXPECT_EQ(walk(4), (std::vector<std::string>{"21:9 (Ultrawide)", "Adaptive", "4:3 (Native)",
                                                 "21:9 (Ultrawide)"}));
    m().host.adaptive_view_offered = 0;
    // Starts on the 21:9 left by the previous walk; with adaptive view gone, the next choice is
    // 4:3.
    EXPECT_EQ(walk(2), (std::vector<std::string>{"4:3 (Native)", "21:9 (Ultrawide)"}));
}

TEST_F(VideoOptions, RendererChoiceWithLabelsOrIds) {
    TarvoLauncherCSettings& s = m().settings;
    const char* const labels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    m().host.renderer_labels = labels;
    m().host.renderer_count = 3;
    s.renderer_index = 1;
    launcher_model_set_renderer(&m(), 5);  // not offered
    EXPECT_EQ(s.renderer_index, 1);
    m().host.renderer_offered = 1;
    // A leftover name shows that choosing by index also updates the name: without an id list there
    // is none to store, so it is emptied.
    snprintf(s.renderer_name, sizeof s.renderer_name, "%s", "stale");
    launcher_model_set_renderer(&m(), 5);
    // An index past the end is limited to the last entry, here 2, and the toggle then wraps from 2
    // to 0.
    EXPECT_EQ(s.renderer_index, 2);
    EXPECT_STREQ(s.renderer_name, "");
    launcher_model_toggle_renderer(&m());
    EXPECT_EQ(s.renderer_index, 0);

    // Reconciliation: an index outside the list goes to the first OpenGL label.
    for (const Step c : std::vector<Step>{{7, 1}, {-1, 1}, {2, 2}}) {
        s.renderer_index = c.before;
        launcher_model_apply_renderer_settings(&m());
        EXPECT_EQ(s.renderer_index, c.after);
    }
    s.renderer_index = 9;
    EXPECT_STREQ(launcher_model_renderer_label(&m()), "Vulkan");
    // A stored index of 9 is limited to the last label, but an index asked for directly gets an
    // empty text.
    EXPECT_STREQ(launcher_model_renderer_label_at(&m(), 9), "");

    const char* const ids[] = {"soft", "gl"};
    m().host.renderer_ids = ids;
    m().host.renderer_count = 2;
    snprintf(s.renderer_name, sizeof s.renderer_name, "%s", "gl");
    // With ids the stored name decides and the index follows it: "gl" replaces the 9 with 1.
    launcher_model_apply_renderer_settings(&m());
    EXPECT_EQ(s.renderer_index, 1);
    snprintf(s.renderer_name, sizeof s.renderer_name, "%s", "metal");
    launcher_model_apply_renderer_settings(&m());
    // An unknown name falls back to the first id, not to OpenGL as the label list does, and the
    // name is rewritten to match.
    EXPECT_EQ(s.renderer_index, 0);
    EXPECT_STREQ(s.renderer_name, "soft");
    launcher_model_set_renderer_id(&m(), "gl");
    EXPECT_EQ(s.renderer_index, 1);
    // The setter ignores an unknown id, whereas reconciliation replaces one.
    launcher_model_set_renderer_id(&m(), "none");
    EXPECT_EQ(s.renderer_index, 1);
    launcher_model_toggle_renderer(&m());
    EXPECT_STREQ(launcher_model_renderer_id(&m()), "soft");

    m().host.renderer_ids = nullptr;
    m().host.renderer_labels = nullptr;
    EXPECT_EQ(launcher_model_renderer_count(&m()), 2);
    // Without either list two built-in choices remain, and an index past them reads as "OpenGL"
    // instead of an empty text.
    EXPECT_STREQ(launcher_model_renderer_label_at(&m(), 4), "OpenGL");
}

TEST_F(VideoOptions, InternalResolutionListAndGeometryCorrection) {
    TarvoLauncherCSettings& s = m().settings;
    const char* const labels[] = {"1x (240 lines)", "2x (480 lines)"};
    const int32_t values[] = {240, 480};
    m().host.internal_resolution_labels = labels;
    m().host.internal_resolution_values = values;
    m().host.internal_resolution_count = 2;
    // A filled list is not enough; the offered flag decides, and until it is set the index is -1.
    EXPECT_FALSE(launcher_model_internal_resolution_offered(&m()));
    EXPECT_EQ(launcher_model_internal_resolution_index(&m()), -1);
    m().host.internal_resolution_offered = 1;
    s.internal_resolution = 720;
    // 720 is not among the values, so it has no label until reconciliation moves it to the first
    // value, 240.
    EXPECT_STREQ(launcher_model_internal_resolution_label(&m()), "");
    launcher_model_apply_internal_resolution_settings(&m());
    EXPECT_EQ(s.internal_resolution, 240);
    launcher_model_set_internal_resolution(&m(), 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(&m()), "2x (480 lines)");
    // The setter takes a list index and stores the value found there. Index 2 is past the end and
    // is ignored, not limited as for renderers.
    launcher_model_set_internal_resolution(&m(), 2);
    EXPECT_EQ(s.internal_resolution, 480);

    EXPECT_FALSE(launcher_model_geometry_correction_inert(&m()));  // off
    EXPECT_EQ(launcher_model_toggle_geometry_correction(&m()), 1);
    EXPECT_FALSE(launcher_model_geometry_correction_inert(&m()));
    // Correction is inert only when switched on with this resolution; at 480 above it was on and
    // had effect.
    s.internal_resolution = 1;
    EXPECT_TRUE(launcher_model_geometry_correction_inert(&m()));
}

TEST_F(VideoOptions, ScanlinesShaderAndFilters) {
    TarvoLauncherCSettings& s = m().settings;
    launcher_model_toggle_scanlines(&m());
    EXPECT_EQ(s.scanlines, 0);  // not offered
    m().host.scanlines_offered = 1;
    s.scanline_strength_pct = 37;
    launcher_model_toggle_scanlines(&m());
    // Switching on keeps a usable strength. Further down, a strength of 0 is replaced with 50, so
    // that the lines show.
    EXPECT_EQ(s.scanline_strength_pct, 37);
    launcher_model_toggle_scanlines(&m());
    s.scanline_strength_pct = 0;
    launcher_model_toggle_scanlines(&m());
    EXPECT_EQ(s.scanline_strength_pct, 50);
    launcher_model_set_scanline_strength_pct(&m(), 0);
    // The setter raises 0 to its minimum of 1, but the getter answers 50 for an impossible stored
    // 400 instead of limiting it.
    EXPECT_EQ(s.scanline_strength_pct, 1);
    s.scanline_strength_pct = 400;
    EXPECT_EQ(launcher_model_scanline_strength_pct(&m()), 50);

    m().host.shader_offered = 1;
    s.renderer_index = 0;
    launcher_model_set_shader_path(&m(), "");
    EXPECT_EQ(s.renderer_index, 0);
    EXPECT_EQ(s.output_method, 0);
    launcher_model_set_shader_path(&m(), "crt.glslp");
    // A shader path also selects renderer 1 and output method 2, which the empty path above did
    // not. Clearing the path later does not bring the old renderer back.
    EXPECT_EQ(s.renderer_index, 1);
    EXPECT_EQ(s.output_method, 2);
    launcher_model_clear_shader_path(&m());
    EXPECT_STREQ(s.shader_path, "");
    EXPECT_EQ(s.renderer_index, 1);

    m().host.scaling_filter_offered = 1;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        launcher_model_cycle_scaling_filter(&m());
        seen.push_back(launcher_model_scaling_filter_label(&m()));
    }
    // Three presses return to Nearest, which leaves the linear filter off for the toggle below.
    EXPECT_EQ(seen, (std::vector<std::string>{"Linear", "Sharp fractional", "Nearest"}));
    s.sharp_fractional = 1;
    launcher_model_toggle_filter(&m());  // linear on clears sharp
    EXPECT_EQ(s.linear_filter, 1);
    EXPECT_EQ(s.sharp_fractional, 0);

    s.vsync = 7;
    launcher_model_set_vsync(&m(), 4);
    EXPECT_EQ(s.vsync, 7);
    m().host.vsync_offered = 1;
    launcher_model_toggle_vsync(&m());
    // The toggle treats 7 as on, as its label does, so it goes to 2 and from there back to 1.
    EXPECT_EQ(s.vsync, 2);
    launcher_model_toggle_vsync(&m());
    EXPECT_EQ(s.vsync, 1);
}

}  // namespace
