// The display panel: the rows the host offers, each reading the working
// settings and changing them only through the model's operations.
#include "launcher/ui/display_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_video_options.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/settings_picks.h"
#include "launcher/ui/shader_presets.h"

namespace {

using R = DisplayRow;

// Builds the display panel in two steps: display_rows turns the host's offers and the current
// settings into an ordered list of rows, and draw_row then draws each one. The list alone decides
// what is visible, so draw_row does not check the offers again. One of two arrangements is used, a
// short one for hosts with basic offers and a full one chosen by display_full_layout. Rows read
// the model's settings and call its operations on a change, and the list is rebuilt whenever the
// controls are drawn.
struct VsyncChoice {
    int mode;
    const char* label;
};
// Listed in the order the user sees, which is not numeric order. The stored value is the mode, so
// picking Off stores 2, not its position 0.
constexpr VsyncChoice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

constexpr const char* kInternalResolutionTip =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the "
    "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game "
    "starts.\nNetplay: your view only; other players are unaffected.";
constexpr const char* kSupersamplingTip =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
    "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
    "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char* kPerspectiveTip =
    "Interpolates textures with perspective, which stops large floors and walls from warping "
    "as the camera moves.\n\nApplied only to polygons the runtime can prove came from the 3D "
    "pipeline, so 2D art and menus are left alone.";
constexpr const char* kScanlinesTip =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own "
    "scanline pitch; cleanest when the\nwindow is at least twice the console's line count tall.";
// The escaped bytes are a UTF-8 dash. A hex escape takes in every hex digit that follows it, so
// the space after the last byte is needed to end it.
constexpr const char* kVsyncTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
    "lowest display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when "
    "it drops below the refresh rate.\n\nThe runtime still paces frames to the console's own "
    "rate either way, so Off does not run the game fast.";
// For the checkbox form of the row, which has no adaptive choice to explain.
constexpr const char* kVsyncBasicTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
    "lowest display latency, may tear.\n\nThe runtime still paces frames to the console's own "
    "rate either way, so Off does not run the game fast.";
constexpr const char* kRewindTip =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps "
    "whole-machine snapshots in memory,\nwhich costs hundreds of MB and a capture every few "
    "frames.\nTurning it off frees that immediately.";
constexpr const char* kRewindBufferTip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of "
    "machine state.\nTakes effect on the next launch.";
constexpr const char* kFmvNearestTip =
    "Antialiasing is off, so video is presented with hard pixels.";

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Both the list and a positive count are required, so an empty list hides the row just as a
// missing one does.
bool layouts(const LauncherModel* m) {
    return m->host.display_layouts && m->host.display_layout_count > 0;
}
// Stands in for the internal resolution row when the host offers that feature but the model does
// not at present. The two tests exclude each other, so the rows never appear together.
bool supersampling_shown(const LauncherModel* m) {
    return m->host.internal_resolution_offered && !launcher_model_internal_resolution_offered(m);
}
// Hidden while the renderer at index 0 is selected, whatever the host offers. The setting itself
// is left as it was.
bool frame_interp_shown(const LauncherModel* m) {
    return m->host.frame_interp_offered && m->settings.renderer_index != 0;
}
// Tells whether the host offers anything beyond the rows that are listed regardless. Window scale,
// fullscreen and linear filtering can appear with this false, so it does not mean that the list is
// empty. A new offer that adds a row to the short arrangement belongs here too.
bool any_offer(const LauncherModel* m) {
    return display_full_layout(m) || m->host.integer_scale_offered || layouts(m) ||
           aspect_row_offered(m) || m->host.scaling_filter_offered || m->host.frame_blend_offered ||
           m->host.affine_filter_offered || m->host.shader_offered || m->host.vsync_offered ||
           m->host.run_ahead_offered || m->host.hdpack_offered;
}

// A labelled button `w` wide in its own id scope; true when pressed.
bool button_row(const char* label, const char* scope, const char* value, float w,
                const LauncherTheme& th, bool enabled = true) {
    settings_row_label(label, w, th);
    // The button's own id comes from its text, which is the current value. Without the scope, two
    // rows both reading "Off" would share an id and clash.
    ImGui::PushID(scope);
    // A disabled ImGui button never reports a press, so callers need no check of their own before
    // they cycle the setting.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(tr(value), ImVec2(w, 30));
    ImGui::EndDisabled();
    ImGui::PopID();
    return pressed;
}

// A labelled checkbox ending at the right edge; true when it changed.
bool checkbox_row(const char* label, const char* id, int value, const LauncherTheme& th) {
    settings_row_label(label, ImGui::GetFrameHeight(), th);
    // The checkbox flips this copy only. The caller runs the model's toggle on a true result, and
    // the next draw reads the new value.
    bool on = value != 0;
    return ImGui::Checkbox(id, &on);
}

// A combo's width: `w`, or wider when the longest choice would be cut.
float combo_width(float w, const char* widest_text) {
    // Adds the padding on both sides and the square arrow button to the text. With a text 140
    // wide, padding 8 and frame height 30 the need is 186, so a requested 150 becomes 186.
    const ImGuiStyle& st = ImGui::GetStyle();
    return std::max(
        w, ImGui::CalcTextSize(widest_text).x + 2 * st.FramePadding.x + ImGui::GetFrameHeight());
}

void renderer_row(LauncherModel* m, const LauncherTheme& th) {
    // Each pass feeds the last width back in, so w only grows and ends fitting the widest label.
    // This must happen before the row label is placed, because that call takes the final width.
    float w = 150;
    for (int i : renderer_entries(m))
        w = combo_width(w, tr(launcher_model_renderer_label_at(m, i)));
    settings_row_label("Renderer", w, th);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", tr(launcher_model_renderer_label(m)))) {
        // The values are the model's renderer indices, with gaps where a label is blank, so they
        // can be compared with renderer_index and passed to the setter directly.
        for (int i : renderer_entries(m)) {
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(launcher_model_renderer_label_at(m, i)),
                                  i == m->settings.renderer_index))
                launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hover_text(launcher_model_renderer_label(m), true);
}

