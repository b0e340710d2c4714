// The lobby room (view 7): the seat tables with drag and drop, the BIOS
// banner, the room chat, and the Lobby Settings and seat-swap dialogs. The
// bottom row (Leave Lobby, Settings, Mods, PLAY) is the footer's.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_peripherals.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"

namespace {

ImVec4 col(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(const LauncherRgba& c) { return ImGui::ColorConvertFloat4ToU32(col(c)); }

// A profile or an id that is null counts as not PSX, so callers need no checks of their own. The
// match is exact and case-sensitive.
bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
}

// Applies to the item submitted just before the call, so it has to follow that item directly.
// Disabled items get the tooltip too, and the text goes through "%s" so that a percent sign in it
// is not read as a format.
void tip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The grip is an invisible button because the row's drag source attaches to the last item and
// needs one with an ID. The lines are only painted over it, at 17, 21 and 25 pixels down the
// 42-pixel row, and add no item of their own.
void drag_handle(const LauncherTheme* th, bool draggable) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, 42));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = -1; i <= 1; ++i) {
        const float y = p.y + 21 + i * 4.0f;
        dl->AddLine(ImVec2(p.x + 8, y), ImVec2(p.x + 22, y),
                    u32(draggable ? th->text_dim : th->border), 1.5f);
    }
}

// One button with two meanings. On your own row a click flips your offer of a card; on the other
// player's row the host's click flips the permission for guest cards. The caller must have checked
// set_memcard_offer, which is called here without a test.
void memcard_toggle(LauncherModel* m, const NetplayMember& mb, bool is_host) {
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    const bool allowed = !t->guest_memcards_allowed || t->guest_memcards_allowed(t->user);
    const bool own = mb.is_you != 0;
    // An offer that is already in stays clickable even when the card is no longer available, so
    // the player can still withdraw it. For the host, the button works only if the room provides
    // the permission callback.
    const bool clickable = own ? mb.card_capable && (mb.card_available || mb.card_in)
                               : is_host && t->set_guest_memcards_allowed;
    // Green needs all four: a capable launcher, an available card, the player's offer and the
    // host's permission. An offered card therefore shows grey while the host has guest cards
    // turned off.
    const bool in = mb.card_capable && mb.card_available && mb.card_in && allowed;
    ImGui::SameLine();
    ImGui::BeginDisabled(!clickable);
    ImGui::PushStyleColor(ImGuiCol_Button,
                          in ? ImVec4(0.2f, 0.6f, 0.3f, 1) : ImVec4(0.3f, 0.3f, 0.3f, 1));
    const bool pressed = ImGui::Button("##p2_memcard", ImVec2(26, 18));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    if (pressed) {
        if (own)
            t->set_memcard_offer(t->user, mb.card_available, mb.card_in ? 0 : 1);
        else
            t->set_guest_memcards_allowed(t->user, allowed ? 0 : 1);
    }
    // The tooltip is wanted on a disabled button as well, since that is where it explains why
    // nothing can be clicked. The branches run from the card being in, through what blocks it, to
    // the plain lack of a card, and the first match wins.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    if (in)
        ImGui::SetTooltip(
            "P2's memory card is in: %s brings their slot-1 card and it becomes\n"
            "slot 2 for everyone this match. The host's slot-2 card is not used.%s",
            mb.name, clickable ? "\nClick to turn it off." : "");
    else if (!mb.card_capable)
        ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", mb.name);
    else if (!allowed)
        ImGui::SetTooltip(
            "Guest memory cards are turned off by the host — the match uses the\n"
            "host's slot choices only.%s",
            is_host ? "\nClick to allow P2's card." : "");
    else if (mb.card_available && own)
        ImGui::SetTooltip(
            "Bring your slot-1 memory card: it becomes slot 2 for everyone this "
            "match.\nClick to turn it on.");
    else if (mb.card_available)
        ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                          mb.name, mb.name);
    else if (own)
        ImGui::SetTooltip(
            "No memory card enabled in your slot 1. Enable one on the\ndashboard to "
            "bring it to the match.");
    else
        ImGui::SetTooltip("%s has no slot-1 memory card to bring.", mb.name);
}

}  // namespace

