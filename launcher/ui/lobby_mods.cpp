// The lobby's Mods dialog: the host picks the mods everyone in the room
// runs; a guest sees the room's plan and fetches what it lacks from the host.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/mod_pages.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Draws the lobby's Mods dialog and carries out its actions. draw_lobby_mods_dialog shows the host
// a checklist built from the mod provider, and a guest the plan obtained through the netplay
// callbacks. Both lists are rebuilt in each frame, so a change shows up without any cached state
// here. The np_lobby_ functions do the work behind the buttons, return success as a bool, and
// leave failure messages in the model's status line, which the dialog prints at its bottom.
ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The array size is deduced from the argument, so longer text is cut to fit and still terminated.
// It takes real arrays only, not pointers.
template <size_t N>
void put(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text);
}

// A text field of a record, terminated within its array.
template <size_t N>
std::string field(const char (&text)[N]) {
    // strnlen stops at N, so a record whose array is filled to the last char is still read within
    // its bounds.
    return std::string(text, strnlen(text, N));
}

bool downloads_supported(const TarvoLauncherCNetplayCallbacks* t) {
    // Only an answer of exactly 1 counts as support; other values, a missing query or a missing
    // download_one mean no.
    return t->download_one && t->downloads_supported && t->downloads_supported(t->user) == 1;
}

int row_progress(const TarvoLauncherCNetplayCallbacks* t, int index) {
    return t->download_one_progress ? t->download_one_progress(t->user, index) : -1;
}

// 0 to 99 is a transfer under way. 100 and the negative codes, such as -1 for no callback and -2
// for a failed download, are not, so the download button comes back.
bool running(int progress) { return progress >= 0 && progress <= 99; }

std::vector<ModFeatureListItem> listed_features(const TarvoLauncherCModProvider* p) {
    std::vector<ModFeatureListItem> out;
    const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        // The provider's own index is kept beside the copy. Filtering leaves gaps, but a feature's
        // ImGui id in host_list does not shift when an entry before it is hidden.
        ModFeatureListItem item{i, {}};
        // An entry is dropped when the provider cannot deliver it or the launcher's listing rule
        // hides it.
        if (p->feature_get(p->user, i, &item.feature) &&
            launcher_mod_feature_listed(p, &item.feature))
            out.push_back(item);
    }
    return out;
}

// Whether the provider lists a package or feature of this id.
bool provider_lists(const TarvoLauncherCModProvider* p, const std::string& id) {
    // The id may name a package or a single feature, so both fields are compared. The package list
    // is searched afterwards and also finds packages that have no listed feature.
    for (const ModFeatureListItem& item : listed_features(p))
        if (field(item.feature.package_id) == id || field(item.feature.id) == id) return true;
    const int n = p && p->package_count && p->package_get ? p->package_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModPackage pkg{};
        if (p->package_get(p->user, i, &pkg) && launcher_mod_package_listed(p, &pkg) &&
            field(pkg.id) == id)
            return true;
    }
    return false;
}