void internal_resolution_row(LauncherModel* m, const LauncherTheme& th) {
    // Measured on the translated labels, since those are what the combo draws and a translation
    // may be longer.
    float w = 150;
    for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i)
        w = combo_width(w, tr(launcher_model_internal_resolution_label_at(m, i)));
    settings_row_label("Internal resolution", w, th);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##internal_resolution",
                          tr(launcher_model_internal_resolution_label(m)))) {
        // Read once before the loop, so a pick made halfway through does not move the highlight to
        // a second entry in the same frame.
        const int current = launcher_model_internal_resolution_index(m);
        for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(launcher_model_internal_resolution_label_at(m, i)),
                                  i == current))
                launcher_model_set_internal_resolution(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hover_text(kInternalResolutionTip, true);
}

void fmv_row(LauncherModel* m, const LauncherTheme& th) {
    // With antialiasing offered and set to 0 the filter has no say, so the row shows a fixed,
    // disabled "Nearest". The stored filter is not changed and shows again once antialiasing is
    // on. A host that does not offer antialiasing skips this case, whatever the setting holds.
    const bool nearest = m->host.anti_aliasing_offered && m->settings.anti_aliasing == 0;
    if (nearest) {
        button_row("FMV filtering", "fmv_filter", "Nearest", 150, th, false);
        hover_text(kFmvNearestTip, false);
    } else if (button_row("FMV filtering", "fmv_filter", launcher_model_fmv_filter_label(m), 150,
                          th)) {
        launcher_model_cycle_fmv_filter(m);
    }
}

void vsync_row(LauncherModel* m, const LauncherTheme& th) {
    settings_row_label("VSync", 150, th);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
        // The entries need no pushed id, because their labels differ and ImGui derives the ids
        // from them.
        for (const VsyncChoice& c : kVsync)
            if (ImGui::Selectable(tr(c.label), c.mode == m->settings.vsync))
                launcher_model_set_vsync(m, c.mode);
        ImGui::EndCombo();
    }
    hover_text(kVsyncTip, true);
}

