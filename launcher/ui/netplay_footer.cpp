// The network-play footers. The online page's (view 3): Host Lobby, Network
// Settings, Refresh and Join Direct or automatch, in one row or, when the row
// is narrow, in an "Actions" menu. The lobby room's (view 7): Leave Lobby,
// the room dialog, and PLAY for the host, which starts the match.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_options.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// The four buttons of the wide row take 190 + 170 + 120 + 190 = 670 pixels, so a row of 708 leaves
// 38 for the gaps; anything narrower gets the menu.
constexpr float kRowH = 46.0f, kNarrowRow = 708.0f;

// The size comes from the array type, so a plain pointer will not compile here. Null is written as
// an empty string, and text that is too long is cut but still terminated.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// A missing callback reads as 0. The code here treats 1 as queued, and 2 and 3 as a match offer
// waiting for an answer.
int automatch_state(const TarvoLauncherCNetplayCallbacks* t) {
    return t->automatch_state ? t->automatch_state(t->user) : 0;
}

bool automatch_offered(const TarvoLauncherCNetplayCallbacks* t) {
    return t->automatch_available && t->automatch_available(t->user);
}

// "⚡ Automatch", or "⚡ Queued m:ss" while queued.
void automatch_label(const TarvoLauncherCNetplayCallbacks* t, char* out, size_t size) {
    char text[64];
    if (automatch_state(t) == 1) {
        // Minutes are not folded into hours: 125 seconds gives 2:05 and 3725 gives 62:05.
        const int secs = t->automatch_queued_secs ? t->automatch_queued_secs(t->user) : 0;
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
    } else {
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
    }
    emoji_display(text, out, size);
}

// State 1 stays enabled on purpose, because pressing the button while queued is how the player
// leaves the queue.
bool automatch_enabled(const TarvoLauncherCNetplayCallbacks* t) {
    const int state = automatch_state(t);
    return automatch_offered(t) && state != 2 && state != 3;
}

}  // namespace

void np_footer_host(LauncherModel* m) {
    if (!np_offered(m)) return;
    LauncherNetplayState& s = m->np;
    // The default is filled in only when the field is empty, so a name typed earlier survives
    // reopening the dialog.
    if (!s.host_lobby_name[0])
        std::snprintf(s.host_lobby_name, sizeof s.host_lobby_name, "%s's Lobby",
                      np_effective_name(m));
    // Clears the error of an earlier attempt, which would otherwise greet the player in a freshly
    // opened dialog.
    s.create_error[0] = '\0';
    np_refresh_host_ip(m);
    s.host_dialog_open = 1;
}

void np_footer_network_settings(LauncherModel* m) {
    if (!np_offered(m)) return;
    const TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    const char* url = t->lobby_url ? t->lobby_url(t->user) : nullptr;
    // An absent or empty URL leaves the field as it was instead of blanking it.
    if (url && url[0]) put(m->np.lobby_url, url);
    m->np.network_settings_open = 1;
}

void np_footer_refresh(LauncherModel* m) {
    if (!np_offered(m)) return;
    np_refresh_host_ip(m);
    np_connect_and_list(m);
}

void np_footer_join_direct(LauncherModel* m) {
    if (!np_offered(m)) return;
    LauncherNetplayState& s = m->np;
    // The port is chosen in order: one already entered for direct join, then the general port
    // setting, then 7777.
    if (!s.direct_port[0]) put(s.direct_port, s.port[0] ? s.port : "7777");
    s.join_direct_open = 1;
}

// One button does three jobs: it cancels when queued, queues at once when there is a single
// ruleset, and otherwise opens the automatch dialog. The enabled test is repeated here because the
// function can be called without going through the greyed-out button.
void np_automatch_press(LauncherModel* m) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    if (!automatch_enabled(t)) return;
    if (automatch_state(t) == 1) {
        if (t->automatch_cancel) t->automatch_cancel(t->user);
        return;
    }
    const int n = t->automatch_ruleset_count ? t->automatch_ruleset_count(t->user) : 0;
    NetplayRuleset only{};
    // With exactly one ruleset there is nothing to choose. If reading it fails, control falls to
    // the dialog, just as it does for no rulesets or several.
    if (n == 1 && t->automatch_ruleset_get && t->automatch_ruleset_get(t->user, 0, &only)) {
        only.id[sizeof only.id - 1] = '\0';
        np_automatch_queue(m, only.id);
    } else {
        m->np.automatch_open = 1;
    }
}