void host_list(LauncherModel* m, const LauncherTheme* th) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    ImGui::TextWrapped("%s", "Everyone in this lobby runs the mods you pick here.");
    // A copy taken before the loop, so enabling a mod halfway through does not alter the list
    // being walked. The new state, with its options and the count below, appears in the next
    // frame.
    const std::vector<ModFeatureListItem> features = listed_features(p);
    int enabled = 0;
    ImGui::BeginChild("##lobby_mod_list", ImVec2(0, 280), true);
    for (const ModFeatureListItem& item : features) {
        const TarvoLauncherCModFeature& f = item.feature;
        ImGui::PushID(item.index);
        bool on = f.enabled != 0;
        // ImGui flips only the local bool. If the provider refuses, the next frame reads the
        // unchanged state and the tick reverts.
        if (ImGui::Checkbox("##en", &on)) np_lobby_mod_enable(m, f, on);
        ImGui::SameLine();
        if (f.has_diagnostic) {
            ImGui::TextColored(col(th->warn), "!");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(f.label);
        ImGui::SameLine();
        ImGui::TextColored(col(th->text_dim), "(%s %s)", f.source_name, f.package_version);
        // Options are offered only for enabled features; without feature_option_get the loop ends
        // before its first round.
        if (f.enabled) {
            ++enabled;
            ImGui::Indent();
            for (int o = 0; o < f.option_count && p->feature_option_get; ++o) {
                TarvoLauncherCModOption option{};
                if (p->feature_option_get(p->user, f.package_id, f.id, o, &option))
                    draw_mod_feature_option(m, f, option);
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    if (features.empty())
        ImGui::TextColored(col(th->text_dim), "%s", "No mod features installed.");
    else if (enabled == 0)
        ImGui::TextColored(col(th->text_dim), "%s", "No mods enabled \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
}

void plan_row(LauncherModel* m, const LauncherTheme* th, int index, const LobbyModPlanRow& row) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    ImGui::PushID(index);
    if (row.installed)
        ImGui::TextColored(col(th->ok), "%s", "OK");
    else
        ImGui::TextColored(col(th->text_dim), "%s", "--");
    ImGui::SameLine();
    const std::string title = field(row.title), version = field(row.version);
    ImGui::TextUnformatted(title.c_str());
    ImGui::SameLine();
    ImGui::TextColored(col(th->text_dim), "%s", np_lobby_plan_row_text(m, index, row).c_str());
    const int progress = row_progress(t, index);
    // While this row is being fetched, the bar takes the place of the arrow, so a second request
    // for it cannot be made here.
    if (running(progress)) {
        char text[48];
        std::snprintf(text, sizeof text, "Downloading\xE2\x80\xA6 %d%%", progress);
        ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(-1, 0), text);
    } else {
        ImGui::SameLine();
        const bool can = downloads_supported(t);
        ImGui::BeginDisabled(!can);
        if (ImGui::ArrowButton("##get", ImGuiDir_Down)) np_lobby_download_one(m, index, row);
        ImGui::EndDisabled();
        // The hover test accepts disabled items because the first tooltip explains why the arrow
        // is greyed out.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            if (!can)
                ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build",
                                  title.c_str(), version.c_str());
            else if (row.installed)
                ImGui::SetTooltip(
                    "Get %s %s from the host again (replaces your copy \xE2\x80\x94 "
                    "use this if the mod is not working)",
                    title.c_str(), version.c_str());
            else
                ImGui::SetTooltip("Download %s %s from the host", title.c_str(), version.c_str());
        }
    }
    const std::string host = field(row.host_runs);
    // Prints one line per newline-separated entry and skips blank ones. For "A 1.0\n\nB" the
    // entries are 0 to 5, then an empty one at 6, then 7 to 8. Moving to end + 1 steps over the
    // newline and ends the loop after the last entry.
    for (size_t at = 0; at < host.size();) {
        size_t end = host.find('\n', at);
        if (end == std::string::npos) end = host.size();
        if (end > at)
            ImGui::TextColored(col(th->text_dim), "host runs: %.*s", int(end - at),
                               host.c_str() + at);
        at = end + 1;
    }
    ImGui::PopID();
}

void guest_list(LauncherModel* m, const LauncherTheme* th) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    ImGui::TextWrapped("%s",
                       "The host picks this lobby's mods. You will run this set when the "
                       "match starts.");
    const std::vector<LobbyModPlanRow> rows = np_lobby_plan_rows(m);
    int missing = 0;
    bool other_dump = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(0, 240), true);
    for (size_t i = 0; i < rows.size(); ++i) {
        plan_row(m, th, int(i), rows[i]);
        if (!rows[i].installed) {
            ++missing;
            // The only hint of a different disc image is the word "image" in the status text, so
            // rewording that status would silently drop the advice below.
            other_dump = other_dump || field(rows[i].status).find("image") != std::string::npos;
        }
    }
    ImGui::EndChild();
    if (missing > 0) {
        ImGui::TextColored(col(th->warn),
                           "%d mod(s) unavailable. The match cannot start until they are.",
                           missing);
        if (other_dump)
            ImGui::TextWrapped("%s",
                               "One or more mods target a different dump of this game than "
                               "yours. Downloading will not help \xE2\x80\x94 the host and "
                               "you need the same disc image.");
        if (downloads_supported(t)) {
            ImGui::TextWrapped(
                "Download All fetches the %d missing mod(s) one after another; the arrow beside a "
                "row fetches just that one. Downloading runs the host's code on your machine "
                "\xE2\x80\x94 only accept mods from a host you trust.",
                missing);
            // Progress of the whole batch, separate from the per-row values. Without the callback
            // it is -1 and the button is shown.
            const int all = t->download_progress ? t->download_progress(t->user) : -1;
            if (running(all)) {
                // The negative width leaves 130 pixels at the right for the 120-pixel Cancel
                // button and the gap before it.
                ImGui::ProgressBar(float(all) / 100.0f, ImVec2(-130, 0));
                ImGui::SameLine();
                if (ImGui::Button("Cancel", ImVec2(120, 0)) && t->cancel_downloads)
                    t->cancel_downloads(t->user);
            } else if (ImGui::Button(missing == 1 ? "Download" : "Download All")) {
                np_lobby_download_all(m);
            }
        } else {
            ImGui::TextWrapped("%s",
                               "This build cannot download mods from the host yet. Install them "
                               "yourself to play. You can stay in the lobby \xE2\x80\x94 the match "
                               "simply will not start until every player has them.");
        }
    }
    // Starts empty and is printed only if the callback reports an error and also wrote some text.
    char failure[256] = "";
    if (t->transfer_error && t->transfer_error(t->user, failure, sizeof failure) && failure[0]) {
        failure[sizeof failure - 1] = 0;
        ImGui::TextColored(col(th->warn), "Transfer failed: %s", failure);
    }
    if (missing == 0)
        ImGui::TextColored(col(th->ok), "%s",
                           rows.empty()
                               ? "The host has not enabled any mods \xE2\x80\x94 vanilla match."
                               : "You have every mod this lobby needs.");
}

}  // namespace

