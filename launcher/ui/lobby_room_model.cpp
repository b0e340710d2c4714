// The room's data: the snapshot rebuilt every frame from the member records,
// the match settings read back from the room, seat swaps with their decline
// window, and seat moves by drag and drop.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_peripherals.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"

namespace {

constexpr double kDeclineWindow = 30.0;

// Room callbacks are optional. An absent one yields the fallback, so by default a missing feature
// reads as 0, or off.
int call_int(int (*fn)(void*), void* user, int fallback = 0) { return fn ? fn(user) : fallback; }

// Finds who sits in a room slot, trying the player seats before the spectator range. With a base
// of 8, slot 9 is spectator 1. Returns null for an empty or unknown slot; the pointer is into the
// snapshot and lives no longer than it does.
const NetplayMember* member_at(const LobbySnapshot& s, int slot) {
    if (slot >= 0 && slot < 8 && s.seat_taken[slot]) return &s.seats[slot];
    const int i = slot - s.spectator_base;
    if (s.max_spectators > 0 && i >= 0 && i < s.max_spectators && s.spectator_taken[i])
        return &s.spectators[i];
    return nullptr;
}

}  // namespace

// Starts from zeroes, so an early return leaves an empty snapshot with no seats. Empty seats
// likewise hold blank records that are harmless to read.
void np_lobby_snapshot(LauncherModel* m, TarvoLauncherCNetplayCallbacks* t, LobbySnapshot* out) {
    std::memset(out, 0, sizeof *out);
    if (!np_offered(m) || !t) return;
    void* u = t->user;
    out->is_host = call_int(t->is_host, u) != 0;
    int size = call_int(t->room_max_players, u);
    // A size above 1 is remembered in the model. When the room reports none, the remembered size
    // is used, and failing that the model's own limit. The clamp keeps the result within the
    // eight-seat arrays: 12 becomes 8.
    if (size > 1) {
        m->np.joined_room_size = size;
    } else {
        size = m->np.joined_room_size;
        if (size < 1) size = launcher_model_netplay_room_max_players(m, m->np.in_lan_room);
    }
    out->max_seats = std::clamp(size, 2, 8);
    if (call_int(t->spectators_offered, u)) {
        out->max_spectators = std::min(call_int(t->max_spectators, u), 4);
        out->spectator_base = t->spectator_slot_base ? t->spectator_slot_base(u, 0) : 0;
        // Spectators need a base of at least 1, as slot 0 belongs to a player. A missing base
        // callback gives 0 and so switches the spectator table off.
        if (out->spectator_base < 1 || out->max_spectators < 0) out->max_spectators = 0;
    }
    const int count = call_int(t->member_count, u);
    for (int i = 0; i < count && t->member_get; ++i) {
        NetplayMember mb{};
        if (!t->member_get(u, i, &mb)) continue;
        // The records are filled by a callback, so each string is terminated here before it is
        // printed or measured.
        mb.name[sizeof mb.name - 1] = '\0';
        mb.id[sizeof mb.id - 1] = '\0';
        mb.country[sizeof mb.country - 1] = '\0';
        // A spectator's index is its slot less the base, and one outside the table is skipped:
        // with base 8 and two places, slot 10 gives index 2. A record with an empty name leaves
        // its seat marked as free.
        if (mb.spectator) {
            const int k = mb.slot - out->spectator_base;
            if (k < 0 || k >= out->max_spectators) continue;
            out->spectators[k] = mb;
            out->spectator_taken[k] = mb.name[0] != '\0';
        } else if (mb.slot >= 0 && mb.slot < 8) {
            out->seats[mb.slot] = mb;
            out->seat_taken[mb.slot] = mb.name[0] != '\0';
        }
    }
    // Counts only seats the room shows, though records may fill any of the eight. The host counts
    // as seated but is never waited for.
    for (int i = 0; i < out->max_seats; ++i) {
        if (!out->seat_taken[i]) continue;
        ++out->seated;
        const NetplayMember& mb = out->seats[i];
        if (mb.ready || mb.host) continue;
        ++out->waiting;
        // Appends with a comma after the first name, as in "Ann, Bob". snprintf cuts a long list
        // and terminates it, so the remaining size never falls below 1.
        const size_t used = std::strlen(out->waiting_names);
        std::snprintf(out->waiting_names + used, sizeof out->waiting_names - used, "%s%s",
                      used ? ", " : "", mb.name);
    }
    // Linking two consoles takes at least four seats. If the room can tell its kind, that answer
    // decides; otherwise offering lobby kinds at all counts as linked.
    if (out->max_seats > 3)
        out->linked = t->lobby_kind ? t->lobby_kind(u) == 1 : call_int(t->lobby_kinds_offered, u);
}

