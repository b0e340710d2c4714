// The routines the network-play pages, the room and the footer share: the
// effective name, connecting, this computer's addresses, server error keys,
// the blocked list, joining a row, the launch hand-off and the dialogs'
// actions. Each failure becomes one sentence in the status line or the
// dialog's own error field.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_udp.h"
#include "launcher/tarvo_moderation.h"
#include "launcher/ui/netplay_pages.h"

namespace {

// Copies as much of `src` as fits, always terminated.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    // A null source yields an empty string, and text that doesn't fit is cut at N - 1 bytes, so
    // callers can pass callback results straight in.
    size_t i = 0;
    for (; src && src[i] && i + 1 < N; ++i) dst[i] = src[i];
    dst[i] = '\0';
}

// Null stands for "network play not offered", so one test of the result covers the model, the
// enable flag and the table. The individual callbacks in the table may still be null and are
// tested where they are used.
TarvoLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return np_offered(m) ? m->host.netplay : nullptr;
}

bool connected(const TarvoLauncherCNetplayCallbacks* t) {
    return t->connected && t->connected(t->user);
}

// Pairs a server error key with the sentence shown for it. np_ingest_last_error compares whole
// keys, so a key that differs in one character falls through to the generic "Lobby error" text.
struct ErrorKey {
    const char* key;
    const char* text;
};

// Keys from "password_invalid" on; the first two are handled apart.
constexpr ErrorKey kErrorKeys[] = {
    {"password_invalid",
     "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
     "found. Remove any spectators and retry."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready",
     "Lobby server is outdated (ready gate). Retry Play, or redeploy tarvo-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in "
     "the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable",
     "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn "
     "the mod off."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
     "again."},
    {"mod_offer_too_large",
     "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Indexed by report_reason, so the order is part of the contract with whatever sets that index: 0
// sends "harassment", 4 sends "spam", 6 sends "other".
constexpr const char* kReportKeys[] = {"harassment", "hate_speech",    "threats", "sexual_content",
                                       "spam",       "cheating_claim", "other"};

}  // namespace

bool np_offered(const LauncherModel* m) { return m && m->host.netplay_enabled && m->host.netplay; }

const char* np_effective_name(const LauncherModel* m) {
    if (!m) return "";
    const TarvoLauncherCNetplayCallbacks* t = table_of(m);
    // State 2 is the signed-in state. The account's name then wins over the locally typed one, and
    // an empty or null account name falls back to the local setting.
    if (t && t->signin_state && t->signin_name && t->signin_state(t->user) == 2) {
        const char* name = t->signin_name(t->user);
        if (name && name[0]) return name;
    }
    return m->settings.player_name;
}

void np_connect_and_list(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    if (m->settings.player_name[0] && t->set_display_name)
        t->set_display_name(t->user, m->settings.player_name);
    // A connection that is up or still being made is left alone, so repeated calls ask for a new
    // list without starting a second connection.
    const bool busy = connected(t) || (t->connecting && t->connecting(t->user));
    if (!busy && t->connect) t->connect(t->user);
    if (t->request_list) t->request_list(t->user);
    m->np.list_requested = 1;
    // The state is asked again after connect, so the message is left out when the connection is
    // already up by then.
    if (!connected(t)) put(m->np.status, "Connecting to lobby server…");
}

void np_refresh_host_ip(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    LauncherNetplayState& s = m->np;
    // The list is rebuilt from scratch, and the loop below asks for indices 0 to 7 at most,
    // stopping at the first one the callback refuses. Addresses reported twice are stored once, so
    // the count can end up lower than the number of answers.
    s.host_ip_count = 0;
    const auto listed = [&](const char* a) {
        for (int i = 0; i < s.host_ip_count; ++i)
            if (!std::strcmp(s.host_ips[i].address, a)) return true;
        return false;
    };
    for (int i = 0; i < 8 && t->host_address; ++i) {
        NetplayHostAddress a{};
        if (!t->host_address(t->user, i, &a)) break;
        a.address[sizeof a.address - 1] = '\0';
        a.label[sizeof a.label - 1] = '\0';
        if (a.address[0] && !listed(a.address)) s.host_ips[s.host_ip_count++] = a;
    }
    // The single-address callback is a fallback, used only when the indexed one is missing or gave
    // nothing usable.
    if (s.host_ip_count == 0 && t->local_address) {
        NetplayHostAddress a{};
        t->local_address(t->user, a.address, sizeof a.address);
        a.address[sizeof a.address - 1] = '\0';
        if (a.address[0]) {
            put(a.label, "Local network");
            s.host_ips[s.host_ip_count++] = a;
        }
    }
    if (s.host_ip_count == 0) {
        // preferred_ip is left as it was, so a later refresh can return to the wanted address once
        // the network is back. np_host_create_enabled tests for this exact word, so the two texts
        // must stay the same.
        put(s.advertised_ip, "Unavailable");
        return;
    }
    const char* want = s.preferred_ip[0] ? s.preferred_ip : s.advertised_ip;
    const char* pick = s.host_ips[0].address;
    for (int i = 0; i < s.host_ip_count; ++i)
        if (!std::strcmp(s.host_ips[i].address, want)) pick = s.host_ips[i].address;
    put(s.advertised_ip, pick);
    put(s.preferred_ip, pick);
}

// Turns the pending server error into text where the player can act on it. The two name errors
// reopen the dialog that holds the name, and the others go to the status line.
void np_ingest_last_error(LauncherModel* m, TarvoLauncherCNetplayCallbacks* t) {
    if (!np_offered(m) || !t || !t->last_error) return;
    const char* key = t->last_error(t->user);
    if (!key || !key[0]) return;
    LauncherNetplayState& s = m->np;
    if (!std::strcmp(key, "name_rejected")) {
        put(s.name_error, "That name can't be used. Please pick another one.");
        // The refused name is cleared so np_connect_and_list, which sends only a non-empty name,
        // does not offer it again.
        m->settings.player_name[0] = '\0';
        s.player_dialog_open = 1;
    } else if (!std::strcmp(key, "lobby_name_rejected")) {
        put(s.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        s.host_dialog_open = 1;
    } else if (!std::strcmp(key, "cooldown")) {
        // For a cooldown the matchmaking callback may know the reason. Its text is preferred, and
        // the fixed sentence is used when it has none.
        const char* why = t->automatch_error ? t->automatch_error(t->user) : nullptr;
        if (why && why[0])
            std::snprintf(s.status, sizeof s.status, "Matchmaking: %s", why);
        else
            put(s.status, "Cooldown For Declining");
    } else {
        const char* text = nullptr;
        for (const ErrorKey& e : kErrorKeys)
            if (!std::strcmp(key, e.key)) text = e.text;
        if (text)
            put(s.status, text);
        else
            std::snprintf(s.status, sizeof s.status, "Lobby error: %s", key);
    }
    // The key is consumed once it has been shown. Left in place, it would be taken up again on the
    // next call and would reopen a dialog the player had just closed.
    if (t->clear_last_error) t->clear_last_error(t->user);
}

void np_automatch_queue(LauncherModel* m, const char* ruleset_id) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t || !t->automatch_queue) return;
    // Zero means queued and clears any older message. A null ruleset is passed on as an empty
    // string, so the callback is not handed a null pointer.
    if (t->automatch_queue(t->user, ruleset_id ? ruleset_id : "") == 0) {
        m->np.status[0] = '\0';
        return;
    }
    const char* why = t->automatch_error ? t->automatch_error(t->user) : nullptr;
    put(m->np.status, why && why[0] ? why : "Could not join the automatch queue.");
}