// Without a provider it returns false and leaves the status line alone; a refusal by the provider,
// or a provider that has no feature_enable, puts the provider's failure text there.
bool np_lobby_mod_enable(LauncherModel* m, const TarvoLauncherCModFeature& f, bool on) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    if (!p) return false;
    if (!p->feature_enable || !p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        put(m->np.status, launcher_mod_failure_text(p));
        return false;
    }
    // Reported only after the provider accepted the change, so the netplay side is not told of a
    // switch that did not happen.
    if (t && t->mods_changed) t->mods_changed(t->user);
    return true;
}

std::vector<LobbyModPlanRow> np_lobby_plan_rows(LauncherModel* m) {
    std::vector<LobbyModPlanRow> rows;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    const int n = t && t->plan_count && t->plan_get ? t->plan_count(t->user) : 0;
    for (int i = 0; i < n; ++i) {
        LobbyModPlanRow row;
        // Zeroed first, so fields the callback leaves unset read as empty text and as not
        // installed.
        std::memset(&row, 0, sizeof row);
        if (!t->plan_get(t->user, i, &row)) continue;
        // An installed mod that the provider does not list is left out of the dialog. A missing
        // one is kept in any case, because the guest has to see it and fetch it. With no provider,
        // only missing mods remain.
        if (row.installed && !provider_lists(m->host.mods, field(row.id))) continue;
        rows.push_back(row);
    }
    return rows;
}

std::string np_lobby_plan_row_text(LauncherModel* m, int index, const LobbyModPlanRow& row) {
    std::string why;
    if (!row.installed) {
        const std::string status = field(row.status);
        // A failed download outranks the plan's own status, which would otherwise hide the
        // failure; "not installed" is the last resort when there is no status.
        why = row_progress(m->host.netplay, index) == -2 ? "download failed"
              : !status.empty()                          ? status
                                                         : "not installed";
    }
    char text[320];
    // The dash appears only with a reason: version 1.2 with an empty status reads "1.2 — not
    // installed", and an installed built-in 1.0 reads "1.0  [built-in]".
    std::snprintf(text, sizeof text, "%s%s%s%s", field(row.version).c_str(),
                  why.empty() ? "" : " \xE2\x80\x94 ", why.c_str(),
                  row.built_in ? "  [built-in]" : "");
    return text;
}

bool np_lobby_download_one(LauncherModel* m, int index, const LobbyModPlanRow& row) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // 0 means started, and a missing callback counts as an ordinary failure. Here -2 means another
    // download is still running, unlike the -2 of row_progress, which marks a failed one.
    const int r = t && t->download_one ? t->download_one(t->user, index) : -1;
    if (r == 0) return true;
    const std::string title = field(row.title);
    char text[192];
    if (r == -2)
        std::snprintf(text, sizeof text,
                      "Already downloading \xE2\x80\x94 let it finish, then get %s.",
                      title.c_str());
    else
        std::snprintf(text, sizeof text, "Could not start the download for %s.", title.c_str());
    put(m->np.status, text);
    return false;
}

// Only a return of 0 counts as started. A missing callback and a refusal give the same message,
// which also names the ways out.
bool np_lobby_download_all(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    if (t && t->download_all && t->download_all(t->user) == 0) return true;
    put(m->np.status,
        "The download did not start. Leave and re-join to be offered these mods, "
        "or install them yourself.");
    return false;
}

void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme* th) {
    // Without a mod provider neither host nor guest gets the dialog. This test is also what lets
    // host_list use the provider without checking it again.
    if (!np_offered(m) || !m->host.mods) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // When this returns false no popup has been begun, so the function must leave before EndPopup.
    if (!np_begin_dialog("Lobby Mods", &m->np.lobby_mods_open, 560)) return;
    if (t->is_host && t->is_host(t->user))
        host_list(m, th);
    else
        guest_list(m, th);
    // The status line is shared with the other netplay actions, so a message left by one of them,
    // such as a refused chat line, can show here too.
    if (m->np.status[0]) ImGui::TextColored(col(th->warn), "%s", m->np.status);
    if (ImGui::Button("Close", ImVec2(120, 0))) {
        // The flag is cleared together with the popup, since np_begin_dialog works from that same
        // flag in the next frame.
        m->np.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