// Draws one row of either table; the view decides whether it is a player or a spectator. Table row
// and room slot differ for spectators: with a base of 8, row 1 is slot 9 but is labelled S2.
// Drops, drags and kicks use the slot, while the view's arrays are indexed by row.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* th,
                         TarvoLauncherCNetplayCallbacks* t, const LobbySnapshot& snap,
                         const LobbySeatView& view, int row, bool is_host) {
    const int slot = view.first_slot + row;
    const bool taken = view.taken[row] != 0;
    const NetplayMember& mb = view.members[row];
    // The widgets of every row share the same labels, so the slot is pushed to keep their IDs
    // apart. It must be popped on the way out.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, 42);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 start = ImGui::GetCursorPos();
    // This empty selectable covers the whole row and serves as its drop target. Overlap is allowed
    // so that the handle, the card button and the kick button drawn on top still receive the
    // mouse. The cursor then goes back to the start, or the handle would land below the row.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
            int32_t dragged = 0;
            // The payload holds the dragged row's room slot as an int32_t, exactly as the drag
            // source below writes it. Both ends must keep the same type and tag.
            std::memcpy(&dragged, p->Data, sizeof dragged);
            np_lobby_drop(m, snap, view, row, dragged);
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(start);
    const bool own = taken && mb.is_you;
    // The host can drag any taken row if the room can move members. A guest can drag only its own,
    // and only if the room lets it move itself or ask for a swap. np_lobby_drop still decides what
    // the drop does.
    const bool draggable =
        taken &&
        ((!own && is_host && t->move_member) ||
         (own && ((is_host && t->move_member) || t->seat_move_self || t->seat_swap_request)));
    drag_handle(th, draggable);
    // Attaches to the handle's button, so no other item may come between the two calls. ImGui
    // copies the payload, which is why a local variable is enough.
    if (draggable && ImGui::BeginDragDropSource()) {
        const int32_t s = slot;
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &s, sizeof s);
        ImGui::Text("%s%d %s %s", view.prefix, row + 1, mb.name,
                    mb.host          ? "Host"
                    : view.spectator ? "Watching"
                                     : "Connected");
        ImGui::EndDragDropSource();
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%s%d", view.prefix, row + 1);
    ImGui::TableSetColumnIndex(2);
    if (taken) {
        np_draw_country_flag(th, mb.country);
        ImGui::SameLine();
        char name[192];
        emoji_display(mb.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        if (!own) np_player_menu(m, th, mb.id, mb.name, nullptr);
        // Only the second player seat has the card button, because that guest's card becomes slot
        // 2. The test on set_memcard_offer covers the unchecked call inside memcard_toggle.
        if (!view.spectator && row == 1 && is_psx(m) && t->set_memcard_offer)
            memcard_toggle(m, mb, is_host);
    } else {
        ImGui::TextColored(col(th->text_dim), "%s", view.spectator ? "Open seat" : "Open slot");
    }
    ImGui::TableSetColumnIndex(3);
    if (!taken) {
        ImGui::TextColored(col(th->text_dim), "Waiting");
    } else if (mb.host) {
        ImGui::TextColored(col(th->ok), "Host");
    } else if (view.spectator) {
        ImGui::TextColored(col(th->text_dim), "Watching");
        tip("Runs the match in sync. Its controllers do not reach the game.");
    } else {
        ImGui::TextColored(col(th->ok), "Connected");
    }
    // Refers to the status text, the last item submitted in the branches above, so nothing may be
    // added between them and this test.
    if (taken && mb.bios_known && ImGui::IsItemHovered())
        ImGui::SetTooltip("BIOS: %s%s", mb.bios_openbios ? "OpenBIOS" : "SCPH-1001",
                          mb.bios_has_scph1001 ? "" : " (no SCPH dump)");
    ImGui::TableSetColumnIndex(4);
    // The host's row shows a dash whatever its record says, and so does a member with a negative
    // latency. Zero is a valid value and prints as 0 ms.
    if (taken && !mb.host && mb.latency_ms >= 0)
        ImGui::Text("%d ms", mb.latency_ms);
    else
        ImGui::TextUnformatted("—");
    ImGui::TableSetColumnIndex(5);
    char boot[16];
    emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);
    if (taken && is_host && !own && !mb.host && t->kick) {
        char label[32];
        std::snprintf(label, sizeof label, "%s##kick", boot);
        if (ImGui::Button(label, ImVec2(34, 34))) t->kick(t->user, slot);
        tip("Kick player");
    } else {
        // Without a usable kick button, a frame of the same 34 by 34 pixels holds its place and
        // keeps the rows alike. The glyph is centred by halving the space left: one 18 pixels wide
        // starts 8 pixels in.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(34, 34));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRect(p, ImVec2(p.x + 34, p.y + 34), u32(th->border), 4);
        const ImVec2 g = ImGui::CalcTextSize(boot);
        dl->AddText(ImVec2(p.x + (34 - g.x) / 2, p.y + (34 - g.y) / 2), u32(th->border), boot);
        // The reasons are tested in order: an empty seat, then a viewer who is not the host, then
        // the host as target. What remains is a room without a kick callback or the viewer's own
        // row.
        tip(!taken     ? (view.spectator ? "Open seat" : "Open slot")
            : !is_host ? "Only the host can kick"
            : mb.host  ? "Cannot kick the host"
                       : "Kick unavailable");
    }
    ImGui::PopID();
}

