// The Settings view on a windowless ImGui context: the display rows the
// host's offers bring, the page's column layout, and the panels' controls
// clicked through the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui_probe.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_video_options.h"
#include "launcher/ui/display_panel.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_settings.h"
#include "settings_model.h"

namespace {

using R = DisplayRow;

// Matches the signature of the host's pgo_optimize callback. It reports 1 at once and touches none
// of its arguments.
int fake_job(const char*, char*, size_t, char*, size_t, void (*)(void*, float, const char*),
             void*) {
    return 1;
}

TEST(DisplayRows, FollowTheHostsOffersAndValues) {
    const std::vector<R> psx = {R::WindowSize,
                                R::Renderer,
                                R::InternalResolution,
                                R::InternalResolutionNote,
                                R::Fullscreen,
                                R::TextureFiltering,
                                R::Antialiasing,
                                R::FmvFiltering,
                                R::PerspectiveTextures,
                                R::ScreenModel,
                                R::Scanlines,
                                R::VSync,
                                R::Rewind,
                                R::RewindBuffer,
                                R::RewindInterval};
    // Takes rows by value, so psx stays unchanged for the later cases. The row `after` must be in
    // the list, because the insertion point is one past the place where it is found.
    auto with = [](std::vector<R> rows, R after, std::vector<R> added) {
        auto at = std::find(rows.begin(), rows.end(), after);
        rows.insert(at + 1, added.begin(), added.end());
        return rows;
    };
    struct Case {
        const char* name;
        // A plain function pointer, so the tweaks cannot capture anything; each works solely
        // through the model it is given.
        void (*tweak)(LauncherModel&);
        std::vector<R> rows;
    };
    const Case cases[] = {
        {"PlayStation host", [](LauncherModel&) {}, psx},
        {"scanlines on", [](LauncherModel& m) { m.settings.scanlines = 1; },
         with(psx, R::Scanlines, {R::ScanlineStrength})},
        {"interpolation offered, first renderer",
         [](LauncherModel& m) {
             // Offering interpolation and switching it on is not enough: with renderer_index 0 the
             // rows stay those of the plain host. The next case differs just in renderer_index 1
             // and gains two rows after Scanlines.
             m.host.frame_interp_offered = 1;
             m.settings.renderer_index = 0;
             m.settings.frame_interp = 1;
         },
         psx},
        {"interpolation offered and on, second renderer",
         [](LauncherModel& m) {
             m.host.frame_interp_offered = 1;
             m.settings.renderer_index = 1;
             m.settings.frame_interp = 1;
         },
         with(psx, R::Scanlines, {R::FrameInterpolation, R::PresentationTarget})},
        {"no resolution list: supersampling",
         [](LauncherModel& m) { m.host.internal_resolution_labels = nullptr; },
         [&] {
             std::vector<R> rows = psx;
             // Positions 2 and 3 of psx are InternalResolution and its note. Both go, and
             // Supersampling takes position 2, between Renderer and Fullscreen, so a change to the
             // order of psx must be carried over here.
             rows.erase(rows.begin() + 2, rows.begin() + 4);
             rows.insert(rows.begin() + 2, R::Supersampling);
             return rows;
         }()},
        {"aspect mask", [](LauncherModel& m) { m.host.aspect_mask = 3; },
         with(psx, R::Fullscreen, {R::Aspect})},
        {"basic layout",
         [](LauncherModel& m) {
             // Withdraws ten offers through pointers to their int32_t fields. The list expected
             // below then has WindowScale instead of WindowSize and VSyncCheckbox instead of
             // VSync.
             for (int32_t* f : {&m.host.window_size_offered, &m.host.renderer_offered,
                                &m.host.internal_resolution_offered, &m.host.anti_aliasing_offered,
                                &m.host.texture_filter_offered, &m.host.screen_kind_offered,
                                &m.host.scanlines_offered, &m.host.fmv_filter_offered,
                                &m.host.perspective_offered, &m.host.rewind_offered})
                 *f = 0;
             m.host.run_ahead_offered = m.host.hdpack_offered = 1;
         },
         {R::WindowScale, R::Fullscreen, R::LinearFiltering, R::RunAhead, R::VSyncCheckbox,
          R::HdTexturePack}},
    };
    for (const Case& c : cases) {
        // A fresh model for each case resets the fake host too, so one tweak cannot leak into the
        // next case.
        PsxSettingsModel fx;
        c.tweak(fx.m());
        EXPECT_EQ(display_rows(&fx.m()), c.rows) << c.name;
    }
}

TEST(DisplayRows, RendererComboSkipsEmptyLabelsAndIntervalTextListsTheChoices) {
    PsxSettingsModel fx;
    static const char* const labels[] = {"Software", "", "OpenGL"};
    fx.m().host.renderer_labels = labels;
    fx.m().host.renderer_count = 3;
    // The entries are indices into the host's list, not positions in the combo: the blank label at
    // 1 is dropped and "OpenGL" keeps index 2.
    EXPECT_EQ(renderer_entries(&fx.m()), (std::vector<int>{0, 2}));
    EXPECT_NE(std::string(rewind_interval_hover_text()).find("(1 / 4 / 8 / 12 / 15 / 30)"),
              std::string::npos);
}

// The page drawn into a child exactly `avail` units wide.
struct Page {
    PsxSettingsModel fx;
    LauncherTheme theme{};
    LauncherSystemProfile profile{};
    ImGuiProbe probe{1280, 2400};
    float avail = 1000;

