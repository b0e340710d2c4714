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

// Draws one page straight from the model and writes a change into m->settings as soon as a widget
// reports it, so nothing is kept between frames. The host part of the model decides what appears:
// its note takes the place of the built-in text, and the speed and shortcut blocks show only when
// the host offers them. Past begin_section there is no early return, because end_section has to be
// reached on every path.
const char* t(const char* text) { return launcher_i18n_text(text); }

}  // namespace

void draw_assist_tools(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    const ControllerSection sec = begin_section("assist_tools_page");
    ImGui::TextColored(im_colour(th.highlight), "%s", t("ASSIST TOOLS / CHEATS"));
    // The setting is an int while ImGui edits a bool, so the value passes through a local and is
    // stored back as 0 or 1 only on a click.
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(t("Enable Assist Tools / Cheats"), &on))
        m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(th.text_dim));
    // The host's text goes through "%s", so a percent sign in it is not read as a format. A null
    // or empty note falls back to the built-in one.
    ImGui::TextWrapped("%s", m->host.assist_note && m->host.assist_note[0]
                                 ? m->host.assist_note
                                 : "This optional host mode enables game-specific convenience "
                                   "features. The game window should disclose when it is active.");
    ImGui::PopStyleColor();
    // A range such as 2 to 2 leaves nothing to choose, so the block is left out.
    if (m->host.fast_forward_max > m->host.fast_forward_min) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(im_colour(th.highlight), "%s", t("FAST-FORWARD SPEED"));
        ImGui::TextColored(im_colour(th.text_dim), "%s",
                           "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed,
                         m->host.fast_forward_min, m->host.fast_forward_max, "%dx");
    }
    if (m->host.shortcuts_offered) {
        ImGui::Dummy(ImVec2(0, 8));
        if (m->host.shortcut_count > 0 && m->host.shortcut_labels) {
            // The mode changes only the wording here; the table drawn is the same one.
            const bool assist = m->host.assist_mode != 0;
            ImGui::TextColored(im_colour(th.highlight), "%s",
                               assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
            ImGui::TextColored(im_colour(th.text_dim), "%s",
                               assist ? "Global controls; they only operate while Assist Tools "
                                        "is enabled."
                                      : "Press a controller button or chord.");
            draw_shortcut_table(m, th,
                                {"assist_binds",
                                 {150, 180, 180},
                                 170,
                                 "[ press a key... ]",
                                 "[ press a button... ]",
                                 assist ? "Reset Assist Controls" : "Reset Host Shortcuts"});
        }
    }
    end_section(sec);
}
