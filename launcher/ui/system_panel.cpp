// The system panel of the Settings page: which BIOS the game runs on, the
// way back to the built-in one, and the movie-playback optimisation.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_settings.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/settings_picks.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A missing profile or id matches nothing, so callers need no check of their own.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Why "Optimize FMV Playback" cannot start now; null when it can.
const char* pgo_blocker(const LauncherModel* m) {
    // The first reason found is the one shown, so a running job hides the missing disc.
    if (m->job_running) return "A build job is already running.";
    // A size label of "--" counts as no disc even when a path is set.
    if (!m->rom_selected || !m->rom_path[0] || std::strcmp(m->rom_size_label, "--") == 0)
        return "Select a disc image first.";
    return nullptr;
}

// An empty path shows the placeholder in the dim colour. The width has a floor of 50, so a narrow
// panel still leaves some text.
void path_text(const char* path, float width, const LauncherTheme& th, const char* empty) {
    char shown[512];
    elide_left(path[0] ? path : empty, std::max(50.0f, width), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    // Drawn through "%s" so that a percent sign in a path is not read as a format.
    ImGui::TextColored(theme_colour(path[0] ? th.text : th.text_dim), "%s", shown);
}

bool right_button(const char* label, float w, float h) {
    // The width moved by and the button's width are the same number; callers subtract it from the
    // path text's width too (120 or 96), so the two do not overlap.
    move_to_right_edge(w);
    return ImGui::Button(tr(label), ImVec2(w, h));
}

void clear_button(LauncherModel* m, const char* tip) {
    // An empty path is the request to drop the chosen file; "Use OpenBIOS" sends the same one.
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    hover_text(tip, false);
}

// A host that finds its BIOS file by name.
void named_bios_rows(LauncherModel* m, const LauncherTheme& th) {
    // Not null here: draw_system_controls() comes this way only with a non-empty name.
    const char* name = m->host.bios_file_name;
    const char* path = m->settings.bios_path;
    muted_label("BIOS", th);
    const float w = ImGui::GetContentRegionAvail().x - 120 - th.space_s;
    // With no path set, a usable BIOS must have come from the automatic search, so the placeholder
    // says so.
    path_text(path, w, th, tr(m->bios_usable ? "Found automatically" : "Not selected"));
    if (right_button("Select BIOS...", 120, 34)) {
        char title[160];
        std::snprintf(title, sizeof title, "Select %s", name);
        settings_pick_bios(m, title);
    }
    char status[320];
    // A message from the model replaces the plain status, which otherwise reads the file name
    // followed by "OK" or "required".
    if (m->bios_message[0])
        std::snprintf(status, sizeof status, "%s", m->bios_message);
    else
        std::snprintf(status, sizeof status, "%s %s", name, m->bios_usable ? "OK" : "required");
    // A rejected file turns the status to the warning colour even while a usable BIOS remains.
    const bool bad = !m->bios_usable || m->bios_rejected;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(bad ? th.warn : th.ok));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
    // A BIOS found automatically has no stored path, so there is nothing to forget and no button.
    if (path[0]) {
        char tip[256];
        std::snprintf(tip, sizeof tip,
                      "Forget this file and look for %s automatically (beside the game, then in "
                      "bios/).",
                      name);
        clear_button(m, tip);
    }
}

void pgo_rows(LauncherModel* m, const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(th.text_dim));
    ImGui::TextWrapped(
        "Train this PC on the intro FMV, then rebuild with profile-guided "
        "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
        "optimize independently.");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    // One pointer serves twice: when set it disables the button, and its text replaces the normal
    // tooltip, so the player sees why.
    const char* blocker = pgo_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34)))
        launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    hover_text(blocker
                   ? blocker
                   : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                     "Uses existing generated C (no setup wizard).",
               false);
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
    // Hosts that name their BIOS file get their own rows and none of the controls below. This
    // early return has to pop the spacing style itself, since the pop at the end is not reached.
    if (m->host.bios_file_name && *m->host.bios_file_name) {
        named_bios_rows(m, th);
        ImGui::PopStyleVar();
        return;
    }
    const bool psx = profile_is(m, "psx"), gba = profile_is(m, "gba");
    const char* path = m->settings.bios_path;
    muted_label("BIOS", th);
    // The placeholder tells what an empty path means: GBA has no BIOS to fall back on, while the
    // others run on OpenBIOS.
    path_text(path, ImGui::GetContentRegionAvail().x - 96 - th.space_s, th,
              gba ? tr("Retail GBA BIOS required") : "OpenBIOS");
    if (right_button("Browse", 96, 34))
        settings_pick_bios(
            m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file");
    // PSX keeps its second row at all times, with the button disabled when OpenBIOS is already in
    // use. Other systems get the row only once a path can be cleared.
    if (psx || path[0]) {
        // The width of the "BIOS" label plus a gap, measured on the translated text, so the
        // buttons stay clear of the label in any language.
        const float indent = ImGui::CalcTextSize(tr("BIOS")).x + th.space_m;
        ImGui::Indent(indent);
        if (psx) {
            ImGui::BeginDisabled(!path[0]);
            if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34)))
                launcher_model_request_bios_path(m, "");
            ImGui::EndDisabled();
            hover_text(path[0] ? "Switch to bundled OpenBIOS (no rebuild)."
                               : "OpenBIOS is already selected.",
                       false);
            // Drawn inside the indent, and only for PSX when the host offers the optimisation.
            if (m->host.pgo_optimize) pgo_rows(m, th);
        } else {
            clear_button(m, gba ? "Remove this selection. A retail GBA BIOS is required before "
                                  "the game can launch."
                                : "Stop using this BIOS and go back to the one included with "
                                  "this build.");
        }
        ImGui::Unindent(indent);
    }
    ImGui::PopStyleVar();
}

}  // namespace

int avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m) ? 1 : 0; }

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
    // end_auto_child() is called whatever begin_auto_child() returned; only the contents depend on
    // the result.
    if (begin_auto_child("system", 0, true)) draw_system_controls(m, *th);
    end_auto_child();
}
