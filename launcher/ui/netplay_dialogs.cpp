// The network-play dialogs: player name and sign-in, hosting a lobby,
// reporting a chat line, automatch and a found match. Each opens from its
// model flag and clears it when closed.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/netplay_pages.h"

namespace {

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The position in this list is the value kept in report_reason. The range check and the count of 7
// in the report dialog must change together with it.
constexpr const char* kReasonLabels[] = {"Harassment",     "Hate speech", "Threats",
                                         "Sexual content", "Spam",        "Cheating claim",
                                         "Something else"};

}  // namespace

// ImGui drops a typed character when this filter returns 1 and keeps it on 0. The comparison with
// 256 comes first because isdigit is defined only for EOF and values that fit an unsigned char.
int np_digits_only(ImGuiInputTextCallbackData* d) {
    return d->EventChar < 256 && std::isdigit(static_cast<int>(d->EventChar)) ? 0 : 1;
}

// Keeps an ImGui popup in step with a flag in the model. A true result means the popup is being
// built and the caller must finish it with EndPopup; after false the caller must not call it. The
// title doubles as the popup's ID, so each dialog needs its own.
bool np_begin_dialog(const char* title, uint8_t* flag, float width) {
    // Opens only when the popup is not already open, since this runs on every frame while the flag
    // is set.
    if (*flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A zero height lets ImGui fit the height to the content. A width of 0 or less skips this and
    // sizes both directions automatically through the flag below.
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    const ImGuiWindowFlags f = width > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(title, nullptr, f)) return false;
    // Buttons close a dialog just by clearing its flag. The rest of that frame is still drawn, and
    // the next call arrives here and closes the popup.
    if (!*flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Shows the sign-in part only when the provider offers it, then the name field. The sign-in state
// is polled on each frame, so the dialog moves from offer to waiting to signed in without being
// reopened.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Player Name", &s.player_dialog_open, 0)) return;
    if (t->signin_offered && t->signin_offered(t->user)) {
        // State 2 is signed in and 1 is waiting for the browser. Other values, and a missing
        // callback, show the sign-in offer.
        const int state = t->signin_state ? t->signin_state(t->user) : 0;
        if (state == 2) {
            const char* name = t->signin_name ? t->signin_name(t->user) : nullptr;
            const char* handle = t->signin_handle ? t->signin_handle(t->user, name) : nullptr;
            ImGui::TextUnformatted("Signed in as");
            ImGui::SameLine();
            ImGui::TextColored(col(th->ok), "%s", name && name[0] ? name : "Signed in");
            if (handle && handle[0]) {
                ImGui::SameLine();
                ImGui::Text("@%s", handle);
            }
            if (ImGui::Button("Sign out", ImVec2(120, 0)) && t->sign_out) t->sign_out(t->user);
            ImGui::TextUnformatted("Display name (other players see this)");
        } else if (state == 1) {
            ImGui::TextUnformatted("Waiting for Discord…");
            ImGui::TextWrapped(
                "Finish signing in on the page that opened in your browser, then "
                "come back here.");
        } else {
            ImGui::TextWrapped(
                "Sign in with Discord so your name is yours across sessions. "
                "Optional — you can play as a guest.");
            // A non-zero result from start_signin is treated as failure here. Its reason goes into
            // name_error, which is drawn below the name field and stays until that field is
            // edited.
            if (ImGui::Button("Sign in with Discord", ImVec2(200, 0)) && t->start_signin &&
                t->start_signin(t->user) != 0) {
                const char* why = t->signin_error ? t->signin_error(t->user) : nullptr;
                std::snprintf(s.name_error, sizeof s.name_error, "%s",
                              why && why[0] ? why : "Could not start the sign-in.");
            }
            const char* why = t->signin_error ? t->signin_error(t->user) : nullptr;
            if (why && why[0]) ImGui::TextColored(col(th->warn), "%s", why);
        }
    }
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(320);
    // With this flag the field returns true on Enter and not on each change, so edits have to be
    // noticed separately through IsItemEdited.
    bool save = ImGui::InputText("##player_name", s.name_edit, sizeof s.name_edit,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) s.name_error[0] = '\0';
    if (s.name_error[0]) ImGui::TextColored(col(th->warn), "%s", s.name_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // Cancelling with a usable name puts it back into the edit field, discarding what was
        // typed. Without one the player cannot stay on this page, so the launcher goes to view 0.
        const char* name = np_effective_name(m);
        s.player_dialog_open = 0;
        if (name[0])
            std::snprintf(s.name_edit, sizeof s.name_edit, "%s", name);
        else
            launcher_model_set_view(m, 0);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.name_edit[0]);
    // The |= operator evaluates the button even when Enter has already set `save`. A
    // short-circuiting || would leave the button out of that frame.
    save |= ImGui::Button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    if (save) np_player_save(m);
    ImGui::EndPopup();
}

// Edits the lobby settings in the model's network state and passes some choices straight to the
// provider. The lobby itself is requested only by the Create button, through np_host_create.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Host Lobby", &s.host_dialog_open, 520)) {
        // Runs on frames when the dialog is not shown, so an old creation error is gone the next
        // time it opens.
        s.create_error[0] = '\0';
        return;
    }
    // Mode 2 is the online case; any other mode is treated as LAN or direct IP, which affects the
    // room limit and the spectator option.
    const bool lan = s.mode != 2;
    ImGui::TextUnformatted("Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", s.host_lobby_name, sizeof s.host_lobby_name);
    if (ImGui::IsItemEdited()) s.lobby_name_error[0] = '\0';
    if (s.lobby_name_error[0]) ImGui::TextColored(col(th->warn), "%s", s.lobby_name_error);
    bool kind_fixes = false;
    if (t->lobby_kinds_offered && t->lobby_kinds_offered(t->user)) {
        static const char* kKinds[] = {"Standard — 1 console, 2 players",
                                       "PSX-Link — 2 consoles, 4 players"};
        // Anything but 1 becomes 0, so the index stays inside the two labels.
        const int kind = t->lobby_kind && t->lobby_kind(t->user) == 1 ? 1 : 0;
        ImGui::TextUnformatted("Lobby Type");
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##lobby_kind", kKinds[kind])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kKinds[k], k == kind)) {
                    if (t->set_lobby_kind) t->set_lobby_kind(t->user, k);
                    // The lobby type sets the room size: 4 for type 1 and 2 for type 0. `kind` was
                    // read before the click, so the text below follows on the next frame.
                    s.host_room_size = k == 1 ? 4 : 2;
                }
            ImGui::EndCombo();
        }
        if (kind == 1) ImGui::TextUnformatted("P1/P2 on console A, P3/P4 on console B");
        kind_fixes = true;
    }
    // Bounding the limit to 2 to 8 first keeps the next clamp valid, since its upper bound may not
    // be below its lower one. A reported limit of 1 becomes 2, and a stored size of 4 is then
    // lowered to 2.
    const int most = std::clamp(launcher_model_netplay_room_max_players(m, lan ? 1 : 0), 2, 8);
    s.host_room_size = std::clamp(s.host_room_size, 2, most);
    ImGui::TextUnformatted("Max Players");
    ImGui::SetNextItemWidth(140);
    // The list is locked when the lobby type decides the size or when 2 is the only possible
    // value. The note after it tells the player which case applies.
    ImGui::BeginDisabled(kind_fixes || most < 3);
    char size_text[8];
    std::snprintf(size_text, sizeof size_text, "%d", s.host_room_size);
    if (ImGui::BeginCombo("##max_players", size_text)) {
        for (int n = 2; n <= most; ++n) {
            std::snprintf(size_text, sizeof size_text, "%d", n);
            if (ImGui::Selectable(size_text, n == s.host_room_size)) {
                s.host_room_size = n;
                // The provider hears of a new size only when the player picks one here, not when
                // the clamp above changes it.
                if (t->set_max_players) t->set_max_players(t->user, n);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (kind_fixes || most < 3) {
        ImGui::SameLine();
        ImGui::TextColored(col(th->text_dim), "%s",
                           kind_fixes            ? "(set by lobby type)"
                           : m->player_count > 2 ? "(one console seats 2)"
                                                 : "(this game is 2-player)");
    }
    const int online_most = std::clamp(launcher_model_netplay_room_max_players(m, 0), 2, 8);
    // The hint appears only when going online would allow a larger room, for example 2 on LAN
    // against 4 online.
    if (lan && most < online_most) {
        ImGui::TextColored(col(th->text_dim), "(LAN / Direct IP rooms are %d-player)", most);
        ImGui::TextColored(col(th->text_dim), "Host online for up to %d players.", online_most);
    }
    if (!lan && t->allow_spectators && t->set_allow_spectators) {
        // The provider holds this setting. The local copy is read anew each frame and written back
        // only when the box is clicked.
        bool allow = t->allow_spectators(t->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allow)) t->set_allow_spectators(t->user, allow);
        ImGui::SameLine();
        ImGui::TextColored(col(th->text_dim), "up to %d, on top of the players", 4);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted("Advertised IP Address");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted("Port");
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::SetNextItemWidth(-1);
        // With fewer than two known addresses there is nothing to choose from, so the address is
        // typed by hand. Otherwise the known ones are offered as a list.
        if (s.host_ip_count < 2) {
            ImGui::InputText("##host_ip", s.advertised_ip, 64);
        } else if (ImGui::BeginCombo("##host_ip", s.advertised_ip)) {
            for (int i = 0; i < s.host_ip_count; ++i) {
                const NetplayHostAddress& a = s.host_ips[i];
                char label[160];
                if (a.label[0])
                    std::snprintf(label, sizeof label, "%s (%s)", a.label, a.address);
                else
                    std::snprintf(label, sizeof label, "%s", a.address);
                // The index keeps entries apart for ImGui even if two addresses produce the same
                // label.
                ImGui::PushID(i);
                if (ImGui::Selectable(label, !std::strcmp(a.address, s.advertised_ip))) {
                    std::snprintf(s.advertised_ip, sizeof s.advertised_ip, "%s", a.address);
                    // A picked address is also stored as the preferred one and saved at once,
                    // while a typed address changes only the advertised one.
                    std::snprintf(s.preferred_ip, sizeof s.preferred_ip, "%s", a.address);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", s.port, sizeof s.port,
                         ImGuiInputTextFlags_CallbackCharFilter, np_digits_only);
        // Saves once when the player leaves the field after a change, not on every digit.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", s.host_password, sizeof s.host_password,
                     ImGuiInputTextFlags_Password);
    // Only the flag is cleared, so the name, password and other entries are still there when the
    // dialog is opened again.
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.host_dialog_open = 0;
    ImGui::SameLine();
    const bool enabled = np_host_create_enabled(m);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button("Create Lobby", ImVec2(150, 0))) np_host_create(m);
    ImGui::EndDisabled();
    // IsItemHovered refers to the last item drawn, so this must stay directly after the button.
    // Disabled items normally do not count as hovered, hence the extra flag: the tooltip explains
    // why the button is greyed out.
    if (!launcher_model_netplay_disc_ok(m) &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", m->disc_verdict.note[0] ? m->disc_verdict.note
                                                        : "Mount the supported .cue dump for "
                                                          "netplay.");
    if (s.create_error[0]) ImGui::TextColored(col(th->warn), "%s", s.create_error);
    ImGui::EndPopup();
}

// Collects a reason and an optional note for the message already chosen in the model.
// np_report_send does the sending, and an error it leaves in report_error is shown above the
// buttons.
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    LauncherNetplayState& s = m->np;
    if (!np_begin_dialog("Report Message", &s.report_open, 520)) return;
    char sender[192];
    // The sender's name goes through emoji_display into a local buffer, and only that form is
    // drawn.
    emoji_display(s.report_sender, sender, sizeof sender);
    ImGui::TextUnformatted("Reporting a message from");
    ImGui::SameLine();
    ImGui::TextUnformatted(sender);
    // An index outside 0 to 6 falls back to the first reason, so the combo starts from a valid
    // entry.
    if (s.report_reason < 0 || s.report_reason > 6) s.report_reason = 0;
    ImGui::TextUnformatted("Reason");
    ImGui::SetNextItemWidth(260);
    ImGui::Combo("##report_reason", &s.report_reason, kReasonLabels, 7);
    ImGui::TextUnformatted("Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", s.report_note,
                             sizeof s.report_note);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th->text_dim), "%s",
                       "The server already has the message and records its own copy, along "
                       "with a little of the conversation around it. Nothing is sent from here "
                       "except the reason and your note.");
    ImGui::PopTextWrapPos();
    if (s.report_error[0]) ImGui::TextColored(col(th->warn), "%s", s.report_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.report_open = 0;
    ImGui::SameLine();
    // Sending needs both a provider callback and a message id; without either the button is greyed
    // out, but Cancel still works.
    ImGui::BeginDisabled(!m->host.netplay->report_message || !s.report_message_id[0]);
    if (ImGui::Button("Send Report", ImVec2(150, 0))) np_report_send(m);
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Handles two separate dialogs: the queue list, which follows its own flag, and the found match,
// which follows the provider's state. The second is checked on each call, even while the first is
// closed.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    if (np_begin_dialog("Automatch", &s.automatch_open, 0)) {
        ImGui::PushTextWrapPos(460);
        ImGui::TextUnformatted(
            "Pick a queue. The server owns these settings for the whole match "
            "-- both players agreed to them by queueing here, so neither side "
            "can change them once a pair is found.");
        ImGui::PopTextWrapPos();
        const int n = t->automatch_ruleset_count ? t->automatch_ruleset_count(t->user) : 0;
        int shown = 0;
        for (int i = 0; i < n && t->automatch_ruleset_get; ++i) {
            NetplayRuleset r{};
            if (!t->automatch_ruleset_get(t->user, i, &r)) continue;
            // Forces a terminator into the last byte of each text field, so a field the provider
            // filled completely cannot be read past its end.
            r.id[sizeof r.id - 1] = r.title[sizeof r.title - 1] = '\0';
            r.short_title[sizeof r.short_title - 1] = r.release[sizeof r.release - 1] = '\0';
            r.description[sizeof r.description - 1] = '\0';
            // Counts the queues that were actually read, so the "no queues" line also appears when
            // the provider reports some but none can be fetched.
            ++shown;
            // Separates the buttons by index, because two queues may carry the same title and
            // ImGui would otherwise treat them as one item.
            ImGui::PushID(i);
            if (ImGui::Button(r.short_title[0] ? r.short_title : r.title, ImVec2(280, 34))) {
                np_automatch_queue(m, r.id);
                s.automatch_open = 0;
            }
            ImGui::TextColored(col(th->text_dim), "%s", r.description);
            ImGui::TextColored(col(th->text_dim), "Release %s", r.release);
            ImGui::PopID();
        }
        if (shown == 0) ImGui::TextColored(col(th->warn), "This server has no automatch queues.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) s.automatch_open = 0;
        ImGui::EndPopup();
    }
    const int state = t->automatch_state ? t->automatch_state(t->user) : 0;
    const bool found = state == 2 || state == 3;
    // Rewritten from the provider's state on each call, so this dialog has no close button of its
    // own: it stays up in states 2 and 3 and goes away when the state changes.
    s.match_found_shown = found;
    if (!np_begin_dialog("Match found", &s.match_found_shown, 0)) return;
    // Starts zeroed, so when no offer can be read the text fields are empty and the generic
    // wording below is used.
    NetplayMatchOffer offer{};
    const bool have = t->automatch_found_get && t->automatch_found_get(t->user, &offer);
    offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = '\0';
    offer.country[sizeof offer.country - 1] = offer.queue[sizeof offer.queue - 1] = '\0';
    if (have) {
        np_draw_country_flag(th, offer.country);
        ImGui::SameLine();
        char name[192];
        emoji_display(offer.name[0] ? offer.name : "Opponent", name, sizeof name);
        ImGui::TextUnformatted(name);
        if (offer.handle[0]) ImGui::TextColored(col(th->text_dim), "@%s", offer.handle);
        ImGui::Text("Queue: %s", offer.queue);
        // A negative latency means it is not known; 0 is shown as a real value.
        if (offer.latency_ms >= 0)
            ImGui::Text("Estimated latency: ~%d ms", offer.latency_ms);
        else
            ImGui::TextUnformatted("Estimated latency: unknown");
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    // In state 3 this player has already accepted, so the buttons and the countdown give way to a
    // waiting text. State 2 still asks for an answer.
    if (state == 3) {
        ImGui::Text("Waiting for %s to accept...",
                    have && offer.name[0] ? offer.name : "the other player");
        ImGui::TextUnformatted(
            "If they decline you go back to the front of the queue, not the back.");
    } else {
        // The countdown changes to the warning colour at 5: 6 seconds left is drawn normally, 5 is
        // not.
        ImGui::TextColored(col(offer.seconds_left > 5 ? th->text : th->warn),
                           "Auto-declines in %ds", offer.seconds_left);
        // Both answers use one callback, with 1 for accept and 0 for decline. Neither button
        // closes the dialog; that follows from the provider's state on a later frame.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && t->automatch_accept)
            t->automatch_accept(t->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && t->automatch_accept)
            t->automatch_accept(t->user, 0);
        ImGui::TextColored(col(th->text_dim),
                           "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

// Has to run on every frame while network play is offered: a dialog opens, closes and notices a
// found match only when its function is called. Those with their flag off draw nothing.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    draw_netplay_player_modal(m, th);
    draw_network_settings_modal(m, th);
    draw_netplay_host_modal(m, th);
    draw_join_lobby_modal(m, th);
    draw_join_direct_modal(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_moderation_modal(m, th);
    draw_netplay_report_modal(m, th);
}
