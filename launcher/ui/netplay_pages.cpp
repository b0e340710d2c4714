// The network-play mode page (view 8), the widgets the network-play pages
// share (mode card, country flag, player menu, read-only field, display
// combo) and the dashboard's identity panel.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_options.h"
#include "launcher/tarvo_emoji.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// How long a saved sign-in may hold back the online card. After that the card can be clicked again
// even if the check is still running.
constexpr double kSigninCheckSeconds = 5.0;

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(const LauncherRgba& c) { return ImGui::ColorConvertFloat4ToU32(col(c)); }

// The wrap position is measured from the window's left edge, not from the cursor, so the cursor's
// x is added to the width.
void wrapped(float width, const LauncherRgba& c, const char* text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// A missing callback reads as 0. The code here treats 1 as a check in progress and 2 as signed in.
int signin_state(const TarvoLauncherCNetplayCallbacks* t) {
    return t->signin_state ? t->signin_state(t->user) : 0;
}

// True while a saved sign-in is being confirmed; the clock starts on the
// first frame that sees it.
bool checking_signin(LauncherModel* m, double* waited) {
    // When the result is false, waited is left untouched, so the caller has to initialise it.
    const TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    const bool offered = t->signin_offered && t->signin_offered(t->user);
    if (!offered || signin_state(t) != 1) {
        // Stops the clock, so a later check gets its full waiting time again.
        m->np.signin_check_since = 0;
        return false;
    }
    const double now = ImGui::GetTime();
    // Zero means the clock is not running. If ImGui's time is itself 0 on this frame, a tiny
    // positive value is stored so the clock still counts as started.
    if (m->np.signin_check_since <= 0) m->np.signin_check_since = now > 0 ? now : 1e-9;
    *waited = now - m->np.signin_check_since;
    return true;
}

}  // namespace

// Draws nothing when there are fewer than two modes to choose from. The pick is a reference into
// the settings, so a selection is stored there directly.
void np_display_combo(LauncherModel* m) {
    if (m->host.netplay_mode_count <= 1) return;
    int& pick = m->settings.netplay_mode;
    ImGui::SetNextItemWidth(200);
    // A saved index that no longer fits the list gives an empty preview instead of a read outside
    // the array.
    const char* shown =
        pick >= 0 && pick < m->host.netplay_mode_count ? m->host.netplay_modes[pick] : "";
    if (ImGui::BeginCombo("Your display##netplay_view", shown)) {
        for (int i = 0; i < m->host.netplay_mode_count; ++i)
            if (ImGui::Selectable(m->host.netplay_modes[i], i == pick)) pick = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
}

bool np_mode_card(const LauncherTheme* th, const char* id, const char* title, const char* text,
                  float width, bool online) {
    // Taken before the button is submitted, because that moves the cursor; the whole card is drawn
    // relative to this point.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The invisible button supplies click, hover and focus for the full 150 pixel height, and the
    // card is then painted over its area.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, 150));
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + 150);
    // Keyboard focus raises the fill just as hovering does, while the border reacts to hovering
    // only.
    dl->AddRectFilled(p, q, u32(hovered || focused ? th->surface_raised : th->surface), 10);
    dl->AddRect(p, q, u32(hovered ? (online ? th->accent : th->focus) : th->border), 10, 0,
                hovered ? 2.0f : 1.0f);
    dl->AddText(ImVec2(p.x + 20, p.y + 18), u32(online ? th->highlight : th->text), title);
    // The text starts 20 pixels in and wraps at width - 48, which leaves 28 free on the right.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50),
                u32(th->text_dim), text, nullptr, width - 48);
    ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14));
    return clicked;
}

