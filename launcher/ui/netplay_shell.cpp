// The launcher shell's network-play parts: the sign-in page (view 9), the
// header's name button and lobby summary, the view that follows the host's
// lobby, and the dialogs the online page's footer and player menu open:
// Network Settings, Join Lobby, Join Direct and "Ignored & Blocked".
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_options.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// How long the sign-in page waits before it offers a retry. With a start at 12 seconds on ImGui's
// clock, the button appears just after 22.
constexpr double kSigninRetrySeconds = 10.0;

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Null is accepted and gives an empty string, and text that is too long is cut to fit.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

TarvoLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return np_offered(m) ? m->host.netplay : nullptr;
}

// ImGui takes the wrap position in window coordinates, so the width is added to the cursor's x.
// The push and pop have to stay paired, or later text would wrap at the same place.
void wrapped(float width, const LauncherRgba& c, const char* text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(col(c), "%s", text);
    ImGui::PopTextWrapPos();
}

bool in_lobby(const LauncherModel* m, const TarvoLauncherCNetplayCallbacks* t) {
    // When the callback exists its answer alone decides. The in_lan_room flag counts only for a
    // table without it.
    return t->in_lobby ? t->in_lobby(t->user) != 0 : m->np.in_lan_room != 0;
}

void go_online(LauncherModel* m) {
    m->np.mode = 2;
    // Clearing the flag marks the list as not yet requested, so the online page asks for it again
    // after the view changes.
    m->np.list_requested = 0;
    put(m->np.status, "Connecting to lobby server…");
    launcher_model_set_view(m, 3);
}

// Joins `row` and closes the dialog behind `open`; a refusal becomes the
// status line.
bool join_from_dialog(LauncherModel* m, const NetplayLobbyRow& row, const char* password,
                      uint8_t* open, const char* no_lobby, const char* failed) {
    int r = 0;
    // False means no port was free and the status line already says so, so it is not replaced with
    // a join error.
    if (!np_join_row(m, row, password, &r)) return false;
    if (r == 0) {
        *open = 0;
        return true;
    }
    // The dialog stays open after a refusal, so the player can correct the password or address.
    // Both dialogs that use this routine show the status line themselves.
    put(m->np.status, r == -2 ? "Incorrect password." : r == -3 ? no_lobby : failed);
    return false;
}

}  // namespace

void np_follow_lobby(LauncherModel* m) {
    const TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    // The lobby state drives the view, not the reverse: while in a lobby, any other view is
    // switched to the room.
    if (in_lobby(m, t)) {
        if (m->view != 7) launcher_model_set_view(m, 7);
        return;
    }
    if (m->view != 7) return;
    // Reached only when the room is on screen but the lobby is gone. The room's state is cleared
    // before the switch to the online page, so nothing of it carries over into the next lobby.
    np_clear_lobby(m);
    launcher_model_set_view(m, 3);
}

void np_clear_lobby(LauncherModel* m) {
    LauncherNetplayState& s = m->np;
    s.in_lan_room = 0;
    s.lan_room_address[0] = '\0';
    s.joined_room_size = 0;
    s.chat_input[0] = '\0';
    // The last sequence number belongs to the old room's chat; the next room starts counting from
    // zero again.
    s.chat_last_seq = 0;
    s.lobby_settings_open = s.lobby_settings_synced = 0;
    s.swap_dialog_open = 0;
}

void np_header_name_button(LauncherModel* m) {
    if (!np_offered(m)) return;
    const char* name = np_effective_name(m);
    char shown[192];
    if (name[0])
        emoji_display(name, shown, sizeof shown);
    else
        put(shown, "Set player name");
    ImGui::PushID("np_header_name");
    // ImGui derives a button's id from its label, which here is the player's name. The pushed id
    // keeps it apart from another widget that happens to have the same text.
    if (ImGui::Button(shown, ImVec2(170, 34))) {
        // The edit field gets the plain name, not the text prepared for display. A player without
        // a name starts with an empty field, not with "Set player name".
        put(m->np.name_edit, name);
        m->np.player_dialog_open = 1;
    }
    ImGui::PopID();
}

