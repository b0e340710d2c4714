// The features page of the Mods view: toolbar, the grouped and searchable
// feature list rebuilt every frame, and the detail pane with the stage, files,
// validation and options of the selected feature.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/mod_pages.h"

namespace {

ImVec4 colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char* tr(const char* text) { return launcher_i18n_text(text); }

const char* kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
    "something looks wrong.";
const char* kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include "
    "it -- you are seeing it because this is a local build.";

// Clears the whole record before asking the provider, so a field the provider leaves alone reads
// as zero or an empty string. The record is cleared on failure too, and a false return means the
// caller must skip the index.
bool get_feature(const TarvoLauncherCModProvider* p, int i, TarvoLauncherCModFeature* out) {
    std::memset(out, 0, sizeof *out);
    return p->feature_get(p->user, i, out) != 0;
}

// TextWrapped takes no colour of its own, so the colour goes on ImGui's style stack and must come
// off again before the next widget. The "%s" keeps a percent sign in provider text from being read
// as a format.
void wrapped_coloured(const ImVec4& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Refers to the item submitted last, so the call has to follow its widget directly, before any
// other item. Null and empty texts show nothing.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered() && text && text[0]) ImGui::SetTooltip("%s", text);
}

void draw_toolbar(LauncherModel* m, const LauncherTheme& theme) {
    if (ImGui::Button(mod_install_label(m->host.mods).c_str())) mod_pick_install(m, true);
    ImGui::SameLine();
    if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
    tooltip(tr("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
    tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // The search text lives in the model and the packages page edits the same buffer, so a search
    // typed on one page also filters the other.
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."),
                             m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        // The status starts part-way along the toolbar line. Wrapping at the right edge of the
        // content region folds a long message instead of letting it run out of the window.
        ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
        ImGui::TextColored(colour(theme.warn), "%s", m->mod_status);
        ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
}

// One frame's view of the features. `rows` holds copies of the features that pass the search, in
// display order, while `listed` counts them before the search is applied. The gap between the two
// tells "nothing matches" from "nothing installed".
struct FeatureList {
    std::vector<ModFeatureListItem> rows;
    int listed = 0;
};

// Reads every feature from the provider once, filters and sorts them, and repairs the selection on
// the way. The selection is a provider index, not a position in `rows`, so sorting and searching
// do not shift it.
FeatureList build_list(LauncherModel* m) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    FeatureList list;
    const int n = p->feature_count(p->user);
    if (n < 1) {
        m->mod_selected_feature = 0;
        return list;
    }
    // A selection past the end is pulled back to the last feature: with 3 features and 5 selected
    // it becomes 2.
    if (m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
    int first_listed = -1;
    bool selection_listed = false;
    ModFeatureListItem item;
    for (int i = 0; i < n; ++i) {
        // A feature that cannot be read or is not to be listed is left out of both counts, so
        // provider indexes may have gaps among the rows.
        if (!get_feature(p, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature))
            continue;
        ++list.listed;
        if (first_listed < 0) first_listed = i;
        // Noted before the search test, so a selected feature that is merely filtered out stays
        // selected and keeps its detail pane.
        if (i == m->mod_selected_feature) selection_listed = true;
        if (!mod_feature_text_matches(m->mod_search, item.feature)) continue;
        item.index = i;
        list.rows.push_back(item);
    }
    // draw_list cuts its groups out of neighbouring rows with equal group names, so it depends on
    // this order. Being stable, the sort keeps features that compare equal in provider order, and
    // rows do not swap places between frames.
    std::stable_sort(list.rows.begin(), list.rows.end(), mod_feature_less);
    // Reached when the selected index is no longer listed. The first row on screen takes over, or,
    // if the search hides them all, the first listed feature. With 2 and 5 listed, 3 selected and
    // rows sorted as 5, 2, the selection becomes 5; with no rows it becomes 2.
    if (list.listed > 0 && !selection_listed)
        m->mod_selected_feature = list.rows.empty() ? first_listed : list.rows.front().index;
    return list;
}

// Channel 1 is marked experimental and channel 2 developer; any other value draws nothing. The tag
// joins the line of the item before it, so it cannot be the first item of a row.
void draw_stage_tag(const TarvoLauncherCModFeature& f, const LauncherTheme& theme) {
    if (f.channel != 1 && f.channel != 2) return;
    const bool exp = f.channel == 1;
    ImGui::SameLine();
    ImGui::TextColored(colour(exp ? theme.warn : theme.highlight), "%s", exp ? "EXP" : "DEV");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", tr(exp ? "EXPERIMENTAL" : "DEVELOPER"),
                          tr(exp ? kExperimentalNote : kDeveloperNote));
}

void draw_row(LauncherModel* m, const LauncherTheme& theme, const ModFeatureListItem& item) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    const TarvoLauncherCModFeature& f = item.feature;
    // Both ids go on the stack because rows reuse the label "##enabled", and two packages may
    // carry a feature with the same id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // `on` is only this frame's copy. The change goes to the provider, and the next frame's list
    // is read from it again, so after a failure the box shows whatever state the provider then
    // reports.
    if (ImGui::Checkbox("##enabled", &on) &&
        !p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0))
        mod_status_failure(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", tr(on ? "Disable" : "Enable"), f.label);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        ImGui::TextColored(colour(theme.warn), "!");
        tooltip(f.diagnostic);
    }
    draw_stage_tag(f, theme);
    ImGui::SameLine();
    char text[320];
    // Two lines in one label: the feature above, its package and version below, as in "Fog" over
    // "Weather  1.2". The package id stands in for a missing name, and the gap is dropped when
    // there is no version.
    std::snprintf(text, sizeof text, "%s\n%s%s%s", f.label,
                  f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    // Stores the provider index carried by the row. The detail pane is drawn after the list, so it
    // follows the click in the same frame.
    if (ImGui::Selectable(text, item.index == m->mod_selected_feature, 0, ImVec2(0, 44)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel* m, const LauncherTheme& theme, const FeatureList& list) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    size_t i = 0;
    while (i < list.rows.size()) {
        const char* group = list.rows[i].feature.group;
        // Finds the end of the run of rows sharing this group name. For the groups A, A, B the
        // first pass covers rows 0 and 1 with `end` at 2, and the next pass starts there.
        size_t end = i;
        while (end < list.rows.size() && std::strcmp(list.rows[end].feature.group, group) == 0)
            ++end;
        ImGui::PushID(group[0] ? group : "##general");
        // Forced open every frame while a search is active, since a match inside a collapsed group
        // would otherwise stay hidden.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : tr("General"),
                                    ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t r = i; r < end; ++r) draw_row(m, theme, list.rows[r]);
        ImGui::PopID();
        i = end;
    }
    if (list.rows.empty())
        ImGui::TextColored(
            colour(theme.text_dim), "%s",
            tr(list.listed > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

void draw_resource(LauncherModel* m, const LauncherTheme& theme, const TarvoLauncherCModFeature& f,
                   const TarvoLauncherCModResource& r) {
    const ImVec4 dim = colour(theme.text_dim);
    ImGui::PushID(r.id);
    if (r.required)
        ImGui::TextUnformatted(r.label);
    else
        ImGui::Text("%s %s", r.label, tr("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    // Highlight means the path is accepted. A warning is shown for a required file that is not in
    // order, and for an optional one once a path was chosen but not accepted. An optional file
    // with no path is dim, as nothing is amiss.
    const ImVec4 state = r.path_ok                 ? colour(theme.highlight)
                         : r.required || r.path[0] ? colour(theme.warn)
                                                   : dim;
    ImGui::TextColored(state, "%s", r.status[0] ? r.status : tr("Not selected"));
    if (r.path[0]) {
        // Keeps what follows the last separator, accepting both kinds: "data/maps/a.bin" shows as
        // "a.bin". Without a separator the whole path is shown, and the tooltip has the full path
        // in either case.
        const char* name = r.path;
        for (const char* c = r.path; *c; ++c)
            if (*c == '/' || *c == '\\') name = c + 1;
        ImGui::TextColored(dim, "%s", name);
        tooltip(r.path);
    }
    const bool folder = mod_resource_wants_folder(r);
    const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(tr(button))) mod_pick_resource(m, f, r);
    // Only an optional file can be cleared, and only once it has a path. Clearing passes an empty
    // path for the same package, feature and resource ids.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection")))
            mod_resource_path_picked(m, {f.package_id, f.id, r.id, r.label}, "");
    }
    ImGui::PopID();
}

void draw_files(LauncherModel* m, const LauncherTheme& theme, const TarvoLauncherCModFeature& f) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    // The resource functions of the provider are called only after this check. With no resources
    // the function leaves before the heading, so no empty "Files" section appears.
    if (!launcher_mod_has_resources(p)) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n < 1) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(colour(theme.accent), "%s", tr("Files"));
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (p->feature_resource_get(p->user, f.package_id, f.id, i, &r))
            draw_resource(m, theme, f, r);
    }
}

void draw_validation(LauncherModel* m, const LauncherTheme& theme,
                     const TarvoLauncherCModFeature& f) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    if (!launcher_mod_has_diagnostics(p)) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n < 1) return;
    const ImVec4 dim = colour(theme.text_dim);
    ImGui::Spacing();
    ImGui::TextColored(colour(theme.accent), "%s", tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        // Severity 2 is drawn as a warning and every other value in the dim colour.
        wrapped_coloured(d.severity == 2 ? colour(theme.warn) : dim, d.message);
        if (d.resource[0]) ImGui::TextColored(dim, tr("Resource: %s"), d.resource);
        // The package is optional: the line reads "package / feature" with it, and just the
        // feature without it.
        if (d.other_feature[0])
            ImGui::TextColored(dim, tr("Also involved: %s%s%s"), d.other_package,
                               d.other_package[0] ? " / " : "", d.other_feature);
        ImGui::PopID();
    }
}

