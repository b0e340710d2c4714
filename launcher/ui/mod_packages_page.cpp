// The installed-packages page of the Mods view: install and search, the
// package list, and the detail pane with versions, removal and the options of
// a package without features.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/mod_pages.h"

namespace {

ImVec4 colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Zeroes the record first, so fields the provider does not fill read as empty, and returns false
// when there is no package to show for the index.
bool get_package(const TarvoLauncherCModProvider* p, int index, TarvoLauncherCModPackage* out) {
    std::memset(out, 0, sizeof *out);
    return p->package_get(p->user, index, out) != 0;
}

void draw_install_row(LauncherModel* m, const LauncherTheme& theme) {
    if (ImGui::Button(mod_install_label(m->host.mods).c_str())) mod_pick_install(m, false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        ImGui::TextColored(colour(theme.warn), "%s", m->mod_status);
    }
}

// Draws the rows while walking the provider, in its own order and without sorting. It also repairs
// the selection, which is a provider index, so draw_detail has to run afterwards.
void draw_package_list(LauncherModel* m, const LauncherTheme& theme, bool feature_mode) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    const int n = p->package_count(p->user);
    int first_listed = -1;
    bool selection_listed = false, any_row = false;
    TarvoLauncherCModPackage pkg;
    for (int j = 0; j < n; ++j) {
        if (!get_package(p, j, &pkg) || !launcher_mod_package_listed(p, &pkg)) continue;
        if (first_listed < 0) first_listed = j;
        // Checked ahead of the search, so `selection_listed` says whether the package still exists
        // in the list, not whether its row is visible.
        if (j == m->mod_selected_package) selection_listed = true;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        any_row = true;
        char row[196];
        // In feature mode features are switched one by one on their own page, so the row leaves
        // out the package's enabled state.
        if (feature_mode)
            std::snprintf(row, sizeof row, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(row, sizeof row, "%s\n%s  %s", pkg.name, pkg.version,
                          pkg.enabled ? "[enabled]" : "[disabled]");
        // The index goes on the id stack because two packages with the same name and version would
        // otherwise share one widget id.
        ImGui::PushID(j);
        if (ImGui::Selectable(row, j == m->mod_selected_package, 0, ImVec2(0, 52)))
            m->mod_selected_package = j;
        if (pkg.has_notice) ImGui::TextColored(colour(theme.warn), "%s", pkg.notice);
        ImGui::PopID();
    }
    if (!any_row) ImGui::TextColored(colour(theme.text_dim), "No matching packages.");
    // A package merely filtered out by the search keeps the selection.
    if (first_listed >= 0 && !selection_listed) m->mod_selected_package = first_listed;
    ImGui::EndChild();
}

void draw_versions(LauncherModel* m, const TarvoLauncherCModPackage& pkg) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        // Versions are read only while the box is open. The closed box shows the version from the
        // package record.
        const int n = p->version_count(p->user, pkg.id);
        for (int i = 0; i < n; ++i) {
            TarvoLauncherCModVersion v;
            std::memset(&v, 0, sizeof v);
            if (!p->version_get(p->user, pkg.id, i, &v)) continue;
            ImGui::PushID(i);
            // The provider is told at once. `pkg` is a copy made earlier in the frame, so the
            // newly selected version shows up in the pane on the next frame.
            if (ImGui::Selectable(v.version, v.selected != 0) &&
                !p->select(p->user, pkg.id, v.version))
                mod_status_failure(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
}

void draw_remove(LauncherModel* m, const TarvoLauncherCModPackage& pkg) {
    // The package to remove is kept from the press: the list may renumber
    // while the dialog is open.
    static char id[96], version[32], name[128];
    if (ImGui::Button("Remove")) {
        // These copies are refreshed only here. While the dialog is open, both its text and the
        // removal use them and ignore `pkg`, which may by then describe another package.
        std::snprintf(id, sizeof id, "%s", pkg.id);
        std::snprintf(version, sizeof version, "%s", pkg.version);
        std::snprintf(name, sizeof name, "%s", pkg.name);
        ImGui::OpenPopup("Remove mod package?");
    }
    // Runs every frame and returns false while the dialog is closed, in which case EndPopup must
    // not be called. The title has to match the one given to OpenPopup, since ImGui derives the
    // popup's id from it.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::Text("Remove %s %s from this installation?", name, version);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // May share its label with the button that opened the dialog, because the popup is a window
    // with its own id scope.
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        mod_remove_package(m, id, version);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_package_options(LauncherModel* m, const LauncherTheme& theme,
                          const TarvoLauncherCModPackage& pkg) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    if (!p->option_get) return;
    std::string group;
    for (int i = 0; i < pkg.option_count; ++i) {
        TarvoLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // An option matches on its label, description and group, and on
            // the package's id and author.
            TarvoLauncherCModPackage as_package = pkg;
            std::snprintf(as_package.name, sizeof as_package.name, "%s", o.label);
            // The option is dressed up as a package so that mod_text_matches can be reused: its
            // label becomes the name, its description and group the description. "Master level" in
            // group "Audio" is searched as "Master level Audio". Only the copy changes; `pkg`
            // keeps its own texts.
            const std::string about = std::string(o.description) + " " + o.group;
            std::snprintf(as_package.description, sizeof as_package.description, "%s",
                          about.c_str());
            if (!mod_text_matches(m->mod_search, as_package)) continue;
        }
        // Reached only by options that passed the search, so a group with no match gets no
        // heading.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(colour(theme.accent), "%s", group.empty() ? "General" : o.group);
            ImGui::Separator();
        }
        ImGui::PushID(o.id);
        char value[128];
        std::snprintf(value, sizeof value, "%s", o.value);
        const ModChoiceGetter get = [&](int c, TarvoLauncherCModChoice* out) {
            return p->choice_get && p->choice_get(p->user, pkg.id, o.id, c, out) != 0;
        };
        // A missing setter counts as a failure, just like a refused value. Nothing is kept here:
        // the next frame reads the option from the provider again.
        if (draw_mod_option_editor(o, get, value) &&
            (!p->set_option || !p->set_option(p->user, pkg.id, o.id, value)))
            mod_status_failure(m);
        ImGui::PopID();
    }
}