namespace {

// Draws rows from `from` up to but not including `to`. The range lets two tables share one view,
// so console B's first row is still row 2 and reads P3. The six columns must stay in step with the
// indices 0 to 5 set by draw_lobby_seat_row.
void seat_table(LauncherModel* m, const LauncherTheme* th, TarvoLauncherCNetplayCallbacks* t,
                const LobbySnapshot& snap, const char* id, const LobbySeatView& view, int from,
                int to) {
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(view.spectator ? "Spectator" : "Player",
                            ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int r = from; r < to; ++r) draw_lobby_seat_row(m, th, t, snap, view, r, snap.is_host);
    ImGui::EndTable();
}

// Only the player seats are looked at, and without a host among them nothing is drawn. The host's
// choice of OpenBIOS settles the matter first; otherwise a single seated player whose BIOS is
// unknown or lacks the SCPH-1001 dump is enough for the fallback message.
void bios_banner(const LauncherTheme* th, const LobbySnapshot& s) {
    const NetplayMember* host = nullptr;
    bool all_scph = true;
    for (int i = 0; i < s.max_seats; ++i) {
        if (!s.seat_taken[i]) continue;
        if (s.seats[i].host) host = &s.seats[i];
        all_scph = all_scph && s.seats[i].bios_known && s.seats[i].bios_has_scph1001;
    }
    if (!host) return;
    if (host->bios_openbios || !host->bios_known)
        ImGui::TextColored(col(th->ok), "Host has selected OpenBIOS for this session.");
    else if (all_scph)
        ImGui::TextColored(col(th->ok),
                           "All users agree on proprietary BIOS SCPH1001.bin for this session.");
    else
        ImGui::TextColored(col(th->text_dim),
                           "1 or more users lacks proprietary BIOS, using "
                           "OpenBIOS for this session instead.");
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    ImGui::TextWrapped(
        "Note: Save states are not cross compatible with SCPH1001 and OpenBIOS "
        "sessions");
    ImGui::PopStyleColor();
}

void seats_panel(LauncherModel* m, const LauncherTheme* th, TarvoLauncherCNetplayCallbacks* t,
                 const LobbySnapshot& s) {
    ImGui::TextColored(col(th->highlight), "PLAYERS");
    ImGui::SameLine(0, 0);
    ImGui::Text("  %d / %d seated", s.seated, s.max_seats);
    if (m->np.status[0]) ImGui::TextColored(col(th->warn), "%s", m->np.status);
    // A view only points into the snapshot's arrays, so the snapshot has to outlive it. Players
    // start at slot 0, which makes row and slot equal here.
    const LobbySeatView players{s.seats, s.seat_taken, s.max_seats, 0, false, "P"};
    if (s.linked) {
        ImGui::TextColored(col(th->accent), "PSX-Link lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted(" — two linked consoles, 2 players each");
        ImGui::TextUnformatted("Console A — Players 1 & 2");
        seat_table(m, th, t, s, "lobby_players_a", players, 0, 2);
        ImGui::TextUnformatted("Console B — Players 3 & 4");
        seat_table(m, th, t, s, "lobby_players_b", players, 2, std::min(4, s.max_seats));
        if (s.max_seats < 3 || (!s.seat_taken[2] && !s.seat_taken[3]))
            ImGui::TextColored(col(th->text_dim),
                               "Console B is empty — the match will start as "
                               "a standard 2-player race.");
    } else {
        if (s.max_spectators > 0) ImGui::TextUnformatted("Players");
        seat_table(m, th, t, s, "lobby_players", players, 0, s.max_seats);
    }
    // Seat 1 can be read without a check, since the snapshot gives a room at least two seats and
    // zeroes empty ones. The line appears under the same conditions that turn the card button
    // green.
    const NetplayMember& p2 = s.seats[1];
    const bool cards = !t->guest_memcards_allowed || t->guest_memcards_allowed(t->user);
    if (s.seat_taken[1] && p2.card_capable && p2.card_available && p2.card_in && cards)
        ImGui::Text("P2 (%s) brings their memory card — it is slot 2 for everyone this match.",
                    p2.name);
    if (s.max_spectators > 0) {
        ImGui::TextUnformatted("Spectators");
        const LobbySeatView watchers{
            s.spectators, s.spectator_taken, s.max_spectators, s.spectator_base, true, "S"};
        seat_table(m, th, t, s, "lobby_spectators", watchers, 0, s.max_spectators);
        bool host_watches = false;
        for (int i = 0; i < s.max_spectators; ++i)
            host_watches = host_watches || (s.spectator_taken[i] && s.spectators[i].host);
        if (host_watches)
            ImGui::TextWrapped(
                "%s", s.is_host ? "You are hosting from the spectator table: you keep save "
                                  "states and the host controls; your controller is not "
                                  "in the game."
                                : "The host is spectating and still runs the match.");
    }
    if (is_psx(m)) bios_banner(th, s);
    // The outgoing request is 1 while waiting and -1 once refused, which stays on screen until OK
    // is clicked. A value of 2 needs no message and is cleared at once.
    const int out = t->seat_swap_outgoing ? t->seat_swap_outgoing(t->user) : 0;
    if (out == 1) {
        ImGui::TextUnformatted("Waiting for the other player to accept the seat swap…");
    } else if (out == -1) {
        ImGui::TextUnformatted("That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && t->seat_swap_clear) t->seat_swap_clear(t->user);
    } else if (out == 2 && t->seat_swap_clear) {
        t->seat_swap_clear(t->user);
    }
    // The deadline is compared with ImGui's clock, so np_lobby_answer_swap must be given times
    // from that same clock. Adding one after cutting the fraction keeps the count from reaching
    // zero early: 29.4 seconds left shows 30, and 0.2 shows 1.
    const double left = m->np.s_swap_decline_until - ImGui::GetTime();
    if (left > 0)
        ImGui::Text("Declining seat requests for another %d s.", static_cast<int>(left) + 1);
    if (s.is_host && (t->move_member || t->kick))
        ImGui::TextColored(col(th->text_dim), "%s",
                           s.max_spectators > 0
                               ? "Drag a row to move a player; drag between the tables to move "
                                 "somebody in or out of play."
                               : "Drag a row to move a player to another seat.");
}

}  // namespace

// Runs once per frame and does the room's upkeep before drawing. The pump comes ahead of the
// queries for launch, membership and members, so they are asked after it has run. The snapshot is
// rebuilt each time and not kept between frames.
void draw_lobby(LauncherModel* m, const LauncherTheme* th) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    np_display_combo(m);
    if (t->pump) t->pump(t->user);
    np_ingest_last_error(m, t);
    if (is_psx(m) && t->set_memcard_offer) {
        // A card counts only if slot 1 is enabled, has a path and is formatted. This is repeated
        // every frame, so a change on the dashboard reaches the room without further action.
        const bool card = m->settings.memcard_enabled[0] > 0 && m->settings.memcard_path[0][0] &&
                          m->memcard_formatted[0];
        t->set_memcard_offer(t->user, card ? 1 : 0, -1);
    }
    if (t->launch_pending && t->launch_pending(t->user)) np_try_launch(m);
    // A room without the in_lobby callback is judged by the LAN flag alone. Outside a lobby the
    // function stops before the snapshot, the chat and the dialogs.
    const bool in = t->in_lobby ? t->in_lobby(t->user) != 0 : m->np.in_lan_room != 0;
    if (!in) {
        ImGui::TextUnformatted("Leaving lobby…");
        return;
    }
    LobbySnapshot snap;
    np_lobby_snapshot(m, t, &snap);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // From 920 pixels on, the chat stands beside the seats: 400 pixels are kept back for its 380
    // and the gap of 20. Narrower windows stack them, keeping back 332 pixels of height for the
    // chat's 320 and the spacer of 12.
    const bool wide = avail.x >= 920;
    ImGui::BeginChild("lobby_seats", ImVec2(wide ? avail.x - 400 : 0, wide ? 0 : avail.y - 332),
                      true);
    seats_panel(m, th, t, snap);
    ImGui::EndChild();
    if (wide)
        ImGui::SameLine(0, 20);
    else
        ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320), true);
    // The chat needs all three callbacks; with one absent a notice takes its place. The input
    // text, last sequence number and focus flag live in the model because the panel is redrawn
    // from nothing each frame.
    if (t->chat_send && t->chat_count && t->chat_get) {
        const ChatPanelIo io{t->user, t->chat_send, t->chat_count, t->chat_get};
        LauncherNetplayState& s = m->np;
        draw_chat_panel(m, th, io, "lobby_chat", "CHAT",
                        "Say hello — everyone in the room sees this.", "Message the lobby…",
                        "Chat is not available in this room.", s.chat_input, &s.chat_last_seq,
                        &s.chat_refocus);
    } else {
        ImGui::TextColored(col(th->highlight), "CHAT");
        ImGui::TextColored(col(th->text_dim), "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    draw_lobby_dialogs(m, th);
}