// The slider starts at 1 percent and has no off position. Turning the effect off is left to the
// Scanlines checkbox, and display_rows drops this row when that is cleared.
void scanline_strength_row(LauncherModel* m, const LauncherTheme& th) {
    muted_label("Scanline strength", th);
    ImGui::PushID("scanline_strength");
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

// The folder's name part, elided to the row, with the full folder on hover.
void hd_textures_row(LauncherModel* m, const LauncherTheme& th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    // Must come before the width is measured below, so that the space left counts from after the
    // checkbox and its gap.
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hdpack_dir;
    char shown[512];
    // Only the last part of the path is shown here, so the tooltip below carries the full folder.
    // An empty setting shows the placeholder and gets no tooltip.
    elide_left(dir[0] ? lm_file_name_part(dir) : tr("(none selected)"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(theme_colour(th.text_dim), "%s", shown);
    if (dir[0]) hover_text(dir, false);
}

// The short arrangement's version of the HD row. It shows the path itself and has a button to
// choose the folder.
void hd_pack_basic_row(LauncherModel* m, const LauncherTheme& th) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hdpack_dir;
    char shown[512];
    // The text gives up the button's 78 units and the theme gap, but keeps at least 50. With 300
    // available and a gap of 8 it gets 214; with 100 available the sum is 14, so 50 is used.
    elide_left(dir[0] ? dir : tr("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_s), shown,
               sizeof shown);
    ImGui::TextColored(theme_colour(th.text_dim), "%s", shown);
    // The same 78 as the button's width and the space held back above. Change all three together,
    // or the text and the button will overlap or drift from the edge.
    move_to_right_edge(78);
    // The setter is handed over as a callback, so this row stores no folder itself.
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        settings_pick_folder(m, "Select HD pack folder (contains hires.txt)",
                             launcher_model_set_hdpack_dir);
}

// Expects rows chosen by display_rows and draws them without asking whether the host offers them.
// The switch has no default, so a new DisplayRow value needs a case here as well as a place in the
// list, or it draws nothing.
void draw_row(DisplayRow row, LauncherModel* m, const LauncherTheme& th) {
    // A reference, not a copy, so each row reads the model's settings as they stand when it is
    // drawn, including changes made by rows above it.
    const TarvoLauncherCSettings& s = m->settings;
    switch (row) {
        case R::WindowSize:
            if (button_row("Window size", "Window size", launcher_model_window_size_label(m), 150,
                           th))
                launcher_model_cycle_window_size(m);
            break;
        case R::WindowScale:
            row_window_scale(m, th);
            break;
        case R::IntegerScaling:
            if (checkbox_row("Integer scaling", "##intscale", s.integer_scale, th))
                launcher_model_toggle_integer_scale(m);
            break;
        case R::Renderer:
            renderer_row(m, th);
            break;
        // display_rows lists this row only when the note is present and not empty.
        case R::RendererNote:
            ImGui::TextColored(theme_colour(th.text_dim), "%s",
                               tr(launcher_model_renderer_note(m)));
            break;
        case R::InternalResolution:
            internal_resolution_row(m, th);
            break;
        case R::InternalResolutionNote:
            // TextWrapped has no colour argument, so the dim colour is pushed around it and must
            // be popped before the next row.
            ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(th.text_dim));
            ImGui::TextWrapped("%s", tr(launcher_model_internal_resolution_note(m)));
            ImGui::PopStyleColor();
            break;
        case R::Supersampling:
            if (button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m),
                           150, th))
                launcher_model_cycle_supersampling(m);
            hover_text(kSupersamplingTip, true);
            break;
        case R::Fullscreen:
            row_fullscreen(m, th);
            break;
        case R::ScreenLayout:
            if (button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m),
                           180, th))
                launcher_model_cycle_display_layout(m);
            break;
        case R::Aspect:
            draw_aspect_row(m, th);
            break;
        // This row occurs in both arrangements and is 30 units narrower in the full one, where it
        // matches the 150 of most neighbouring buttons.
        case R::ScalingFilter:
            if (button_row("Scaling filter", "Scaling filter",
                           launcher_model_scaling_filter_label(m),
                           display_full_layout(m) ? 150 : 180, th))
                launcher_model_cycle_scaling_filter(m);
            break;
        case R::TextureFiltering:
            if (button_row("Texture filtering", "Texture filtering",
                           launcher_model_texture_filter_label(m), 150, th))
                launcher_model_toggle_texture_filter(m);
            break;
        case R::LinearFiltering:
            if (checkbox_row("Linear filtering", "##filter", s.linear_filter, th))
                launcher_model_toggle_filter(m);
            break;
        case R::FrameBlending:
            if (checkbox_row("Frame blending", "##frame_blend", s.frame_blend, th))
                launcher_model_toggle_frame_blend(m);
            hover_text(kFrameBlendTip, true);
            break;
        case R::Antialiasing:
            if (button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), 150, th))
                launcher_model_cycle_aa(m);
            break;
        case R::FmvFiltering:
            fmv_row(m, th);
            break;
        case R::AffineSmoothing:
            if (checkbox_row("Affine background smoothing", "##affine_filter", s.affine_filter, th))
                launcher_model_toggle_affine_filter(m);
            break;
        case R::Shader:
            draw_shader_row(m, th);
            break;
        case R::PerspectiveTextures:
            if (checkbox_row("Perspective textures", "##persptex", s.perspective_texturing, th))
                launcher_model_toggle_perspective_texturing(m);
            hover_text(kPerspectiveTip, false);
            break;
        case R::ScreenModel:
            if (button_row("Screen model", "Screen model", launcher_model_screen_kind_label(m), 220,
                           th))
                launcher_model_cycle_screen_kind(m);
            break;
        // The braces limit the scope of the local below. Without them the later case labels would
        // jump past its initialisation, which C++ rejects.
        case R::Scanlines: {
            muted_label("Scanlines", th);
            bool on = s.scanlines != 0;
            if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
            hover_text(kScanlinesTip, true);
            break;
        }
        case R::ScanlineStrength:
            scanline_strength_row(m, th);
            break;
        case R::FrameInterpolation:
            if (checkbox_row("Frame interpolation", "##fi", s.frame_interp, th))
                launcher_model_toggle_frame_interp(m);
            break;
        case R::PresentationTarget:
            if (button_row("Presentation target", "Presentation target",
                           launcher_model_interp_fps_label(m), 150, th))
                launcher_model_cycle_interp_fps(m);
            break;
        case R::VSync:
            vsync_row(m, th);
            break;
        case R::SkipFmvs:
            if (checkbox_row("Skip FMVs", "##skipfmv", s.skip_fmv, th))
                launcher_model_toggle_skip_fmv(m);
            break;
        case R::Rewind:
            if (checkbox_row("Rewind", "##rewind_enabled", s.rewind_enabled, th))
                launcher_model_toggle_rewind_enabled(m);
            hover_text(kRewindTip, true);
            break;
        // Stays visible but disabled while rewind is off, as does the interval row, so both values
        // can still be read.
        case R::RewindBuffer:
            if (button_row("Rewind buffer", "Rewind buffer", launcher_model_rewind_depth_label(m),
                           150, th, s.rewind_enabled != 0))
                launcher_model_cycle_rewind_depth(m);
            hover_text(kRewindBufferTip, true);
            break;
        case R::RewindInterval:
            if (button_row("Rewind interval", "Rewind interval",
                           launcher_model_rewind_interval_label(m), 150, th, s.rewind_enabled != 0))
                launcher_model_cycle_rewind_interval(m);
            hover_text(rewind_interval_hover_text(), true);
            break;
        case R::RunAhead:
            row_run_ahead(m, th);
            break;
        case R::HdTextures:
            hd_textures_row(m, th);
            break;
        // Any mode other than 2 counts as on, so adaptive (3) shows as ticked just like plain on
        // (1).
        case R::VSyncCheckbox:
            if (checkbox_row("VSync", "##vsync", s.vsync != 2, th)) launcher_model_toggle_vsync(m);
            hover_text(kVsyncBasicTip, true);
            break;
        case R::HdTexturePack:
            hd_pack_basic_row(m, th);
            break;
    }
}

}  // namespace

