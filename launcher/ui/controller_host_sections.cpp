// The configuration view's controller-pak, mouse, motion, 3D camera and
// light-gun sections, which a host shows when it offers accessory ports, a
// mouse as player 1's pad, a motion-sensing controller, a camera mod or a
// light gun. The PlayStation host offers none of them.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"
#include "launcher/ui/launcher_media_panels.h"

namespace {

// Draws the settings blocks that sit around a player's bindings, one function per block, with two
// entry points at the end that decide which blocks appear this frame. Each block opens with
// begin_section and must pass the returned value to end_section, which closes the ImGui group,
// indent and id and draws the border. Nothing is kept here between frames: sliders and checkboxes
// edit local copies of the model's values, and a change goes back through the model's own calls.
// The motion block also reads g_pads, which the frame loop fills.
const char* t(const char* text) { return launcher_i18n_text(text); }

// Draw-list calls take a packed 32-bit colour, while styled widgets take the ImVec4 that im_colour
// gives.
ImU32 u32(const LauncherRgba& c) { return ImGui::ColorConvertFloat4ToU32(im_colour(c)); }

// A section's heading and its sensitivity slider; true with `value` changed.
bool sensitivity_row(const LauncherTheme& th, const char* heading, const char* label,
                     const char* id, float* value, float lo, float hi, const char* format) {
    ImGui::TextColored(im_colour(th.highlight), "%s", t(heading));
    dim_label(th, t(label));
    return ImGui::SliderFloat(id, value, lo, hi, format);
}

// These settings belong to the launcher as a whole, not to one player, so the section takes no
// player index.
void mouse_section(LauncherModel* m, const LauncherTheme& th) {
    const ControllerSection sec = begin_section("cfg_mouse");
    float s = m->settings.mouse_sensitivity;
    if (sensitivity_row(th, "MOUSE", "Sensitivity", "##msens", &s, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(m, s);
    // The checkboxes flip these copies only for display. ImGui reports a change once per click, so
    // one toggle call per report keeps the model in step.
    bool x = m->settings.mouse_invert_x != 0, y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(t("Invert X"), &x)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(t("Invert Y"), &y)) launcher_model_toggle_mouse_invert_y(m);
    static const char* const kRows[3] = {"Left click", "Right click", "Middle click"};
    const LauncherSystemProfile* prof = m->profile;
    // With no profile or no button list the count is 0, so the list offers only None and prof is
    // never dereferenced below.
    const int inputs = prof && prof->buttons ? prof->button_count : 0;
    for (int row = 0; row < 3; ++row) {
        ImGui::PushID(row);
        dim_label(th, t(kRows[row]));
        // A negative bind means none. The range test on the next line also turns an index beyond
        // this profile's buttons into None instead of reading past the list.
        const int bound = m->settings.mouse_binds[row];
        const char* preview = bound >= 0 && bound < inputs ? prof->buttons[bound] : t("None");
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable(t("None"), bound < 0)) launcher_model_set_mouse_bind(m, row, -1);
            for (int i = 0; i < inputs; ++i) {
                // The index keeps entries apart for ImGui even if two buttons share a name.
                ImGui::PushID(i);
                if (ImGui::Selectable(prof->buttons[i], bound == i))
                    launcher_model_set_mouse_bind(m, row, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_section(sec);
}

// The pad whose gyro the motion section reads: player 1's, when connected.
const LauncherGamepadInfo* player_one_pad(const LauncherModel* m) {
    // The match is by live instance id or by saved GUID, and the first pad in polling order that
    // meets either one wins. An instance id below 0 and an empty GUID are skipped, so an unset
    // player 1 matches nothing.
    for (int i = 0; i < g_pad_count && i < 8; ++i)
        if ((m->pad_instance[0] >= 0 && g_pads[i].instance_id == m->pad_instance[0]) ||
            (m->settings.pad_guid[0][0] &&
             std::strcmp(g_pads[i].guid, m->settings.pad_guid[0]) == 0))
            return &g_pads[i];
    return nullptr;
}

// Draws a bar growing from the centre towards the output's sign. The output must already be
// clamped to -1536..1536, or the bar would leave the frame.
void gyro_meter(const LauncherTheme& th, float output) {
    const float w = std::min(360.0f, ImGui::GetContentRegionAvail().x), h = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, u32(th.control));
    dl->AddRect(a, b, u32(th.border));
    for (int i = 1; i < 5; ++i) {
        const float x = a.x + w * i / 5;
        dl->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), u32(th.border));
    }
    // Full scale is half the width. With w at 360 and output at -384, mid lies 180 from the left
    // edge and the marker 45 further left, at 135.
    const float mid = a.x + w / 2, at = mid + output / 1536 * (w / 2);
    // For a negative output the marker lies left of the centre, so min and max put the corners in
    // the order the rectangle needs.
    dl->AddRectFilled(ImVec2(std::min(mid, at), a.y + 6), ImVec2(std::max(mid, at), b.y - 6),
                      u32(th.accent));
    // The marker takes the warning colour once the output reaches the clamp limit, where faster
    // turning no longer shows.
    dl->AddLine(ImVec2(at, a.y), ImVec2(at, b.y), u32(std::fabs(output) < 1536 ? th.ok : th.warn),
                2);
    // Draw-list shapes take no layout space, so this reserves the meter's area and moves the
    // cursor below it.
    ImGui::Dummy(ImVec2(w, h));
}

void motion_section(LauncherModel* m, const LauncherTheme& th) {
    const ControllerSection sec = begin_section("cfg_motion");
    float s = m->settings.gyro_sensitivity;
    if (sensitivity_row(th, "MOTION", "Gyro sensitivity", "##gyrosens", &s, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, s);
    const LauncherGamepadInfo* pad = player_one_pad(m);
    // A missing pad or one without a valid gyro reads as rate 0, which leaves the meter centred
    // while the text below gives the reason.
    const float rate = pad && pad->gyro_valid ? pad->gyro_rate : 0.0f;
    // At sensitivity 1.5 a rate of 2 rad/s gives -384. At sensitivity 1 the clamp is reached at 12
    // rad/s. The minus sign makes a positive rate move the bar left.
    const float output =
        std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    gyro_meter(th, output);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    if (!pad)
        ImGui::TextColored(im_colour(th.text_dim), "%s", "No gyro controller detected");
    else if (!pad->gyro_valid)
        ImGui::TextColored(im_colour(th.text_dim), "%s", "Selected controller has no gyro sensor");
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
    ImGui::TextWrapped("%s",
                       "A compatible controller motion sensor is used automatically. Mouse "
                       "drag remains available as a fallback.");
    ImGui::PopStyleColor();
    end_section(sec);
}

void zapper_section(LauncherModel* m, const LauncherTheme& th) {
    const ControllerSection sec = begin_section("cfg_zapper");
    ImGui::TextColored(im_colour(th.highlight), "%s", "ZAPPER (LIGHT GUN)");
    dim_label(th, "The mouse is the Zapper: move to aim, left-click to fire.");
    bool mouse = m->zapper_mouse_on != 0, crosshair = m->zapper_crosshair_on != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    end_section(sec);
}

void pak_section(LauncherModel* m, const LauncherTheme& th, int p) {
    const ControllerSection sec = begin_section("cfg_pak");
    ImGui::TextColored(im_colour(th.highlight), "%s", t("CONTROLLER PAK"));
    pak_kind_picker(m, p, 240);
    // Asked after the picker has run, so the transfer controls follow the kind the model holds by
    // then.
    if (launcher_model_tpak_enabled(m, p)) pak_body_transfer(m, th, p);
    end_section(sec);
}

const char* const kCameraActions[12] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Only the four look actions have an entry. The other eight pointers are null and the table shows
// a dash for them.
const char* const kCameraPadDefaults[12] = {"Right stick up", "Right stick down",
                                            "Right stick left", "Right stick right"};

void camera_section(LauncherModel* m, const LauncherTheme& th) {
    const ControllerSection sec = begin_section("cfg_camera");
    ImGui::TextColored(im_colour(th.highlight), "%s", t("3D CAMERA"));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
    ImGui::TextWrapped("%s",
                       "Active while the enabled Voxel mod is running. Right-stick look is "
                       "the gamepad default; keyboard actions use the numpad.");
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3,
                          ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kCameraActions[i]);
            ImGui::TableNextColumn();
            // Every row's button uses the same id "cam", so the row index is what tells the twelve
            // apart.
            ImGui::PushID(i);
            // The row index alone is not enough: capture_camera says whether a capture is open at
            // all, so at most one row shows the prompt.
            const bool prompting = m->capture_camera && m->capture_camera_row == i;
            const char* label = m->camera_label[i][0] ? m->camera_label[i] : "(unbound)";
            if (binding_button(th, "cam", label, "[ key... ]", prompting, ImVec2(-1, 0)))
                launcher_model_begin_camera_capture(m, i);
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::TextColored(im_colour(th.text_dim), "%s",
                               kCameraPadDefaults[i] ? kCameraPadDefaults[i] : "-");
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->capture_camera)
        ImGui::TextColored(im_colour(th.warn), "%s",
                           "Listening... (Esc cancels, Backspace unbinds)");
    end_section(sec);
}

