// The room's dialogs: Lobby Settings (address and match settings, changed
// by the host only) and the incoming seat-swap request.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_peripherals.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Draws the room's modal dialogs from flags kept in the model's netplay state. draw_lobby_dialogs
// runs once per frame, opens a popup when its flag or a polled request asks for it, and closes it
// when the flag is cleared. Lobby Settings consists of an address part, which is read-only, and a
// match part, which is disabled for guests. Edits go to the model or through the host's netplay
// callbacks, many of which may be null and are tested before use. The Mods dialog is drawn from
// here as well, between the two popups.
ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The part of id before "##" is the visible label and the rest keeps the buttons apart. The hover
// test ignores disabled items, so where this is called relative to BeginDisabled decides whether
// the tooltip can open.
void help(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::SmallButton(id);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Dereferences the netplay callbacks without a test, relying on the np_offered check in
// draw_lobby_dialogs.
void room_section(LauncherModel* m, const LauncherTheme* th) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    ImGui::TextColored(col(th->highlight), "ROOM");
    if (s.in_lan_room) {
        char ip[96], port[16] = "7777";
        std::snprintf(ip, sizeof ip, "%s", s.lan_room_address);
        if (char* colon = std::strrchr(ip, ':')) {
            std::snprintf(port, sizeof port, "%s", colon + 1);
            *colon = '\0';
        }
        ImGui::TextUnformatted("LAN IP Address");
        np_copyable_readonly_input("##lan_ip", ip, sizeof ip, th);
        ImGui::TextUnformatted("Port");
        np_copyable_readonly_input("##lan_port", port, sizeof port, th);
        // The flag is set before the call, so the address is requested once and not in each frame,
        // even when the request yields nothing. The outcome, including "Unavailable", stays in the
        // model.
        if (!s.public_ip_asked) {
            s.public_ip_asked = 1;
            s.public_ip[0] = '\0';
            if (t->public_ip) t->public_ip(t->user, s.public_ip, sizeof s.public_ip);
            s.public_ip[sizeof s.public_ip - 1] = '\0';
            if (!s.public_ip[0]) std::snprintf(s.public_ip, sizeof s.public_ip, "Unavailable");
        }
        ImGui::TextUnformatted("Public IP Address");
        np_copyable_readonly_input("##public_ip", s.public_ip, sizeof s.public_ip, th);
        help("?##port_forward",
             "Direct IP over the internet needs UDP port forwarding on your router.\n"
             "1. Forward the port shown above (UDP) from your public address to this PC's LAN "
             "address.\n"
             "2. Remote friends use Join Direct with the public address and port.\n"
             "3. Players on your network keep using the LAN address.\n"
             "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open "
             "while they connect.");
    } else {
        char server[256];
        const char* url = t->lobby_url ? t->lobby_url(t->user) : nullptr;
        // The callback's address wins, then the one stored in the model, then a plain placeholder,
        // so the field is never blank.
        std::snprintf(server, sizeof server, "%s",
                      url && url[0]    ? url
                      : s.lobby_url[0] ? s.lobby_url
                                       : "lobby server");
        ImGui::TextUnformatted("Lobby Server");
        np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
        // Starts zeroed, so a callback that is absent or writes nothing leaves it empty and the
        // relay row is left out.
        char relay[256] = {};
        if (t->match_relay) t->match_relay(t->user, relay, sizeof relay);
        relay[sizeof relay - 1] = '\0';
        if (relay[0]) {
            ImGui::TextUnformatted("Match Relay");
            np_copyable_readonly_input("##match_relay", relay, sizeof relay, th);
        }
    }
}

