// The online page (view 3): the lobby list, the players online and the
// server chat, in LAN / Direct IP or online mode.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_setup.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_pages.h"

namespace {

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void draw_lobby_list(LauncherModel* m, const LauncherTheme* th, float w, float h) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    ImGui::BeginChild("netplay_lobbies", ImVec2(w, h), true);
    ImGui::TextColored(col(th->highlight), "LOBBIES");
    if (s.status[0]) ImGui::TextColored(col(th->warn), "%s", s.status);
    // The blocks and the filter are passed on before list_count, so the count and the rows below
    // are read after both.
    np_push_blocks(m);
    if (t->set_list_filter) t->set_list_filter(t->user, s.mode == 1 ? 1 : 2);
    const int rows = t->list_count ? t->list_count(t->user) : 0;
    // Counts the rows really drawn, not those announced, so the empty-list text also appears when
    // every list_get fails or the table is not drawn.
    int shown = 0;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    if (rows > 0 && ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // Asked once per frame and reused for the Join button of each row.
        const bool disc_ok = launcher_model_netplay_disc_ok(m);
        for (int i = 0; i < rows && t->list_get; ++i) {
            NetplayLobbyRow row{};
            // A row that cannot be read is skipped, but i remains the index in the client's list.
            // That index, not the position on screen, is what selected_lobby holds.
            if (!t->list_get(t->user, i, &row)) continue;
            // Terminates the text fields before they are used as C strings, in case the callback
            // filled them to the last byte.
            row.name[sizeof row.name - 1] = '\0';
            row.country[sizeof row.country - 1] = '\0';
            ++shown;
            // Each row uses the same labels, "##lobby_row" and "Join"; the pushed index keeps
            // their IDs apart.
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            // The selectable covers the whole row, including the last column. AllowItemOverlap is
            // what lets the Join button drawn over it still take its own clicks.
            if (ImGui::Selectable("##lobby_row", s.selected_lobby == i,
                                  ImGuiSelectableFlags_SpanAllColumns |
                                      ImGuiSelectableFlags_AllowItemOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 32))) {
                s.selected_lobby = i;
                s.status[0] = '\0';
                // The first click has already selected the row, so a double click joins the lobby
                // just stored above.
                if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
            }
            ImGui::SameLine();
            np_draw_country_flag(th, row.country);
            ImGui::SameLine();
            char name[320];
            emoji_display(row.name[0] ? row.name : "Unnamed lobby", name, sizeof name);
            // The tags add up: a locked lobby of kind 1 reads "Name  [PSX-Link] [locked]", another
            // locked one "Name  [locked]".
            ImGui::Text("%s%s%s", name, row.kind == 1 ? "  [PSX-Link]" : "",
                        row.locked ? (row.kind == 1 ? " [locked]" : "  [locked]") : "");
            ImGui::TableSetColumnIndex(1);
            ImGui::Text("%d/%d", row.players, row.max_players);
            ImGui::TableSetColumnIndex(2);
            if (row.spectators_allowed && row.max_spectators > 0)
                ImGui::Text("%d/%d", row.spectators, row.max_spectators);
            else
                ImGui::TextColored(col(th->text_dim), "No");
            ImGui::TableSetColumnIndex(3);
            // A negative latency means there is no measurement and shows a dash; 0 is a real value
            // and shows "0 ms".
            if (row.latency_ms >= 0)
                ImGui::Text("%d ms", row.latency_ms);
            else
                ImGui::TextUnformatted("—");
            ImGui::TableSetColumnIndex(4);
            ImGui::BeginDisabled(!disc_ok);
            if (ImGui::Button("Join", ImVec2(64, 24))) {
                // np_join_selected is given no row, so the selection has to be set before the
                // call.
                s.selected_lobby = i;
                np_join_selected(m);
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (shown == 0) ImGui::TextColored(col(th->text_dim), "No lobbies yet - host one.");
    ImGui::EndChild();
}

// Calls online_count and online_get without testing them; draw_netplay draws this panel only when
// both exist.
void draw_players_online(LauncherModel* m, const LauncherTheme* th, float h) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    ImGui::BeginChild("netplay_online", ImVec2(300, h), true);
    // The number in the heading is the client's raw count. Blocked players and unreadable entries
    // are skipped below, so fewer rows than this may appear.
    const int n = t->online_count(t->user);
    ImGui::TextColored(col(th->highlight), "PLAYERS ONLINE");
    ImGui::SameLine();
    ImGui::Text("%d", n);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
    if (n <= 0) {
        ImGui::TextColored(col(th->text_dim), "Nobody else is online for this game.");
    } else if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < n; ++i) {
            NetplayOnlinePlayer p{};
            if (!t->online_get(t->user, i, &p)) continue;
            p.name[sizeof p.name - 1] = p.id[sizeof p.id - 1] = '\0';
            p.country[sizeof p.country - 1] = p.lobby[sizeof p.lobby - 1] = '\0';
            // The player's own entry is exempt, so it stays visible whatever the block list says.
            if (!p.is_you && tarvo_moderation_is_blocked(p.id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableSetColumnIndex(0);
            np_draw_country_flag(th, p.country);
            ImGui::SameLine();
            char name[192];
            emoji_display(p.name[0] ? p.name : "Player", name, sizeof name);
            if (p.is_you) {
                ImGui::TextColored(col(th->highlight), "%s", name);
                ImGui::SameLine();
                ImGui::TextUnformatted("(you)");
            } else {
                ImGui::TextUnformatted(name);
                // The menu attaches to the item drawn last, so it must follow the name directly.
                // No message ID is passed, which leaves out the report entry. Ignored players stay
                // listed with a mark, unlike blocked ones.
                np_player_menu(m, th, p.id, p.name, nullptr);
                if (tarvo_moderation_is_ignored(p.id)) {
                    ImGui::SameLine();
                    ImGui::TextColored(col(th->text_dim), "(ignored)");
                }
            }
            ImGui::TableSetColumnIndex(1);
            if (p.hosting || p.in_lobby) {
                // Hosting takes precedence when both flags are set, in the colour as well as in
                // the text.
                ImGui::TextColored(col(p.hosting ? th->ok : th->text), "%s",
                                   p.hosting ? "Hosting" : "In lobby");
                if (ImGui::IsItemHovered() && p.lobby[0]) ImGui::SetTooltip("%s", p.lobby);
            } else {
                ImGui::TextColored(col(th->text_dim), "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

}  // namespace

void draw_netplay(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    np_display_combo(m);
    np_load_network_settings(m);
    // Asks for a name once while none is saved. The flag is set before the dialog opens, so
    // closing it without a name does not bring it back on the next frame.
    if (!m->settings.player_name[0] && !s.name_prompt_shown) {
        s.name_prompt_shown = 1;
        std::snprintf(s.name_edit, sizeof s.name_edit, "%s", np_effective_name(m));
        s.player_dialog_open = 1;
    }
    // The mode page zeroes list_requested when a mode is picked, which leads to a new connection
    // here. The selection is dropped because its index belonged to the previous list.
    if (!s.list_requested) {
        np_connect_and_list(m);
        s.selected_lobby = -1;
    }
    // Pumped before the connection, launch and list are read, so the rest of the frame works with
    // what the pump brought in.
    if (t->pump) t->pump(t->user);
    np_ingest_last_error(m, t);
    if (t->launch_pending && t->launch_pending(t->user)) np_try_launch(m);
    const bool up = t->connected && t->connected(t->user);
    if (up) {
        if (t->connecting) t->connecting(t->user);
        // Compares only the ten letters of "Connecting", so "Connecting to lobby server…" is
        // removed once connected while other messages stay.
        if (!std::strncmp(s.status, "Connecting", 10)) s.status[0] = '\0';
    } else if (!(t->connecting && t->connecting(t->user)) && s.list_requested &&
               !std::strncmp(s.status, "Connecting", 10)) {
        // Reached only when a requested connection is neither up nor in progress. The new text no
        // longer begins with "Connecting", so this happens once per attempt.
        std::snprintf(s.status, sizeof s.status, "Could not reach lobby server.");
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = s.mode == 2;
    // The 320 taken from the list below is the 300 wide panel plus the 20 gap. At the limit of 880
    // the list still gets 560.
    const bool players = online && t->online_count && t->online_get && avail.x >= 880;
    // Chat needs a live connection and more than 430 of height. With 600 available and a spacing
    // of 8, the list keeps 600 - 230 - 8 = 362.
    const bool chat = online && t->server_chat_send && t->server_chat_count && t->server_chat_get &&
                      up && avail.y > 430;
    const float list_w = players ? avail.x - 320 : avail.x;
    const float list_h = chat ? avail.y - 230 - ImGui::GetStyle().ItemSpacing.y : avail.y;
    draw_lobby_list(m, th, list_w, list_h);
    if (players) {
        ImGui::SameLine(0, 20);
        draw_players_online(m, th, list_h);
    }
    if (chat) {
        // Binds the server chat callbacks to the chat panel's generic interface. The typed text,
        // last sequence number and refocus flag live in the netplay state, so they last from frame
        // to frame.
        ChatPanelIo io{t->user, t->server_chat_send, t->server_chat_count, t->server_chat_get};
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), true);
        draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this — no history, only what is said "
                        "while you are here.",
                        "Message everyone playing this game…",
                        "Server chat is not available right now.", s.server_chat_input,
                        &s.server_chat_last_seq, &s.server_chat_refocus);
        ImGui::EndChild();
    }
}