void np_push_blocks(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    LauncherNetplayState& s = m->np;
    // Losing the connection forgets what was sent, so the first call after reconnecting sends the
    // list again even if it has not changed.
    if (!connected(t)) {
        s.blocks_sent[0] = '\0';
        s.blocks_were_connected = 0;
        return;
    }
    // Sized like blocks_sent, so the comparison and the whole-buffer copy below work on equal
    // lengths. If one size changes, the other has to follow.
    char list[sizeof s.blocks_sent];
    list[0] = '\0';
    tarvo_moderation_blocked_list(list, sizeof list);
    // Sent on the first call of a connection and after that only when the text differs, so calling
    // this often does not repeat the same list to the server.
    if (t->set_blocks && (!s.blocks_were_connected || std::strcmp(list, s.blocks_sent))) {
        t->set_blocks(t->user, list);
        std::memcpy(s.blocks_sent, list, sizeof list);
    }
    s.blocks_were_connected = 1;
}

void np_join_selected(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return;
    LauncherNetplayState& s = m->np;
    // A negative index means that no row is selected.
    if (s.selected_lobby < 0) {
        put(s.status, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyRow row{};
    if (!t->list_get || !t->list_get(t->user, s.selected_lobby, &row)) {
        put(s.status, "Selected lobby is no longer available.");
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    // A locked lobby is not tried with an empty password. The password dialog opens instead, and
    // its "Join" reads the same selected row again.
    if (row.locked) {
        s.join_password[0] = '\0';
        s.join_password_prompt = 1;
        return;
    }
    int r = 0;
    // On false np_join_row has already written the status line, so it must not be overwritten
    // here. On true, r still has to be checked, because a refusal by the host also returns true.
    if (!np_join_row(m, row, "", &r) || r == 0) return;
    put(s.status, r == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join "
                            "from the server list."
                          : "Could not join lobby.");
}

bool np_join_row(LauncherModel* m, const NetplayLobbyRow& row, const char* password, int* result) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t) return false;
    LauncherNetplayState& s = m->np;
    char bind[32];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        put(s.status, "No free UDP port near 7778. Try again.");
        return false;
    }
    *result = t->join ? t->join(t->user, &row, password, bind) : -1;
    // A refusal returns true with the code in *result, and no room state is touched. What follows
    // runs only after a real join.
    if (*result != 0) return true;
    const bool lan = !std::strncmp(row.id, "lan:", 4);
    if (lan) {
        s.in_lan_room = 1;
        put(s.lan_room_address, row.id + 4);
    }
    // A row that gives a size of 0 or 1 does not know its room size, as with the rows
    // np_join_direct builds, so the model's limit for that kind of room is used.
    s.joined_room_size = row.max_players > 1
                             ? row.max_players
                             : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    return true;
}