void match_section(LauncherModel* m, const LauncherTheme* th, bool host) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    ImGui::TextColored(col(th->highlight), "MATCH SETTINGS%s", host ? "" : " (set by the host)");
    // A guest re-reads the settings in each frame to follow the host. The host reads them only in
    // the first frame after opening; repeating it would put the synced values over edits in
    // progress.
    if (!host || !s.lobby_settings_synced) {
        np_lobby_sync_settings(m);
        s.lobby_settings_synced = 1;
    }
    // Covers the whole section down to the last EndDisabled. Inner BeginDisabled(false) calls
    // cannot re-enable anything within it, so a guest stays locked out whatever the checkboxes
    // say.
    ImGui::BeginDisabled(!host);
    const int types = t->connection_type_count ? t->connection_type_count(t->user) : 0;
    if (types > 0 && t->connection_type_name) {
        const int current = t->connection_type ? t->connection_type(t->user) : -1;
        // The preview needs the name before the combo opens, hence a first pass over the types.
        // This text remains when the current id matches no entry, including the -1 used without a
        // callback.
        const char* shown = "Unsupported connection type";
        for (int i = 0; i < types; ++i) {
            int id = -1;
            const char* name = t->connection_type_name(t->user, i, &id);
            if (id == current && name) shown = name;
        }
        ImGui::TextUnformatted("Connection type");
        if (ImGui::BeginCombo("##connection_type", shown)) {
            for (int i = 0; i < types; ++i) {
                int id = -1;
                const char* name = t->connection_type_name(t->user, i, &id);
                if (!name) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(name, id == current) && t->set_connection_type)
                    t->set_connection_type(t->user, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ImGui::TextColored(col(th->text_dim), "(frames)");
    bool manual = s.manual_input_delay;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) s.manual_input_delay = manual;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Off (default): at match start the host sets input delay from the "
            "highest peer latency in the lobby.\n\nOn: use the frame value to the "
            "right for every player.");
    ImGui::SameLine();
    ImGui::BeginDisabled(!manual);
    ImGui::SetNextItemWidth(140);
    // ImGui edits a local copy; the new value reaches the model only through
    // np_lobby_set_input_delay, and only when it changed.
    int delay = s.input_delay;
    if (ImGui::InputInt("##lobby_input_delay", &delay)) np_lobby_set_input_delay(m, delay);
    ImGui::EndDisabled();
    // Placed after the EndDisabled above so that the host can read the explanation while the
    // manual value is switched off.
    help("?##input_delay_help",
         "Automatic input delay follows the highest peer latency.\nWith rollback: up to 50 ms 4, "
         "up to 80 ms 5, up to 120 ms 7, up to 160 ms 8, up to 200 ms 9, above that 10; at "
         "least 6 through a relay.\nWithout rollback: the latency divided by 33.3 ms, rounded "
         "up, plus 3 (3 to 20).");
    ImGui::BeginDisabled(!s.rollback);
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ImGui::TextColored(col(th->text_dim), "(frames)");
    bool manual_p = s.manual_input_prediction;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p))
        s.manual_input_prediction = manual_p;
    // The flag lets the tooltip open while the checkbox is locked, which is when its last
    // paragraph matters.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(
            "Rollback invent runway P. Off (default): host sets P from peer RTT at "
            "match start. On: use the frame value to the right.\n\nLocked when "
            "Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!manual_p);
    ImGui::SetNextItemWidth(140);
    int pred = s.input_prediction;
    if (ImGui::InputInt("##lobby_input_prediction", &pred)) np_lobby_set_input_prediction(m, pred);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    // Stands outside both inner disabled blocks, so the host can still open it with rollback off.
    help("?##input_prediction_help",
         "Prediction should be 4 + the input delay. The automatic value is 4 + delay, kept "
         "between 6 and 16.");
    if (launcher_model_multitap_analog_available(m)) {
        bool on = m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            // The model keeps the choice even when no callback is there to receive it.
            m->settings.multitap_analog = on;
            if (t->set_multitap_analog) t->set_multitap_analog(t->user, on);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "Host-enforced DualShock sticks on multitap tap seats for this match "
                "(match_caps.multitap_analog). Off = faithful digital taps. Peers "
                "apply the host setting at launch.");
    }
    ImGui::EndDisabled();
}

}  // namespace

void draw_lobby_dialogs(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The model's flag decides, not ImGui: if the popup closes while the flag is still set, it is
    // opened again here. Clearing the synced mark makes match_section read fresh values on its
    // first frame.
    if (s.lobby_settings_open && !ImGui::IsPopupOpen("Lobby Settings")) {
        ImGui::OpenPopup("Lobby Settings");
        s.lobby_settings_synced = 0;
    }
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (ImGui::BeginPopupModal("Lobby Settings", nullptr)) {
        // Handles a flag cleared elsewhere. The contents are still drawn for this frame, because
        // EndPopup has to follow a successful BeginPopupModal.
        if (!s.lobby_settings_open) ImGui::CloseCurrentPopup();
        room_section(m, th);
        // The role is asked for in each frame, so a change of host unlocks or locks the settings
        // at once; without the callback the player counts as a guest.
        match_section(m, th, t->is_host && t->is_host(t->user));
        if (ImGui::Button("Close", ImVec2(120, 0))) {
            s.lobby_settings_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    draw_lobby_mods_dialog(m, th);
    if (np_lobby_poll_swap(m, ImGui::GetTime()) && !ImGui::IsPopupOpen("Swap seats?"))
        ImGui::OpenPopup("Swap seats?");
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        char name[192];
        emoji_display(s.swap_name[0] ? s.swap_name : "Another player", name, sizeof name);
        ImGui::Text("%s wants to swap seats with you.", name);
        LobbySnapshot snap;
        np_lobby_snapshot(m, t, &snap);
        // Spectator seats are numbered from spectator_base on, and labels count from 1. With base
        // 8 and 4 spectator seats, slot 9 gives k = 1 and reads "S2", while slot 2 gives k = -6
        // and reads "P3".
        const int k = s.swap_slot - snap.spectator_base;
        if (snap.max_spectators > 0 && k >= 0 && k < snap.max_spectators)
            ImGui::Text(
                "They are watching from S%d; you would move there and they would take "
                "your seat.",
                k + 1);
        else
            ImGui::Text("They are in P%d; you would move there.", s.swap_slot + 1);
        bool done = false;
        if (ImGui::Button("Swap", ImVec2(120, 0))) {
            np_lobby_answer_swap(m, true, ImGui::GetTime());
            done = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
            np_lobby_answer_swap(m, false, ImGui::GetTime());
            done = true;
        }
        // Also closes without an answer once swap_dialog_open has been cleared elsewhere.
        if (done || !s.swap_dialog_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}