void draw_detail(LauncherModel* m, const LauncherTheme& theme, bool feature_mode) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    TarvoLauncherCModPackage pkg;
    // The list repairs the selection only if it has something to select. With nothing listed the
    // old index stays, so it is tested again here before any field is used.
    if (!get_package(p, m->mod_selected_package, &pkg) || !launcher_mod_package_listed(p, &pkg)) {
        ImGui::TextColored(colour(theme.text_dim), "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    const ImVec4 dim = colour(theme.text_dim);
    ImGui::TextColored(colour(theme.highlight), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(dim, "%s", pkg.version);
    if (pkg.author[0])
        draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, theme);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        ImGui::TextColored(dim, "Source: ");
        ImGui::SameLine(0, 0);
        draw_mod_link(pkg.source_name[0] ? pkg.source_name : "Project page", pkg.source_url, theme);
    }
    if (pkg.license[0]) ImGui::TextColored(dim, "License: %s", pkg.license);
    ImGui::Spacing();
    // Tells whether a control already stands on this line. SameLine is called only then; otherwise
    // the first control would be pulled up beside the text above. In feature mode with a single
    // version, Remove starts the line itself.
    bool row = false;
    if (!feature_mode) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on) &&
            (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)))
            mod_status_failure(m);
        row = true;
    }
    // The capability is checked before the version functions are called. A single version leaves
    // nothing to choose, so the box needs at least two.
    if (launcher_mod_has_versions(p) && p->version_count(p->user, pkg.id) > 1) {
        if (row) ImGui::SameLine();
        draw_versions(m, pkg);
        row = true;
    }
    if (pkg.removable) {
        if (row) ImGui::SameLine();
        draw_remove(m, pkg);
    }
    ImGui::Separator();
    // In feature mode options belong to the features and are edited on the features page.
    if (!feature_mode) draw_package_options(m, theme, pkg);
    ImGui::EndChild();
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme& theme) {
    // The two functions the page cannot do without are checked once here, so the helpers call them
    // directly. Optional ones such as `enable`, `option_get` and `set_option` are checked where
    // they are used.
    if (!m || !m->host.mods || !m->host.mods->package_count || !m->host.mods->package_get) return;
    const bool feature_mode = launcher_mod_feature_mode(m->host.mods) != 0;
    draw_install_row(m, theme);
    // Comes before the detail pane, so a click or a repaired selection takes effect there in the
    // same frame.
    draw_package_list(m, theme, feature_mode);
    ImGui::SameLine();
    draw_detail(m, theme, feature_mode);
}