// A setting whose callback is absent keeps the model's value. The two room flags are instead
// recomputed each time and are off in a LAN room.
void np_lobby_sync_settings(LauncherModel* m) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    if (t->input_delay) s.input_delay = std::clamp(t->input_delay(t->user), 2, 20);
    if (t->input_prediction) s.input_prediction = std::clamp(t->input_prediction(t->user), 2, 16);
    if (t->rollback) s.rollback = t->rollback(t->user) != 0;
    const bool lan = s.in_lan_room;
    s.room_flag_a = !lan && call_int(t->room_flag_a, t->user);
    s.room_flag_b = !lan && call_int(t->room_flag_b, t->user);
}

// The clamped value is both stored and sent, so the model and the room get the same number: 35
// becomes 20. Without a callback it is only stored.
void np_lobby_set_input_delay(LauncherModel* m, int frames) {
    if (!np_offered(m)) return;
    m->np.input_delay = std::clamp(frames, 2, 20);
    if (m->host.netplay->set_input_delay)
        m->host.netplay->set_input_delay(m->host.netplay->user, m->np.input_delay);
}

void np_lobby_set_input_prediction(LauncherModel* m, int frames) {
    if (!np_offered(m)) return;
    m->np.input_prediction = std::clamp(frames, 2, 16);
    if (m->host.netplay->set_input_prediction)
        m->host.netplay->set_input_prediction(m->host.netplay->user, m->np.input_prediction);
}

// While the dialog is open the room is not asked again, so the name and slot shown cannot change
// before the answer. It stays open until np_lobby_answer_swap closes it.
bool np_lobby_poll_swap(LauncherModel* m, double now) {
    if (!np_offered(m)) return false;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    if (!s.swap_dialog_open && t->seat_swap_incoming) {
        char name[64] = {};
        int slot = 0;
        if (t->seat_swap_incoming(t->user, name, sizeof name, &slot) == 1) {
            if (now < s.s_swap_decline_until) {
                if (t->seat_swap_respond) t->seat_swap_respond(t->user, 0);
                return false;
            }
            name[sizeof name - 1] = '\0';
            std::memcpy(s.swap_name, name, sizeof name);
            s.swap_slot = slot;
            s.swap_dialog_open = 1;
        }
    }
    return s.swap_dialog_open;
}

void np_lobby_answer_swap(LauncherModel* m, bool accept, double now) {
    if (!np_offered(m)) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    if (t->seat_swap_respond) t->seat_swap_respond(t->user, accept ? 1 : 0);
    // Accepting leaves the window untouched; only a refusal moves it. Refusing at 100.0 turns
    // requests down until 130.0.
    if (!accept) m->np.s_swap_decline_until = now + kDeclineWindow;
    m->np.swap_dialog_open = 0;
}

// Drops outside the view, onto the same slot or from an empty slot do nothing. Failures are
// written to the status line that the seats panel shows.
void np_lobby_drop(LauncherModel* m, const LobbySnapshot& snap, const LobbySeatView& view, int row,
                   int dragged) {
    if (!np_offered(m) || row < 0 || row >= view.rows) return;
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    LauncherNetplayState& s = m->np;
    const int c = view.first_slot + row;
    if (c == dragged) return;
    const NetplayMember* who = member_at(snap, dragged);
    if (!who) return;
    const NetplayMember* there = view.taken[row] ? &view.members[row] : nullptr;
    // Without the host_may_spectate callback the answer counts as no. This comes before the move
    // below, so the host cannot bypass it by dragging its own row.
    if (who->host && view.spectator &&
        !(t->host_may_spectate && t->host_may_spectate(t->user, dragged))) {
        std::snprintf(s.status, sizeof s.status,
                      "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // The host places anyone, itself included; a guest moves only itself.
    if (snap.is_host && t->move_member) {
        if (t->move_member(t->user, dragged, c) != 0)
            std::snprintf(s.status, sizeof s.status, "Could not move %s to %s%d.", who->name,
                          view.prefix, row + 1);
        return;
    }
    if (!who->is_you) return;
    // A free seat is taken directly, while an occupied one needs its holder's consent through a
    // swap request. The callbacks return 0 on success.
    if (!there) {
        if (!t->seat_move_self || t->seat_move_self(t->user, c) != 0)
            std::snprintf(s.status, sizeof s.status,
                          "Could not move to %s%d (seat refused by the host).", view.prefix,
                          row + 1);
    } else if (!t->seat_swap_request) {
        std::snprintf(s.status, sizeof s.status, "%s%d is taken.", view.prefix, row + 1);
    } else if (t->seat_swap_request(t->user, c) != 0) {
        std::snprintf(s.status, sizeof s.status, "Could not ask %s to swap seats.", there->name);
    }
}