void draw_options(LauncherModel* m, const LauncherTheme& theme, const TarvoLauncherCModFeature& f) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    if (f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < f.option_count; ++i) {
        TarvoLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // Options keep the provider's order, and a heading is drawn when the group differs from
        // that of the option before. The groups A, A, B give two headings; A, B, A would give
        // three.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(colour(theme.accent), "%s",
                               group.empty() ? tr("Configuration") : o.group);
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

void draw_detail(LauncherModel* m, const LauncherTheme& theme, const FeatureList& list) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    TarvoLauncherCModFeature f;
    const ImVec4 dim = colour(theme.text_dim);
    // The feature is read again by index instead of being looked up in `list.rows`, because the
    // search may have filtered it out there. The fresh read also picks up a switch flipped in the
    // list earlier in this frame.
    if (list.listed == 0 || !get_feature(p, m->mod_selected_feature, &f) ||
        !launcher_mod_feature_listed(p, &f)) {
        ImGui::TextColored(dim, "%s", tr("Install or select a feature to configure it."));
        // ImGui wants EndChild for every BeginChild, so this early exit has to close the pane as
        // well.
        ImGui::EndChild();
        return;
    }
    const ImVec4 warn = colour(theme.warn), high = colour(theme.highlight);
    ImGui::TextColored(high, "%s", f.label);
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(f.channel == 1 ? warn : high, "%s",
                           tr(f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(dim, "%s", f.group);
    }
    ImGui::TextColored(dim, "%s %s%s%s", tr("From"),
                       f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.author[0])
        draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
    if (f.source_url[0]) {
        ImGui::TextColored(dim, "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(f.source_name[0] ? f.source_name : tr("Project page"), f.source_url, theme);
    }
    if (f.channel == 1 || f.channel == 2) {
        wrapped_coloured(f.channel == 1 ? warn : high,
                         tr(f.channel == 1 ? kExperimentalNote : kDeveloperNote));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    if (f.camera_input) {
        ImGui::Separator();
        ImGui::TextColored(colour(theme.accent), "%s", tr("3D camera controls"));
        ImGui::TextWrapped("%s", tr(f.enabled ? "This mod adds live camera input. Review the "
                                                "current right-stick and keyboard bindings "
                                                "before playing."
                                              : "Enable this feature to expose its camera "
                                                "bindings on the Controller page."));
        // The test of `enabled` comes first, so the button is not even drawn for a feature that is
        // off; the text above then says to enable it.
        if (f.enabled && ImGui::Button(tr("Review Camera Bindings")))
            launcher_model_open_config(m, 0);
    }
    draw_files(m, theme, f);
    // The text is shown even when `has_diagnostic` is zero, but then in the dim colour. The "!" in
    // the list depends on `has_diagnostic` alone.
    if (f.diagnostic[0]) {
        ImGui::Spacing();
        wrapped_coloured(f.has_diagnostic ? warn : dim, f.diagnostic);
    }
    draw_validation(m, theme, f);
    draw_options(m, theme, f);
    ImGui::EndChild();
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme& theme) {
    if (!m || !launcher_mod_feature_mode(m->host.mods)) return;
    draw_toolbar(m, theme);
    // Built after the toolbar, so the search typed this frame already applies, and before both
    // panes, because it repairs the selection they read.
    const FeatureList list = build_list(m);
    draw_list(m, theme, list);
    ImGui::SameLine();
    draw_detail(m, theme, list);
}