// Tests the callback and its answer separately, which automatch_offered folds together, so that a
// build without automatch and a server without it get different texts. It also checks for a null
// table, since it does not go through np_offered.
const char* np_automatch_tooltip(const LauncherModel* m) {
    const TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    if (!t || !t->automatch_available) return "This build has no automatch support yet";
    if (!t->automatch_available(t->user)) return "This lobby server does not offer automatch";
    const int state = automatch_state(t);
    if (state == 2 || state == 3) return "Answer the match offer to continue";
    if (state == 1)
        return t->automatch_pool && t->automatch_pool(t->user) > 0
                   ? "Others are waiting in this queue - click to leave"
                   : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
}

void draw_netplay_online_footer(LauncherModel* m, float x, float y, float w) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // Any mode but 2 counts as LAN, including one that has not been chosen yet.
    const bool lan = m->np.mode != 2;
    char automatch[96];
    automatch_label(t, automatch, sizeof automatch);
    ImGui::SetCursorPos(ImVec2(x, y));
    if (w < kNarrowRow) {
        if (ImGui::Button("Actions##np_footer", ImVec2(160, kRowH)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##netplay_footer_list", ImVec2(220, 168));
            // The choice is only remembered inside the child window and carried out after
            // EndChild, so that CloseCurrentPopup runs at the level of the popup itself.
            void (*picked)(LauncherModel*) = nullptr;
            if (ImGui::Selectable("Host Lobby")) picked = np_footer_host;
            if (ImGui::Selectable("Network Settings")) picked = np_footer_network_settings;
            if (ImGui::Selectable("Refresh")) picked = np_footer_refresh;
            // IsItemHovered refers to the item submitted last, so this test must stay directly
            // after Refresh.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
            if (lan) {
                if (ImGui::Selectable("Join Direct")) picked = np_footer_join_direct;
            } else {
                const bool on = automatch_enabled(t);
                if (ImGui::Selectable(automatch, false, on ? 0 : ImGuiSelectableFlags_Disabled))
                    picked = np_automatch_press;
                // A disabled item normally reports no hover; the flag lets the tooltip explain why
                // automatch cannot be used.
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", np_automatch_tooltip(m));
            }
            ImGui::EndChild();
            if (picked) {
                picked(m);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        return;
    }
    if (neon_cta("##np_host", "Host Lobby", ImVec2(190, kRowH), true, false)) np_footer_host(m);
    ImGui::SameLine();
    if (ImGui::Button("Network Settings", ImVec2(170, kRowH))) np_footer_network_settings(m);
    ImGui::SameLine();
    if (ImGui::Button("Refresh", ImVec2(120, kRowH))) np_footer_refresh(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
    // Starts the last button 190 pixels before the right edge, so it ends flush with the row
    // whatever the gap to Refresh.
    ImGui::SetCursorPos(ImVec2(x + w - 190, y));
    if (lan) {
        if (ImGui::Button("Join Direct", ImVec2(190, kRowH))) np_footer_join_direct(m);
        return;
    }
    ImGui::BeginDisabled(!automatch_enabled(t));
    char label[128];
    // ImGui builds the ID only from what follows ###. Without it the ID would change with every
    // second of "Queued m:ss", and a press held across a tick would be lost.
    std::snprintf(label, sizeof label, "%s###np_automatch", automatch);  // the label ticks
    if (ImGui::Button(label, ImVec2(190, kRowH))) np_automatch_press(m);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", np_automatch_tooltip(m));
    if (automatch_state(t) == 1) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting",
                      t->automatch_pool ? t->automatch_pool(t->user) : 0);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the count under the button, two pixels below the row: a text 70 wide starts (190
        // - 70) / 2 = 60 pixels in.
        ImGui::SetCursorPos(ImVec2(x + w - 190 + (190 - tw) / 2, y + kRowH + 2));
        ImGui::TextUnformatted(waiting);
    }
}

// Without rollback the delay is the ping in steps of 33 ms, rounded up, plus 3, and capped at 20:
// 100 ms gives 132 / 33 + 3 = 7. With rollback a table is used that stops at 10, so 300 ms gives
// 10 there but 13 without rollback. A ping of zero or less gives 4 either way.
int np_match_input_delay(int ping_ms, bool rollback) {
    if (!rollback) return ping_ms < 1 ? 4 : std::min(20, (ping_ms + 32) / 33 + 3);
    if (ping_ms < 50) return 4;
    if (ping_ms < 80) return 5;
    if (ping_ms < 120) return 7;
    if (ping_ms < 160) return 8;
    if (ping_ms < 200) return 9;
    return 10;
}

// The rollback delays of 4 to 10 give 8 to 14. The floor of 6 and the cap of 16 matter only for
// other delays, such as one set by hand: 1 gives 6 and 14 gives 16.
int np_match_prediction(int delay) { return delay < 2 ? 6 : std::min(16, delay + 4); }

void np_lobby_leave(LauncherModel* m) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // The client leaves before the local lobby state is cleared and the view returns to the online
    // page.
    if (t->leave) t->leave(t->user);
    np_clear_lobby(m);
    launcher_model_set_view(m, 3);
}

// Needs a non-null callback table, as it does not check np_offered itself. The result and the
// reason always agree: why is null exactly when PLAY is allowed. The seat count is tested first,
// so its message wins when mods are missing too.
bool np_lobby_play_enabled(LauncherModel* m, const char** why) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LobbySnapshot snap;
    np_lobby_snapshot(m, t, &snap);
    *why = nullptr;
    if (snap.seated < 2)
        *why = "Waiting for another player to join";
    else if (t->missing_count && t->missing_count(t->user, 0) != 0)
        *why = "Waiting for every player to install this lobby's mods";
    return *why == nullptr;
}