// A mod that drives a 3D camera from player 1's input is enabled.
bool camera_mod_enabled(const LauncherModel* m) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    // A host without mods, or one lacking either callback, counts as having no features, so the
    // loop never calls a null pointer.
    const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        // Cleared on each pass so that no field carries over from the previous feature.
        TarvoLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.enabled && f.camera_input &&
            launcher_mod_feature_listed(p, &f))
            return true;
    }
    return false;
}

}  // namespace

// The blocks are independent and keep this order, each with its own gap above so that a hidden one
// leaves no space. Motion and camera are for player index 0 only, while the mouse block follows
// the player's own source.
void draw_controller_host_sections(LauncherModel* m, const LauncherTheme& th, int p) {
    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, th.space_s));
        pak_section(m, th, p);
    }
    if (m->host.mouse_source_offered && m->settings.source[p] == 1) {
        ImGui::Dummy(ImVec2(0, th.space_s));
        mouse_section(m, th);
    }
    if (m->host.gyro_offered && p == 0) {
        ImGui::Dummy(ImVec2(0, th.space_s));
        motion_section(m, th);
    }
    if (p == 0 && camera_mod_enabled(m)) {
        ImGui::Dummy(ImVec2(0, th.space_s));
        camera_section(m, th);
    }
}

// Separate from the function above so that the caller can place the light gun below the bindings.
void draw_controller_zapper_section(LauncherModel* m, const LauncherTheme& th) {
    if (!m->host.zapper_offered) return;
    ImGui::Dummy(ImVec2(0, th.space_s));
    zapper_section(m, th);
}