// One of these offers is enough to select the full arrangement. That changes more than the number
// of rows: VSync becomes a combo instead of a checkbox, and the HD row loses its browse button.
// Offers missing from this list, such as integer scaling or frame blending, occur in both
// arrangements and do not force the full one.
bool display_full_layout(const LauncherModel* m) {
    return m->host.window_size_offered || launcher_model_renderer_offered(m) ||
           m->host.internal_resolution_offered || m->host.anti_aliasing_offered ||
           m->host.texture_filter_offered || m->host.screen_kind_offered ||
           m->host.scanlines_offered || m->host.fmv_filter_offered ||
           m->host.frame_interp_offered || m->host.skip_fmv_offered ||
           m->host.perspective_offered || m->host.rewind_offered;
}

// The order of the calls is the order on screen. Everything is derived from the model on each call
// and nothing is remembered, so a row appears or goes as soon as the list is next built.
std::vector<DisplayRow> display_rows(const LauncherModel* m) {
    std::vector<DisplayRow> rows;
    const auto add = [&rows](bool shown, DisplayRow row) {
        if (shown) rows.push_back(row);
    };
    const TarvoLauncherCSettings& s = m->settings;
    if (!display_full_layout(m)) {
        // The assignment replaces the whole list, so it has to come before the add calls. These
        // two rows need no offer.
        rows = {R::WindowScale, R::Fullscreen};
        add(layouts(m), R::ScreenLayout);
        add(aspect_row_offered(m), R::Aspect);
        add(m->host.integer_scale_offered, R::IntegerScaling);
        // Exactly one filter row is listed: the host's scaling filter if offered, otherwise the
        // plain linear checkbox.
        rows.push_back(m->host.scaling_filter_offered ? R::ScalingFilter : R::LinearFiltering);
        add(m->host.affine_filter_offered, R::AffineSmoothing);
        add(m->host.frame_blend_offered, R::FrameBlending);
        add(m->host.run_ahead_offered, R::RunAhead);
        add(m->host.vsync_offered, R::VSyncCheckbox);
        add(m->host.shader_offered, R::Shader);
        add(m->host.hdpack_offered, R::HdTexturePack);
        return rows;
    }
    // Kept in locals because the row and its note both depend on them.
    const bool renderer = launcher_model_renderer_offered(m);
    const bool ir = launcher_model_internal_resolution_offered(m);
    // A note may be null or empty, and both are tested below before a note row is listed.
    const char* ir_note = launcher_model_internal_resolution_note(m);
    const char* r_note = launcher_model_renderer_note(m);
    // The two size rows are alternatives, so exactly one is present in the full arrangement.
    add(m->host.window_size_offered, R::WindowSize);
    add(!m->host.window_size_offered, R::WindowScale);
    add(m->host.integer_scale_offered, R::IntegerScaling);
    add(renderer, R::Renderer);
    add(renderer && r_note && *r_note, R::RendererNote);
    add(ir, R::InternalResolution);
    add(ir && ir_note && *ir_note, R::InternalResolutionNote);
    add(supersampling_shown(m), R::Supersampling);
    rows.push_back(R::Fullscreen);
    add(layouts(m), R::ScreenLayout);
    add(aspect_row_offered(m), R::Aspect);
    // The first match wins: scaling filter, then texture filtering, then the linear checkbox. A
    // host offering both of the first two shows only the scaling filter.
    if (m->host.scaling_filter_offered)
        rows.push_back(R::ScalingFilter);
    else
        rows.push_back(m->host.texture_filter_offered ? R::TextureFiltering : R::LinearFiltering);
    add(m->host.frame_blend_offered, R::FrameBlending);
    add(m->host.anti_aliasing_offered, R::Antialiasing);
    add(m->host.fmv_filter_offered, R::FmvFiltering);
    add(m->host.affine_filter_offered, R::AffineSmoothing);
    add(m->host.shader_offered, R::Shader);
    add(m->host.perspective_offered, R::PerspectiveTextures);
    add(m->host.screen_kind_offered, R::ScreenModel);
    add(m->host.scanlines_offered, R::Scanlines);
    // Listed only while scanlines are on, so the slider is hidden, unlike the rewind details,
    // which stay listed and are greyed out.
    add(m->host.scanlines_offered && s.scanlines, R::ScanlineStrength);
    add(frame_interp_shown(m), R::FrameInterpolation);
    // Needs the row above as well as the setting, so switching to renderer 0 hides the target even
    // with interpolation left on.
    add(frame_interp_shown(m) && s.frame_interp, R::PresentationTarget);
    add(m->host.vsync_offered, R::VSync);
    add(m->host.skip_fmv_offered, R::SkipFmvs);
    add(m->host.rewind_offered, R::Rewind);
    add(m->host.rewind_offered, R::RewindBuffer);
    add(m->host.rewind_offered, R::RewindInterval);
    add(m->host.run_ahead_offered, R::RunAhead);
    add(m->host.hdpack_offered, R::HdTextures);
    return rows;
}