// Sends the match settings first and requests the start last, so the request follows every setting
// made here.
void np_lobby_start(LauncherModel* m) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    const bool rollback = s.rollback != 0;
    if (t->set_rollback) t->set_rollback(t->user, rollback ? 1 : 0);
    LobbySnapshot snap;
    np_lobby_snapshot(m, t, &snap);
    int ping = 0;
    // The slowest occupied seat decides: latencies of 30 and 90 give 90. The index never passes 7,
    // however large max_seats is, and negative latencies are ignored because ping starts at 0.
    for (int i = 0; i < snap.max_seats && i < 8; ++i)
        if (snap.seat_taken[i]) ping = std::max(ping, snap.seats[i].latency_ms);
    // A delay set by hand is not sent again here, but it still feeds the prediction below. An
    // automatic one for 90 ms with rollback is 7, which gives a prediction of 11.
    int delay = s.input_delay;
    if (!s.manual_input_delay && t->set_input_delay) {
        delay = np_match_input_delay(ping, rollback);
        t->set_input_delay(t->user, delay);
    }
    if (rollback && !s.manual_input_prediction && t->set_input_prediction)
        t->set_input_prediction(t->user, np_match_prediction(delay));
    // Reports ready when nothing is missing, and also when there is no callback to count missing
    // mods.
    if (t->set_mods_ready)
        t->set_mods_ready(t->user, t->missing_count && t->missing_count(t->user, 1) ? 0 : 1);
    // Zero means the request was accepted; a missing callback is handled like a refusal.
    if (!t->request_start || t->request_start(t->user, &m->settings) != 0) {
        put(s.status,
            "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // An accepted request need not mean the launch is ready, so it is tried now only if already
    // pending.
    if (t->launch_pending && t->launch_pending(t->user))
        np_try_launch(m);
    else
        put(s.status, "Starting match…");
}

void draw_netplay_room_footer(LauncherModel* m, const LauncherTheme* th, float x, float y,
                              float w) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    const bool host = t->is_host && t->is_host(t->user);
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    // The click is only noted here and acted on at the end of the function. The colours are popped
    // straight away so that the red stays on this button.
    const bool leave = ImGui::Button("Leave Lobby", ImVec2(150, kRowH));
    ImGui::PopStyleColor(4);
    ImGui::SetCursorPos(ImVec2(x + 160, y));
    // Both labels open the same dialog; only the wording depends on the role.
    if (ImGui::Button(host ? "Settings" : "Room Info", ImVec2(130, kRowH)))
        m->np.lobby_settings_open = 1;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", host ? "Room address, match settings, and the mod plan"
                                     : "Room address and the settings the host chose");
    if (m->host.mods) {
        ImGui::SetCursorPos(ImVec2(x + 300, y));
        if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(130, kRowH)))
            m->np.lobby_mods_open = 1;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", host ? "Pick the mods everyone in this lobby will run"
                                         : "See the mods the host has enabled for this lobby");
    }
    if (host) {
        const char* why = nullptr;
        const bool enabled = np_lobby_play_enabled(m, &why);
        ImGui::SetCursorPos(ImVec2(x + w - 210, y));
        // The click counts only when enabled is true as well, so a press on a greyed-out PLAY
        // cannot start a match. The reason is shown on hover instead.
        if (neon_cta("##lobby_play", "PLAY", ImVec2(210, kRowH), enabled, true) && enabled)
            np_lobby_start(m);
        else if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", why);
    } else {
        const char* waiting = "Waiting for the host to start…";
        const ImVec2 size = ImGui::CalcTextSize(waiting);
        // Right-aligned and centred on the button height: text 16 high sits (46 - 16) / 2 = 15
        // pixels down.
        ImGui::SetCursorPos(ImVec2(x + w - size.x, y + (kRowH - size.y) / 2));
        ImGui::TextColored(ImVec4(th->text_dim.r, th->text_dim.g, th->text_dim.b, th->text_dim.a),
                           "%s", waiting);
    }
    // Done last because leaving clears the lobby and changes the view, while the code above still
    // reads the lobby in this frame.
    if (leave) np_lobby_leave(m);
}