void np_try_launch(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t || !t->take_launch) return;
    TarvoLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    // Both the callback's answer and the ready flag are needed. The struct was zeroed, so a
    // callback that fills in only part of it leaves ready at 0.
    if (!t->take_launch(t->user, &launch) || !launch.ready) return;
    // The match starts from the lobby's mod state, never from this
    // machine's own selection.
    const TarvoLauncherCModProvider* mods = m->host.mods;
    // The mods are committed before the launch is accepted. On failure neither launch_taken nor
    // the action is reached, so the match does not start with a mod state that was not applied.
    if (mods && mods->commit_netplay &&
        !mods->commit_netplay(mods->user, launcher_model_effective_rom_path(m), nullptr)) {
        std::snprintf(m->mod_status, sizeof m->mod_status, "%s", launcher_mod_failure_text(mods));
        std::snprintf(m->np.status, sizeof m->np.status, "Cannot start: %s", m->mod_status);
        return;
    }
    // The launch data is stored before the hand-off is confirmed, and the action is set last, when
    // the settings it relies on are complete.
    m->settings.netplay_launch = launch;
    if (t->launch_taken) t->launch_taken(t->user);
    m->action = 1;
}

bool np_host_port_valid(const char* port) {
    // The limit of five characters also bounds the sum below to 99999, so it cannot overflow.
    // "65535" passes, while "65536", "0" and "+80" do not.
    if (!port || !port[0] || std::strlen(port) > 5) return false;
    int v = 0;
    for (const char* p = port; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    return v >= 1 && v <= 65535;
}

bool np_host_create_enabled(const LauncherModel* m) {
    if (!np_offered(m)) return false;
    const char* ip = m->np.advertised_ip;
    // The two words are placeholders the address field can hold in place of an address, and
    // neither can be put into an endpoint.
    return np_host_port_valid(m->np.port) && ip[0] && std::strcmp(ip, "Unavailable") &&
           std::strcmp(ip, "Detecting...") && launcher_model_netplay_disc_ok(m);
}

void np_host_create(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    if (!t || !np_host_create_enabled(m)) return;
    LauncherNetplayState& s = m->np;
    // Mode 2 is online play; every other mode hosts on the LAN.
    const bool lan = s.mode != 2;
    if (t->name_rejected && s.host_lobby_name[0] && t->name_rejected(t->user, s.host_lobby_name)) {
        put(s.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!lan) np_connect_and_list(m);
    char endpoint[96];
    const char* port = s.port[0] ? s.port : "7777";
    std::snprintf(endpoint, sizeof endpoint, "%s:%s",
                  s.advertised_ip[0] ? s.advertised_ip : "127.0.0.1", port);
    // A busy port is treated differently by mode. Online, the search may move to a nearby free
    // port: if 7777 is taken and 7778 is free, the endpoint is rewritten to 7778. On the LAN the
    // typed port is kept, and a busy one is reported so the player can choose another.
    const int wanted = launcher_endpoint_port(endpoint);
    if (!lan) {
        const int free_port = launcher_udp_find_free_port(wanted, 32);
        if (free_port < 0 || launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port)) {
            std::snprintf(s.create_error, sizeof s.create_error,
                          "No free UDP port near %s. Try again.", port);
            return;
        }
    } else if (!launcher_udp_port_available(wanted)) {
        std::snprintf(s.create_error, sizeof s.create_error,
                      "Port %s is already in use. Choose a different port for this LAN lobby.",
                      port);
        return;
    }
    // The size is first held to 2 to 8 and then to the model's limit, but never drops below 2. A
    // request for 12 with a limit of 4 gives 4, and a request for 1 gives 2.
    int size = s.host_room_size < 2 ? 2 : (s.host_room_size > 8 ? 8 : s.host_room_size);
    const int most = launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    if (size > most) size = most < 2 ? 2 : most;
    // Rollback, prediction and delay are handed over before create, so they are in place when the
    // lobby comes into being.
    if (t->set_rollback) t->set_rollback(t->user, s.rollback);
    if (t->set_input_prediction) t->set_input_prediction(t->user, s.input_prediction);
    if (t->set_input_delay) t->set_input_delay(t->user, s.input_delay);
    const char* name = s.host_lobby_name[0] ? s.host_lobby_name : "Netplay Lobby";
    const int r = t->create ? t->create(t->user, name, endpoint, s.host_password, &m->settings,
                                        lan ? 1 : 0, size)
                            : -1;
    // The port can still turn out to be unusable inside create, after the check above, and this
    // code gives the same message as that check.
    if (r == -4) {
        std::snprintf(s.create_error, sizeof s.create_error,
                      lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                          : "No free UDP port near %s. Try again.",
                      port);
        return;
    }
    if (r != 0) {
        put(s.create_error, "Could not create lobby.");
        return;
    }
    endpoint[sizeof endpoint - 1] = '\0';
    // The port is read back from the endpoint, so the field and the saved file hold the port
    // really used, not the one typed. This has to come before the settings are saved.
    if (const char* colon = std::strrchr(endpoint, ':')) put(s.port, colon + 1);
    put(s.lan_room_address, endpoint);
    put(s.preferred_ip, s.advertised_ip);
    np_save_network_settings(m);
    s.joined_room_size = size;
    // An online lobby made before the server connection is up also counts as a LAN room here.
    s.in_lan_room = lan || !connected(t);
    s.create_error[0] = '\0';
    s.host_dialog_open = 0;
}

bool np_player_save(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    LauncherNetplayState& s = m->np;
    if (!t || !s.name_edit[0]) return false;
    constexpr const char* kRejected = "That name can't be used. Please pick another one.";
    if (t->name_rejected && t->name_rejected(t->user, s.name_edit)) {
        put(s.name_error, kRejected);
        return false;
    }
    const bool signed_in = t->signin_state && t->signin_state(t->user) == 2;
    if (signed_in) {
        // The signed-in name is changed through the callback and can still be refused there. The
        // local player_name is left alone, since it belongs to playing without an account.
        if (t->set_signed_in_name && t->set_signed_in_name(t->user, s.name_edit) != 0) {
            put(s.name_error, kRejected);
            return false;
        }
        if (t->set_display_name) t->set_display_name(t->user, s.name_edit);
    } else {
        // Built before player_name changes, because it has to match the default made from the old
        // name. Going from "Ann" to "Bob" turns "Ann's Lobby" into "Bob's Lobby", while a lobby
        // name the player typed is kept. The buffer has the size of host_lobby_name, so a long
        // default is cut at the same place in both and still compares equal.
        char old_default[sizeof s.host_lobby_name];
        std::snprintf(old_default, sizeof old_default, "%s's Lobby", np_effective_name(m));
        const bool renames = !s.host_lobby_name[0] || !std::strcmp(s.host_lobby_name, old_default);
        put(m->settings.player_name, s.name_edit);
        if (renames)
            std::snprintf(s.host_lobby_name, sizeof s.host_lobby_name, "%s's Lobby",
                          np_effective_name(m));
        if (t->set_display_name) t->set_display_name(t->user, m->settings.player_name);
    }
    s.name_error[0] = '\0';
    s.player_dialog_open = 0;
    return true;
}

bool np_report_send(LauncherModel* m) {
    TarvoLauncherCNetplayCallbacks* t = table_of(m);
    LauncherNetplayState& s = m->np;
    if (!t || !t->report_message || !s.report_message_id[0]) return false;
    // An index outside the table falls back to the first reason, which keeps the lookup below
    // within its seven entries.
    const int reason = s.report_reason < 0 || s.report_reason > 6 ? 0 : s.report_reason;
    const char* ids[1] = {s.report_message_id};
    // On failure the dialog stays open with the note intact, so the player can try again.
    if (t->report_message(t->user, ids, 1, kReportKeys[reason], s.report_note) != 0) {
        put(s.report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    s.report_open = 0;
    put(s.status, "Report sent to the moderation queue.");
    return true;
}