void np_lobby_mods_summary(const LauncherModel* m, char* out, size_t size) {
    const TarvoLauncherCModProvider* p = m->host.mods;
    if (!p) {
        std::snprintf(out, size, "LOBBY");
        return;
    }
    // Both callbacks are needed to walk the list. If either is missing the count is 0 and the
    // summary reads "vanilla match".
    const int n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    TarvoLauncherCModFeature first{};
    int on = 0;
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f))
            continue;
        // Only the first enabled and listed feature is kept, because the summary names one and
        // counts the rest. Three of them, the first labelled "A", give "Mods: A +2 more".
        if (on++ == 0) first = f;
    }
    // The label is terminated here because it was filled in by the provider and is printed with %s
    // below.
    first.label[sizeof first.label - 1] = '\0';
    if (on == 0)
        std::snprintf(out, size, "Mods: vanilla match");
    else if (on == 1)
        std::snprintf(out, size, "Mods: %s", first.label);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first.label, on - 1);
}

void np_header_lobby_summary(const LauncherModel* m, const LauncherTheme* th, float right) {
    char text[192];
    np_lobby_mods_summary(m, text, sizeof text);
    const ImVec2 size = ImGui::CalcTextSize(text);
    const float y = ImGui::GetCursorPosY();
    // The text ends at `right` and is centred in a row 34 high, the height of the header's name
    // button. Text 14 high starts 10 below the row's top.
    ImGui::SetCursorPos(ImVec2(right - size.x, y + (34 - size.y) / 2));
    ImGui::TextColored(col(th->highlight), "%s", text);
}