void np_draw_country_flag(const LauncherTheme* th, const char* code) {
    // Accepts exactly two letters. The tests run left to right and stop at the terminator, so a
    // shorter code is never read past its end. The casts are needed because isalpha is undefined
    // for negative char values.
    if (!code || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1])) || code[2])
        return;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
    // Without a working emoji backend only the flag sheet is left, so a flag missing from it is
    // written as letters, such as [US].
    const bool sheet_only =
        !std::strcmp(tarvo_emoji_backend_name(), "none") || !tarvo_emoji_backend_available();
    if (sheet_only && !tarvo_emoji_flags_has(a, b)) {
        ImGui::TextColored(col(th->text_dim), "[%c%c]", a, b);
    } else {
        // Two regional indicators: U+1F1E6 + letter, four UTF-8 bytes each.
        char seq[9];
        const unsigned ia = static_cast<unsigned>(a - 'A'), ib = static_cast<unsigned>(b - 'A');
        // For "us" the offsets are 20 and 18, so the last bytes become 0xBA and 0xB8. Z, at 25,
        // gives 0xBF, the highest continuation byte, so the first three bytes never change.
        const unsigned char s[8] = {0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + ia),
                                    0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + ib)};
        std::memcpy(seq, s, 8);
        seq[8] = '\0';
        char shown[32];
        emoji_display(seq, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    }
    // Refers to whichever text was drawn last, so flag and bracketed letters share this tooltip.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
}

// Call it directly after drawing the player's name, since the context menu belongs to the last
// item. It does nothing outside online mode. Account and message ID may be null or empty, which
// shortens the menu.
void np_player_menu(LauncherModel* m, const LauncherTheme* th, const char* account_id,
                    const char* name, const char* message_id) {
    if (!np_offered(m) || m->np.mode != 2) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // EndPopup may be called only when this returned true, hence the early return.
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    char shown[192];
    emoji_display(name && name[0] ? name : "Player", shown, sizeof shown);
    ImGui::TextColored(col(th->text_dim), "%s", shown);
    ImGui::Separator();
    if (account_id && account_id[0]) {
        // The values written below are 0 for neither, 1 for ignored and 2 for blocked.
        const int level = tarvo_moderation_level(account_id);
        const bool blocked = tarvo_moderation_is_blocked(account_id) != 0;
        // Ticked for blocked players too, but disabled then; otherwise a click would set the level
        // from 2 to 0 and lift the block.
        if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, !blocked))
            tarvo_moderation_set(account_id, name, level ? 0 : 1);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip(blocked ? "Already blocked, which includes this"
                                      : "Hide their chat. They can still be in your lobby.");
        // Unblocking goes straight to 0, so a player who was ignored before being blocked is not
        // ignored afterwards.
        if (ImGui::MenuItem("Block Player", nullptr, blocked))
            tarvo_moderation_set(account_id, name, blocked ? 0 : 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "Hide their chat, hide them from the lists, and ask the matchmaker "
                "not to pair you.");
        if (message_id && message_id[0] && t->report_message) {
            if (ImGui::MenuItem("Report Message...")) {
                // The ID and sender are copied into the state, so the report does not depend on
                // the caller's strings. The note, reason and error of an earlier report are reset
                // before the dialog opens.
                LauncherNetplayState& s = m->np;
                std::snprintf(s.report_message_id, sizeof s.report_message_id, "%s", message_id);
                std::snprintf(s.report_sender, sizeof s.report_sender, "%s",
                              name && name[0] ? name : "Player");
                s.report_note[0] = '\0';
                s.report_reason = 0;
                s.report_error[0] = '\0';
                s.report_open = 1;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(
                    "Send this line to the server's moderation queue. The server "
                    "records what IT relayed, not text from here.");
        }
        if (ImGui::MenuItem("Moderation list...")) m->np.moderation_open = 1;
    } else {
        ImGui::TextUnformatted("Signed-out players cannot be ignored:");
        ImGui::TextUnformatted("there is no account to remember.");
    }
    ImGui::EndPopup();
}