// Returns indices into the model's renderer list, leaving out those with a null or empty label.
// Labels "A", "" and "B" give 0 and 2, so a position in the result is not a renderer index.
std::vector<int> renderer_entries(const LauncherModel* m) {
    std::vector<int> out;
    for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
        const char* label = launcher_model_renderer_label_at(m, i);
        if (label && *label) out.push_back(i);
    }
    return out;
}

const char* rewind_interval_hover_text() {
    // Built on the first call and kept for the life of the program, which is what keeps the
    // returned pointer valid. A plain local string would be gone by the time the caller used it.
    static const std::string text = [] {
        std::string choices;
        // The separator is left out before the first value, so values 2, 4 and 8 would read "2 / 4
        // / 8". Taking them from the table keeps the tooltip in step with it.
        for (int32_t v : kRewindIntervals)
            choices += (choices.empty() ? "" : " / ") + std::to_string(v);
        return "Frames between rewind snapshots (" + choices +
               ").\nFMV still densifies toward 4 when this is sparser.\nTakes effect on the next "
               "launch.";
    }();
    return text.c_str();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked("DISPLAY");
    // The list is built once before the first row is drawn. Ticking Scanlines therefore cannot
    // insert the strength row into this pass; it shows on the next one.
    for (DisplayRow row : display_rows(m)) draw_row(row, m, th);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
    // The second argument is false only when the host offers nothing for this panel and the
    // settings use two columns. The controls are passed as a function for the frame to call.
    settings_panel_frame("disp", any_offer(m) || !g_settings_two_col, m, *th,
                         draw_display_controls);
}
