// The assist tools view: the assist switch, its note, the fast-forward speed
// and the host-shortcut bindings with their reset.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_controller_config.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_draw.h"
#include "launcher/ui/controller_views.h"

namespace {

const char* t(const char* text) { return launcher_i18n_text(text); }

void shortcut_rows(LauncherModel* m, const LauncherTheme& th, bool pad_column) {
    const bool capture = m->capturing && m->capture_assist;
    if (!ImGui::BeginTable("assist_binds", pad_column ? 3 : 2,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int i = 0; i < std::min(m->shortcut_count, 8); ++i) {
        ImGui::PushID(i);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->shortcut_labels[i] ? m->shortcut_labels[i] : "");
        ImGui::TableNextColumn();
        if (binding_button(th, "k", shortcut_key_text(m->settings.shortcut_keys[i]),
                           "[ press a key... ]",
                           capture && !m->capture_pad && m->capture_row == i, ImVec2(170, 0)))
            launcher_model_begin_assist_capture(m, i, 0);
        if (pad_column) {
            ImGui::TableNextColumn();
            char shown[112];
            shortcut_pad_text(m, m->settings.shortcut_pads[i], shown, sizeof shown);
            if (binding_button(th, "p", shown, "[ press a button... ]",
                               capture && m->capture_pad && m->capture_row == i, ImVec2(170, 0)))
                launcher_model_begin_assist_capture(m, i, 1);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

void draw_assist_tools(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    const ControllerSection sec = begin_section("assist_tools_page");
    ImGui::TextColored(im_colour(th.highlight), "%s", t("ASSIST TOOLS / CHEATS"));
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(t("Enable Assist Tools / Cheats"), &on))
        m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
    ImGui::TextWrapped("%s", m->assist_note && m->assist_note[0]
                                 ? m->assist_note
                                 : "This optional host mode enables game-specific convenience "
                                   "features. The game window should disclose when it is active.");
    ImGui::PopStyleColor();
    if (m->fast_forward_max > m->fast_forward_min) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(im_colour(th.highlight), "%s", t("FAST-FORWARD SPEED"));
        ImGui::TextColored(im_colour(th.text_dim), "%s",
                           "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed,
                         m->fast_forward_min, m->fast_forward_max, "%dx");
    }
    if (m->shortcuts_offered) {
        ImGui::Dummy(ImVec2(0, 8));
        if (m->shortcut_count > 0 && m->shortcut_labels) {
            const bool assist = m->assist_mode != 0;
            ImGui::TextColored(im_colour(th.highlight), "%s",
                               assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
            ImGui::TextColored(im_colour(th.text_dim), "%s",
                               assist ? "Global controls; they only operate while Assist Tools "
                                        "is enabled."
                                      : "Press a controller button or chord.");
            const bool pad_column = assist_pad_column_available(m);
            shortcut_rows(m, th, pad_column);
            draw_assist_pad_column_note(m, th, pad_column);
            if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
                launcher_model_reset_assist_bindings(m);
            if (m->capturing && m->capture_assist)
                ImGui::TextColored(im_colour(th.warn), "%s",
                                   "Listening... (Esc cancels, Backspace unbinds)");
        }
    }
    end_section(sec);
}