// A read-only input field is used because its text can be selected and copied, which plain ImGui
// text does not allow. All three background states share one darkened colour, so the field does
// not react like an editable one.
void np_copyable_readonly_input(const char* id, char* text, size_t capacity,
                                const LauncherTheme* th) {
    const ImVec4 bg(th->control.r * 0.65f, th->control.g * 0.65f, th->control.b * 0.65f,
                    th->control.a);
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    ImGui::InputText(id, text, capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    np_display_combo(m);
    // Pumped before the sign-in state is read, so the cards and the line below them reflect this
    // frame's news.
    if (t->pump) t->pump(t->user);
    ImGui::TextColored(col(th->highlight), "NETPLAY");
    wrapped(760, th->text,
            "How do you want to play? You can change this any time by coming back here.");
    ImGui::Dummy(ImVec2(0, 8));
    const float avail = ImGui::GetContentRegionAvail().x;
    // Narrow windows give each card half the width less 15. With 800 available that is 385, and
    // two cards plus the gap of 24 take 794.
    const float w = avail > 900 ? 420 : avail / 2 - 15;
    if (np_mode_card(th, "##mode_lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they "
                     "give you. No account, no lobby server.",
                     w, false)) {
        s.mode = 1;
        // Makes draw_netplay connect and list again for the chosen mode when the online page is
        // next drawn.
        s.list_requested = 0;
        s.status[0] = '\0';
        launcher_model_set_view(m, 3);
    }
    const bool signin = t->signin_offered && t->signin_offered(t->user);
    double waited = 0;
    const bool checking = checking_signin(m, &waited);
    const bool signed_in = signin_state(t) == 2;
    const char* text = !signin ? "Find players on the lobby server. This server does not offer "
                                 "sign-in, so you will play as a guest."
                       : checking && waited < kSigninCheckSeconds
                           ? "Checking your saved sign-in…"
                           : "Find players on the lobby server. Sign in with Discord so your "
                             "name is yours across sessions.";
    ImGui::SameLine(0, 24);
    const ImVec2 at = ImGui::GetCursorPos();
    // Blocked only during the first five seconds of a check. Later a click is accepted and, while
    // still not signed in, leads to view 9.
    ImGui::BeginDisabled(checking && waited < kSigninCheckSeconds);
    if (np_mode_card(th, "##mode_online", "Online Netplay", text, w, true)) {
        // A server without sign-in lets everybody through as a guest; otherwise only a signed-in
        // player goes directly to the online page.
        if (signed_in || !signin) {
            s.mode = 2;
            s.list_requested = 0;
            // draw_netplay recognises this text by its first word, and clears it on success or
            // replaces it on failure.
            std::snprintf(s.status, sizeof s.status, "Connecting to lobby server…");
            launcher_model_set_view(m, 3);
        } else {
            launcher_model_set_view(m, 9);
        }
    }
    ImGui::EndDisabled();
    // Returns to the left margin below both cards, using the position saved before the second one.
    // The 150 and 14 must match the height and gap in np_mode_card.
    ImGui::SetCursorPos(ImVec2(0 + ImGui::GetStyle().WindowPadding.x, at.y + 150 + 14));
    if (!signin) return;
    if (signed_in) {
        char shown[192];
        emoji_display(np_effective_name(m), shown, sizeof shown);
        ImGui::TextColored(col(th->text_dim), "Signed in as");
        ImGui::SameLine();
        ImGui::TextColored(col(th->ok), "%s", shown);
    } else if (checking) {
        ImGui::TextColored(col(th->text_dim), "%s",
                           waited < kSigninCheckSeconds
                               ? "Checking your saved sign-in…"
                               : "Still checking your saved sign-in — you can continue as a "
                                 "guest.");
    } else {
        // The reason may be null or empty, in which case the line ends after "Not signed in"
        // without a dash.
        const char* why = t->signin_error ? t->signin_error(t->user) : nullptr;
        const bool has = why && why[0];
        ImGui::TextColored(col(th->warn), "Not signed in%s%s", has ? " — " : "", has ? why : "");
    }
}

// Applies the same condition as panel_identity_draw, so the panel is announced exactly when it
// would draw something.
extern "C" int avail_identity(const LauncherModel* m) { return m && m->host.identity_offered; }

extern "C" void panel_identity_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !m->host.identity_offered) return;
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-1);
    // Edits the setting in place. While it is empty the hint "console default" shows in the field
    // but is not stored.
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.identity_name,
                             sizeof m->settings.identity_name);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "The name other players see online (the console nickname). Leave empty "
            "for the default.");
    // The note is optional and wraps to the width that is left in the panel.
    if (m->host.identity_note && m->host.identity_note[0])
        wrapped(ImGui::GetContentRegionAvail().x, th->text_dim, m->host.identity_note);
}