void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme* th) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    LauncherNetplayState& s = m->np;
    // A missing callback counts as state 0, not signed in, so the page shows the sign-in button.
    const int state = t->signin_state ? t->signin_state(t->user) : 0;
    // The page is left as soon as the sign-in is reported complete. Resetting the time makes a
    // later visit start its wait anew.
    if (state == 2) {
        s.signin_page_since = 0;
        go_online(m);
        return;
    }
    ImGui::TextColored(col(th->highlight), "SIGN IN");
    wrapped(640, th->text,
            "Signing in with Discord gives you a name that is yours across sessions and devices, "
            "on this server and any other that uses it.");
    wrapped(640, th->text_dim,
            "Online play on this server needs an account. LAN and Direct IP do not — go back and "
            "pick those to play without signing in.");
    ImGui::Dummy(ImVec2(0, 12));
    const double now = ImGui::GetTime();
    const auto start = [&] {
        if (t->start_signin) t->start_signin(t->user);
        // Zero means "no wait running", so a clock that still reads 0 is stored as a tiny positive
        // number. Pressing retry also restarts the wait, which hides the retry button again.
        s.signin_page_since = now > 0 ? now : 1e-9;
    };
    if (state == 1) {
        // The wait may already be running when the page is first drawn, without a press here. Its
        // time is then counted from this frame.
        if (s.signin_page_since <= 0) s.signin_page_since = now > 0 ? now : 1e-9;
        ImGui::TextColored(col(th->highlight), "Waiting for Discord…");
        wrapped(640, th->text,
                "Finish signing in on the page that opened in your browser. This screen will "
                "move on by itself.");
        if (now - s.signin_page_since > kSigninRetrySeconds) {
            wrapped(640, th->text,
                    "Still waiting. If the browser never opened, or you closed the page, start "
                    "again:");
            if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) start();
        }
    } else {
        // Cleared before the button is drawn, since a press sets the time again through start().
        s.signin_page_since = 0;
        if (ImGui::Button("Sign in with Discord", ImVec2(240, 40))) start();
        const char* why = t->signin_error ? t->signin_error(t->user) : nullptr;
        if (why && why[0]) wrapped(640, th->warn, why);
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button("Back", ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

bool np_network_settings_save(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    LauncherNetplayState& s = m->np;
    // The check is needed here as well as on the button, because Enter in the text field calls
    // this without going through the disabled "Save".
    if (!t || !s.lobby_url[0]) return false;
    // The new address is handed over before connect, so the connection is made to the new server
    // and not to the old one.
    if (t->set_lobby_url) t->set_lobby_url(t->user, s.lobby_url);
    np_save_network_settings(m);
    // The next frame of the online page connects and lists afresh.
    if (t->connect) t->connect(t->user);
    s.list_requested = 0;
    put(s.status, "Connecting to lobby server…");
    s.network_settings_open = 0;
    return true;
}

void draw_network_settings_modal(LauncherModel* m, const LauncherTheme*) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    LauncherNetplayState& s = m->np;
    // The dialog's contents and its EndPopup run only when the begin call returned true; ImGui
    // requires that pairing.
    if (!np_begin_dialog("Network Settings", &s.network_settings_open, 520)) return;
    ImGui::TextUnformatted("Lobby server URL");
    ImGui::SetNextItemWidth(440);
    bool save = ImGui::InputText("##lobby_url", s.lobby_url, sizeof s.lobby_url,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // The text field edits lobby_url in place, so cancelling has to fetch the address in use
        // back from the table.
        put(s.lobby_url, t->lobby_url ? t->lobby_url(t->user) : "");
        s.network_settings_open = 0;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.lobby_url[0]);
    // The |= evaluates the button in every frame, even when Enter already set the flag. A
    // short-circuiting || would leave the button undrawn in that frame.
    save |= ImGui::Button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    if (save) np_network_settings_save(m);
    ImGui::EndPopup();
}

bool np_join_lobby_with_password(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return false;
    LauncherNetplayState& s = m->np;
    NetplayLobbyRow row{};
    // The row is fetched again at the moment of joining, since the list may have changed while the
    // password was being typed.
    if (s.selected_lobby < 0 || !t->list_get || !t->list_get(t->user, s.selected_lobby, &row)) {
        put(s.status, "Selected lobby is no longer available.");
        return false;
    }
    row.id[sizeof row.id - 1] = '\0';
    return join_from_dialog(m, row, s.join_password, &s.join_password_prompt,
                            "No LAN/Direct IP lobby at that address.", "Could not join lobby.");
}

void draw_join_lobby_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!table_of(m)) return;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Join Lobby", &s.join_password_prompt, 0)) return;
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(320);
    bool join =
        ImGui::InputText("##join_password", s.join_password, sizeof s.join_password,
                         ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    if (s.status[0]) ImGui::TextColored(col(th->warn), "%s", s.status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_password_prompt = 0;
    ImGui::SameLine();
    join |= ImGui::Button("Join", ImVec2(120, 0));
    if (join) np_join_lobby_with_password(m);
    ImGui::EndPopup();
}

bool np_join_direct_enabled(const LauncherModel* m) {
    const LauncherNetplayState& s = m->np;
    // The row id carries "lan:host:port"; a cut one would join another address.
    const size_t id_length = 4 + std::strlen(s.direct_host) + 1 + std::strlen(s.direct_port);
    return s.direct_host[0] && np_host_port_valid(s.direct_port) &&
           id_length < sizeof(NetplayLobbyRow{}.id);
}

bool np_join_direct(LauncherModel* m) {
    LauncherNetplayState& s = m->np;
    if (!table_of(m) || !np_join_direct_enabled(m)) return false;
    // The row exists only to carry the address. Its other fields stay zero, so it has no room size
    // and np_join_row takes the model's LAN limit.
    NetplayLobbyRow row{};
    const int n = std::snprintf(row.id, sizeof row.id, "lan:%.*s:%.*s",
                                static_cast<int>(sizeof s.direct_host), s.direct_host,
                                static_cast<int>(sizeof s.direct_port), s.direct_port);
    // A second guard on the length, this time on what was really formatted, so a cut address is
    // not passed to the join.
    if (n < 0 || static_cast<size_t>(n) >= sizeof row.id) return false;
    return join_from_dialog(
        m, row, s.direct_password, &s.join_direct_open,
        "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
        "forwarded, and the firewall allows the game port.",
        "Could not join (lobby full, already started, or game/version mismatch).");
}

void draw_join_direct_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!table_of(m)) return;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Join Direct", &s.join_direct_open, 0)) return;
    wrapped(460, th->text,
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after "
            "Refresh — hosts announce via UDP broadcast). The host must create with LAN/Direct "
            "IP Only checked and keep the waiting room open. Use their LAN IP on the same "
            "network, or their Public IP with UDP port-forwarded to the host PC. Online "
            "(GrenKeep) lobbies: join from the server list instead.");
    ImGui::TextUnformatted("Host IP");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_host", s.direct_host, sizeof s.direct_host);
    ImGui::TextUnformatted("Port");
    ImGui::SetNextItemWidth(160);
    // The filter keeps everything but digits out of the field. The range of 1 to 65535 is checked
    // separately by np_host_port_valid, which controls the button.
    ImGui::InputText("##direct_port", s.direct_port, sizeof s.direct_port,
                     ImGuiInputTextFlags_CallbackCharFilter, np_digits_only);
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_password", s.direct_password, sizeof s.direct_password,
                     ImGuiInputTextFlags_Password);
    if (s.status[0]) ImGui::TextColored(col(th->warn), "%s", s.status);
    // Without it the dialog could only be left by joining.
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_direct_open = 0;
    ImGui::SameLine();
    // The button follows the same test np_join_direct makes, so it is grey while the host is
    // empty, the port is out of range or the address is too long.
    ImGui::BeginDisabled(!np_join_direct_enabled(m));
    if (ImGui::Button("Join Direct", ImVec2(140, 0))) np_join_direct(m);
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void draw_moderation_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!table_of(m)) return;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Ignored & Blocked", &s.moderation_open, 0)) return;
    // The count is taken once per frame and the loop runs by index, so an entry removed inside the
    // loop makes it stale.
    const int n = tarvo_moderation_count();
    if (n == 0) {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextColored(col(th->text_dim), "Right-click a player's name to add one.");
    } else {
        ImGui::TextColored(col(th->text_dim),
                           "Names are only labels -- the list follows the "
                           "account, so renaming does not escape it.");
        if (ImGui::BeginTable("##moderation_table", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthFixed, 240);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 80);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 84);
            ImGui::TableHeadersRow();
            for (int i = 0; i < n; ++i) {
                char id[40], name[64], shown[192];
                int level = 0;
                if (!tarvo_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
                // Each row has a button labelled "Remove", and the row index in the id stack is
                // what tells them apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                // An entry without a stored name still gets a visible label, so it can be
                // recognised and removed.
                emoji_display(name[0] ? name : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableSetColumnIndex(1);
                // Level 2 and above is a block, and anything below it is shown as ignored.
                if (level >= 2)
                    ImGui::TextColored(col(th->warn), "Blocked");
                else
                    ImGui::TextColored(col(th->text_dim), "Ignored");
                ImGui::TableSetColumnIndex(2);
                // The list shrinks under the loop; the next frame shows the rest.
                const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
                // Popped before the removal is handled, so the break below leaves the id stack
                // balanced.
                ImGui::PopID();
                if (remove) {
                    // Level 0 takes the entry off the list. The entry is found by account id, and
                    // the name is passed along only as its label.
                    tarvo_moderation_set(id, name, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button("Close", ImVec2(120, 0))) s.moderation_open = 0;
    ImGui::EndPopup();
}
