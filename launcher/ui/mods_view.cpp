// The body of the Mods view: the packages that failed to load, then the page
// switch between features and installed packages.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_media_panels.h"
#include "launcher/ui/mod_pages.h"

namespace {

// Draws nothing unless the provider reports at least one failed package. It uses the model
// unchecked, so the caller has to rule out null first.
void draw_load_failures(LauncherModel* m, const LauncherTheme& theme) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    if (!launcher_mod_has_load_failures(p)) return;
    const int n = p->load_failure_count(p->user);
    if (n <= 0) return;
    char title[96];
    // ImGui takes the header's identity from the part after ###, so its open or closed state
    // survives a change of the count in the visible title.
    std::snprintf(title, sizeof title,
                  n == 1 ? "%d mod package could not be loaded###mod_load_failures"
                         : "%d mod packages could not be loaded###mod_load_failures",
                  n);
    if (!ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::TextColored(
        ImVec4(theme.text_dim.r, theme.text_dim.g, theme.text_dim.b, theme.text_dim.a),
        "These are not installed. Fix the manifest and restart, or run: vudiva "
        "validate <path>");
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        // An entry that cannot be read is skipped, though the title still counts it.
        if (!p->load_failure_get(p->user, i, &d)) continue;
        ImGui::TextColored(ImVec4(theme.warn.r, theme.warn.g, theme.warn.b, theme.warn.a), "%s",
                           d.resource);
        ImGui::TextWrapped("%s", d.message);
    }
    ImGui::Separator();
}

}  // namespace

void draw_mods_view(LauncherModel* m, const LauncherTheme& theme) {
    if (!m) return;
    // Drawn before the provider check, so the patch panel appears even when there is no mod
    // provider.
    if (m->host.rom_patch_offered) {
        draw_rom_patch(m, theme);
        ImGui::Dummy(ImVec2(0, 8));
    }
    if (!m->host.mods) return;
    draw_load_failures(m, theme);
    if (!launcher_mod_feature_mode(m->host.mods)) {
        // Without feature mode there is no page switch, so the stored page is set to the packages
        // page to match what is drawn.
        m->mod_page = 1;
        draw_mod_packages(m, theme);
        return;
    }
    if (ImGui::RadioButton("Features", m->mod_page == 0)) m->mod_page = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("Installed packages", m->mod_page == 1)) m->mod_page = 1;
    // Tested after both buttons, so a click shows the new page in the same frame.
    if (m->mod_page == 0)
        draw_mod_features(m, theme);
    else
        draw_mod_packages(m, theme);
}