    // The draw callback captures `this` and reads avail, theme and the model anew on each frame.
    // Tests can therefore change them between frames, but a Page must stay where it was built.
    Page() {
        launcher_theme_by_name(&theme, "psx");
        probe.draw = [this] {
            ImGui::BeginChild("page", ImVec2(avail, 2300));
            draw_settings(&fx.m(), theme);
            ImGui::EndChild();
        };
    }
    // Gives an empty rectangle when no active window has the name, which is why the tests check a
    // height before they trust positions.
    ImRect rect(const char* name) {
        ImGuiWindow* w = ImGuiProbe::window(name);
        return w ? w->Rect() : ImRect();
    }
};

TEST(SettingsPage, OneOrTwoColumnsAtTheThreshold) {
    Page p;
    // ImGui sets its current font when a frame begins, so one frame has to run before CalcTextSize
    // can measure.
    p.probe.frame();
    const float gap = p.theme.space_m;
    // The least width of one column. With a text 200 wide and a gap of 16 it is 200 + 150 + 48 =
    // 398, so two columns need 2 * 398 + 16 = 812 units and 811 gives one.
    const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
    const char* right[] = {"set_r", "set_r_input", "set_r_system", "set_r_hotkeys"};
    for (bool two : {true, false}) {
        p.avail = 2 * need + gap - (two ? 0 : 1);
        // The new width needs several frames to settle, as windows sized by their content take
        // their size from an earlier frame.
        p.probe.frames(4);
        EXPECT_EQ(g_settings_two_col, two);
        const ImRect l = p.rect("set_l");
        const ImRect r = p.rect("set_r");
        ASSERT_GT(l.GetHeight(), 100) << two;
        if (two) {
            // Side by side: the right column starts one gap after the left one at the same height.
            // Exactly at the threshold each column is `need` wide, give or take float rounding.
            EXPECT_FLOAT_EQ(r.Min.x, l.Max.x + gap);
            EXPECT_FLOAT_EQ(r.Min.y, l.Min.y);
            EXPECT_NEAR(l.GetWidth(), need, 0.01);
        } else {
            // Stacked: the right group moves below the left one, and the left one takes the whole
            // width.
            EXPECT_FLOAT_EQ(r.Min.x, l.Min.x);
            EXPECT_FLOAT_EQ(r.Min.y, l.Max.y + gap);
            EXPECT_FLOAT_EQ(l.GetWidth(), p.avail);
        }
        // Input, system and hotkeys stack under audio in the right column.
        for (int i = 1; i < 4; ++i) {
            // Each panel is compared with the one before it in `right`, so the same check holds in
            // both layouts, with r.Min.x as the shared left edge.
            const ImRect above = p.rect(right[i - 1]), here = p.rect(right[i]);
            EXPECT_FLOAT_EQ(here.Min.x, r.Min.x) << right[i];
            EXPECT_FLOAT_EQ(here.Min.y, above.Max.y + gap) << right[i];
            EXPECT_GT(above.GetHeight(), 20) << right[i - 1];
        }
    }
}

TEST(SettingsPage, AudioWithoutExtrasIsFixedAndPanelsWithoutAudioDrawInPlace) {
    Page p;
    // Without the SPU option and the languages the audio panel has nothing extra to show, and both
    // it and its column take the fixed height of 240.
    p.fx.m().host.spu_hq_offered = 0;
    p.fx.m().host.language_count = 0;
    p.probe.frames(4);
    ASSERT_TRUE(g_settings_two_col);
    EXPECT_FLOAT_EQ(p.rect("set_r").GetHeight(), 240);
    EXPECT_FLOAT_EQ(p.rect("audio").GetHeight(), 240);

    static const char* const panels[] = {"video", "input", "system", nullptr};
    // The panel list is changed on a copy, which leaves the profile the model pointed to as it
    // was. The copy lives in the Page because the model keeps a pointer to it.
    p.profile = *p.fx.m().profile;
    p.profile.settings_panels = panels;
    p.fx.m().profile = &p.profile;
    p.probe.frames(4);
    // With no "audio" in the list the right-column windows are gone, and the input and system
    // panels are found under their own names, one below the other.
    EXPECT_EQ(ImGuiProbe::window("set_r"), nullptr);
    EXPECT_EQ(ImGuiProbe::window("set_r_input"), nullptr);
    const ImRect in = p.rect("input"), sys = p.rect("system");
    ASSERT_GT(in.GetHeight(), 20);
    EXPECT_GT(sys.Min.y, in.Max.y);
    EXPECT_FLOAT_EQ(sys.Min.x, in.Min.x);
}

TEST(SystemPanel, BuiltInBiosButtonAndOptimisationGate) {
    Page p;
    LauncherModel& m = p.fx.m();
    ASSERT_TRUE(launcher_model_bios_applies(&m));
    ImGuiProbe::Item use = p.probe.find("system", "Use OpenBIOS");
    ASSERT_TRUE(use.found);
    EXPECT_TRUE(use.disabled);

    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/scph.bin");
    use = p.probe.find("system", "Use OpenBIOS");
    // An item that was not found also has disabled == false, so found is asserted before the
    // button counts as enabled.
    ASSERT_TRUE(use.found);
    EXPECT_FALSE(use.disabled);
    p.probe.click(use.at);
    // An empty bios_path is the state the button leads to, which is also why it was disabled at
    // the start of the test.
    EXPECT_STREQ(m.settings.bios_path, "");

    // The optimisation needs a disc and no running job.
    m.host.pgo_optimize = fake_job;
    m.rom_selected = 1;
    std::snprintf(m.rom_path, sizeof m.rom_path, "/discs/game.cue");
    // A size label of "--" keeps the button disabled although a disc is selected and has a path.
    std::snprintf(m.rom_size_label, sizeof m.rom_size_label, "--");
    EXPECT_TRUE(p.probe.find("system", "Optimize FMV Playback").disabled);
    std::snprintf(m.rom_size_label, sizeof m.rom_size_label, "700 MB");
    // The size label is valid by now, so the running job is what disables the button here.
    m.job_running = 1;
    ImGuiProbe::Item opt = p.probe.find("system", "Optimize FMV Playback");
    ASSERT_TRUE(opt.found);
    EXPECT_TRUE(opt.disabled);
    // A click on the disabled button must not raise the confirmation flag; the same click after
    // the job has ended must.
    p.probe.click(opt.at);
    EXPECT_EQ(m.confirm_pgo, 0);
    m.job_running = 0;
    opt = p.probe.find("system", "Optimize FMV Playback");
    EXPECT_FALSE(opt.disabled);
    p.probe.click(opt.at);
    EXPECT_EQ(m.confirm_pgo, 1);
}

TEST(SystemPanel, HostNamedBiosFileOffersSelectAndClear) {
    Page p;
    LauncherModel& m = p.fx.m();
    // A BIOS file name given by the host replaces "Use OpenBIOS" with "Select BIOS...", and
    // "Clear" joins it once a path is stored.
    m.host.bios_file_name = "SCPH1001.BIN";
    EXPECT_TRUE(p.probe.find("system", "Select BIOS...").found);
    EXPECT_FALSE(p.probe.find("system", "Use OpenBIOS").found);
    EXPECT_FALSE(p.probe.find("system", "Clear").found);  // nothing stored to forget
    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/SCPH1001.BIN");
    const ImGuiProbe::Item clear = p.probe.find("system", "Clear");
    ASSERT_TRUE(clear.found);
    p.probe.click(clear.at);
    EXPECT_STREQ(m.settings.bios_path, "");
}

TEST(InputPanel, MultitapTogglesOnlyWhenAvailable) {
    Page p;
    LauncherModel& m = p.fx.m();
    ASSERT_TRUE(launcher_model_multitap_available(&m));
    const ImGuiProbe::Item tap = p.probe.find("input", "Multitap");
    ASSERT_TRUE(tap.found);
    p.probe.click(tap.at);
    EXPECT_TRUE(launcher_model_multitap_enabled(&m));
    // The first click does not move the checkbox, so its position serves for the second one too.
    p.probe.click(tap.at);
    EXPECT_FALSE(launcher_model_multitap_enabled(&m));
    // Two players: no multitap, and no input panel at all.
    m.player_count = 2;
    p.probe.frames(3);
    EXPECT_EQ(ImGuiProbe::window("set_r_input"), nullptr);
    // The system column is still there, which shows that the input panel alone was dropped and the
    // page was still drawn.
    EXPECT_NE(ImGuiProbe::window("set_r_system"), nullptr);
}

TEST(SolarPanel, PostalCodeEditAndFixedSource) {
    PsxSettingsModel fx;
    LauncherModel& m = fx.m();
    EXPECT_EQ(avail_solar(&m), 0);
    m.host.solar_offered = 1;
    EXPECT_EQ(avail_solar(&m), 1);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    ImGuiProbe probe;
    // The panel is drawn directly, without the Settings page around it. The lambda holds
    // references to m and theme, which are declared before the probe and so outlive it.
    probe.draw = [&] { panel_solar_draw(&m, &theme); };

    probe.click(probe.find("solar", "Edit").at);
    const ImGuiProbe::Item field = probe.find("solar", "##solarzip");
    ASSERT_TRUE(field.found);
    // Typed characters go to the active field, so it is clicked before they are queued; the frames
    // after that let it take them in.
    probe.click(field.at);
    ImGui::GetIO().AddInputCharactersUTF8("90210");
    probe.frames(2);
    const ImGuiProbe::Item save = probe.find("solar", "Save");
    ASSERT_TRUE(save.found);
    probe.click(save.at);
    EXPECT_STREQ(m.settings.solar_zip, "90210");
    EXPECT_FALSE(probe.find("solar", "Save").found);  // editing ended

    // Switching to the fixed source replaces the postal code's "Edit" button with the level
    // control.
    probe.click(probe.find("solar", "Fixed").at);
    EXPECT_EQ(m.settings.solar_source, 1);
    EXPECT_TRUE(probe.find("solar", "##solarlevel").found);
    EXPECT_FALSE(probe.find("solar", "Edit").found);
}

TEST(AudioPanel, VolumeStepsByFiveAndSystemDefaultStoresNoDevice) {
    Page p;
    LauncherModel& m = p.fx.m();
    static const char* const devices[] = {"Speakers", "", "USB"};
    m.host.audio_devices = devices;
    m.host.audio_device_count = 3;
    // Starts from a named device, so the empty string at the end can come from nothing but the
    // choice made in the combo.
    std::snprintf(m.settings.audio_device, sizeof m.settings.audio_device, "USB");
    m.settings.volume = 50;
    // The button's id is hashed from "+" within the scope "vol", so the lookup needs that scope as
    // well as the label.
    const ImGuiProbe::Item plus = p.probe.find("audio", "+", "vol");
    ASSERT_TRUE(plus.found);
    p.probe.click(plus.at);
    EXPECT_EQ(m.settings.volume, 55);
    const ImGuiProbe::Item minus = p.probe.find("audio", "-", "vol");
    p.probe.click(minus.at);
    p.probe.click(minus.at);
    EXPECT_EQ(m.settings.volume, 45);

    const ImGuiProbe::Item combo = p.probe.find("audio", "##audiodev");
    ASSERT_TRUE(combo.found);
    p.probe.click(combo.at);
    // An open combo is a separate window that ImGui names "##Combo_00", so its entries are
    // searched there and not in "audio". The search moves the mouse without clicking, which leaves
    // the list open.
    const ImGuiProbe::Item def = p.probe.find("##Combo_00", "(system default)");
    ASSERT_TRUE(def.found);
    p.probe.click(def.at);
    EXPECT_STREQ(m.settings.audio_device, "");
}

TEST(DisplayPanel, AntialiasingFreesTheMovieFilterAndRewindGatesItsButtons) {
    Page p;
    LauncherModel& m = p.fx.m();
    m.settings.anti_aliasing = 0;
    m.settings.rewind_enabled = 0;
    ImGuiProbe::Item fmv = p.probe.find("disp", "Nearest", "fmv_filter");
    ASSERT_TRUE(fmv.found);
    EXPECT_TRUE(fmv.disabled);
    // Its reason shows at once, although the button is disabled.
    EXPECT_TRUE(p.probe.tooltip_after(fmv.at, 2));
    // These buttons carry their current value as label, and the label is part of the id, so the
    // model is asked for the text to look up.
    EXPECT_TRUE(
        p.probe.find("disp", launcher_model_rewind_depth_label(&m), "Rewind buffer").disabled);
    EXPECT_TRUE(
        p.probe.find("disp", launcher_model_rewind_interval_label(&m), "Rewind interval").disabled);

    const ImGuiProbe::Item aa = p.probe.find("disp", launcher_model_aa_label(&m), "antialiasing");
    ASSERT_TRUE(aa.found);
    p.probe.click(aa.at);
    EXPECT_NE(m.settings.anti_aliasing, 0);
    // Looked up again under the label the model gives now, because an id built from an old label
    // would no longer match.
    fmv = p.probe.find("disp", launcher_model_fmv_filter_label(&m), "fmv_filter");
    ASSERT_TRUE(fmv.found);
    EXPECT_FALSE(fmv.disabled);

    m.settings.rewind_enabled = 1;
    EXPECT_FALSE(
        p.probe.find("disp", launcher_model_rewind_depth_label(&m), "Rewind buffer").disabled);
}

TEST(DisplayPanel, DelayedHoverTextsWaitImmediateOnesDoNot) {
    Page p;
    const ImGuiProbe::Item rewind = p.probe.find("disp", "##rewind_enabled");
    ASSERT_TRUE(rewind.found);
    // The search ends with the mouse resting on the item, so it is moved away before the hover
    // time is counted.
    ImGui::GetIO().MousePos = ImVec2(0, 0);
    p.probe.frames(2);
    // 60 frames a second: 0.2 s is too early, 0.5 s is late enough.
    EXPECT_FALSE(p.probe.tooltip_after(rewind.at, 12));
    // The mouse has not left the item since the check above, so the frames add up: 12 + 18 = 30,
    // or 0.5 s.
    EXPECT_TRUE(p.probe.tooltip_after(rewind.at, 18));

    const ImGuiProbe::Item persp = p.probe.find("disp", "##persptex");
    ASSERT_TRUE(persp.found);
    ImGui::GetIO().MousePos = ImVec2(0, 0);
    p.probe.frames(2);
    // Two frames are about 0.03 s, far below the delay seen above, so this text has to appear
    // without waiting.
    EXPECT_TRUE(p.probe.tooltip_after(persp.at, 2));
}

}  // namespace
