/*
 * Fills a launcher callback table whose entries read their answers from a NetplayTableFake and
 * write the requests they get back into it. The entries are lambdas without captures, as plain
 * function pointers require, so the fake reaches them only through the user value. Most requests
 * are merely logged: joining, moving a member or queueing does not change what later queries
 * report, so a test scripts the new state itself. The fake must outlive the table's use.
 */
#include "fakes/netplay_table_fake.h"

#include <cstdio>
#include <cstring>

namespace {

// The cast is unchecked, so entries must be called with the table's own user value.
NetplayTableFake& F(void* u) { return *static_cast<NetplayTableFake*>(u); }

// Longer text is cut to fit and still ends in a zero; a null or zero-size buffer is left alone.
void copy(char* out, size_t cap, const std::string& s) {
    if (out && cap) std::snprintf(out, cap, "%s", s.c_str());
}

}  // namespace

// For the name "Ann" the id becomes "id-Ann". Both are cut to the size of their arrays, and fields
// not set here stay zero. The name must not be null.
NetplayMember netplay_fake_member(int slot, const char* name, int host, int you) {
    NetplayMember m{};
    m.slot = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    std::snprintf(m.id, sizeof m.id, "id-%s", name);
    m.host = host;
    m.is_you = you;
    m.latency_ms = -1;
    return m;
}

void netplay_table_fake_fill(TarvoLauncherCNetplayCallbacks* t, NetplayTableFake* fake) {
    // Clears the table first, so an entry not assigned below is null. Entries that a test nulls or
    // replaces must be changed after this call, since filling again restores them.
    std::memset(t, 0, sizeof *t);
    t->user = fake;
    // The text belongs to the fake's string: the pointer goes stale when a test assigns a new
    // value or the fake is destroyed.
    t->lobby_url = [](void* u) { return F(u).lobby_url.c_str(); };
    t->set_lobby_url = [](void* u, const char* url) { F(u).lobby_url_sent = url; };
    t->connect = [](void* u) { ++F(u).connect_calls; };
    t->connected = [](void* u) { return F(u).connected; };
    t->connecting = [](void* u) { return F(u).connecting; };
    t->set_display_name = [](void* u, const char* n) { F(u).display_name_sent = n; };
    t->request_list = [](void* u) { ++F(u).request_list_calls; };
    t->list_count = [](void* u) { return static_cast<int>(F(u).rows.size()); };
    t->list_get = [](void* u, int i, NetplayLobbyRow* row) {
        // Valid indexes run from 0 to size - 1. Any other index answers 0 and leaves the caller's
        // row as it was; the other indexed getters keep the same rule.
        if (i < 0 || i >= static_cast<int>(F(u).rows.size())) return 0;
        *row = F(u).rows[i];
        return 1;
    };
    t->host_address = [](void* u, int i, NetplayHostAddress* a) {
        if (i < 0 || i >= static_cast<int>(F(u).host_addresses.size())) return 0;
        copy(a->address, sizeof a->address, F(u).host_addresses[i]);
        return 1;
    };
    t->local_address = [](void* u, char* buf, size_t cap) {
        copy(buf, cap, F(u).local_address);
        // An empty address stands for a failed lookup. Unlike the getters that answer 1 for
        // success, this one answers 0 for success and -1 for failure.
        return F(u).local_address.empty() ? -1 : 0;
    };
    t->create = [](void* u, const char* name, char* endpoint, const char*,
                   const TarvoLauncherCSettings*, int lan, int size) {
        NetplayTableFake& f = F(u);
        f.create_name = name;
        // The endpoint is both input and output, so the caller's text is kept before the copy
        // below can overwrite it.
        f.create_endpoint_in = endpoint;
        f.create_lan = lan;
        f.create_size = size;
        // The callback carries no buffer size, so the caller's endpoint buffer must hold at least
        // 96 bytes. With create_endpoint empty the caller's text stays unchanged.
        if (!f.create_endpoint.empty()) copy(endpoint, 96, f.create_endpoint);
        return f.create_result;
    };
    t->join = [](void* u, const NetplayLobbyRow* row, const char* password, const char* bind) {
        // Of the row only the id is kept, enough to tell which lobby was picked. The texts go into
        // std::string, so none of the pointers may be null.
        F(u).join_row_id = row->id;
        F(u).join_password = password;
        F(u).join_bind = bind;
        return F(u).join_result;
    };
    t->in_lobby = [](void* u) { return F(u).in_lobby; };
    t->is_host = [](void* u) { return F(u).is_host; };
    t->member_count = [](void* u) { return static_cast<int>(F(u).members.size()); };
    t->member_get = [](void* u, int i, NetplayMember* m) {
        if (i < 0 || i >= static_cast<int>(F(u).members.size())) return 0;
        *m = F(u).members[i];
        return 1;
    };
    t->move_member = [](void* u, int from, int to) {
        // Logs the move without reordering members, so member_get goes on giving the old seats
        // until the test edits the list.
        F(u).moves.emplace_back(from, to);
        return F(u).move_result;
    };
    t->launch_pending = [](void* u) { return F(u).launch.ready; };
    t->leave = [](void* u) { ++F(u).leave_calls; };
    t->set_rollback = [](void* u, int on) { F(u).rollback_set = on; };
    t->set_mods_ready = [](void* u, int ready) { F(u).mods_ready = ready; };
    // Two separate counts let a test have mods missing before the start but not otherwise, or the
    // reverse.
    t->missing_count = [](void* u, int before_start) {
        return before_start ? F(u).missing_before_start : F(u).missing;
    };
    t->request_start = [](void* u, const TarvoLauncherCSettings*) {
        ++F(u).start_calls;
        return F(u).start_result;
    };
    t->launch_taken = [](void* u) { ++F(u).launch_taken_calls; };
    // The launch record is copied out even when the scripted result is 0. Its ready field is not
    // cleared, so launch_pending keeps its answer until the test changes it.
    t->take_launch = [](void* u, TarvoLauncherCNetplayLaunch* l) {
        *l = F(u).launch;
        return F(u).take_launch_result;
    };
    t->last_error = [](void* u) { return F(u).last_error.c_str(); };
    t->clear_last_error = [](void* u) {
        // Really empties the error, so the next last_error gives an empty text; the count shows
        // that the page asked for it.
        F(u).last_error.clear();
        ++F(u).clear_error_calls;
    };
    t->input_delay = [](void* u) { return F(u).input_delay; };
    // Appends to a log and leaves input_delay alone, so a page that reads the value back sees the
    // scripted one. The prediction setter works the same way.
    t->set_input_delay = [](void* u, int v) { F(u).delays_set.push_back(v); };
    t->input_prediction = [](void* u) { return F(u).input_prediction; };
    t->set_input_prediction = [](void* u, int v) { F(u).predictions_set.push_back(v); };
    t->rollback = [](void* u) { return F(u).rollback; };
    t->room_max_players = [](void* u) { return F(u).room_max_players; };
    t->lobby_kinds_offered = [](void* u) { return F(u).lobby_kinds_offered; };
    t->lobby_kind = [](void* u) { return F(u).lobby_kind; };
    t->spectators_offered = [](void* u) { return F(u).spectators_offered; };
    t->max_spectators = [](void* u) { return F(u).max_spectators; };
    t->spectator_slot_base = [](void* u, int) { return F(u).spectator_base; };
    t->seat_move_self = [](void* u, int slot) {
        F(u).self_moves.push_back(slot);
        return F(u).move_self_result;
    };
    t->seat_swap_request = [](void* u, int slot) {
        F(u).swap_requests.push_back(slot);
        return F(u).swap_request_result;
    };
    t->seat_swap_incoming = [](void* u, char* name, size_t cap, int* slot) {
        // Name and slot are written whatever the answer is, so slot must not be null even when no
        // request is waiting.
        copy(name, cap, F(u).swap_name);
        *slot = F(u).swap_slot;
        return F(u).swap_incoming;
    };
    t->seat_swap_respond = [](void* u, int accept) {
        F(u).swap_answers.push_back(accept);
        // Either answer ends the request, so the next seat_swap_incoming reports none.
        F(u).swap_incoming = 0;
    };
    t->host_may_spectate = [](void* u, int) { return F(u).host_may_spectate; };
    t->kick = [](void* u, int slot) { F(u).kicks.push_back(slot); };
    t->chat_send = [](void* u, const char* text) {
        F(u).chat_sent.emplace_back(text);
        return F(u).chat_send_result;
    };
    t->chat_count = [](void* u) { return static_cast<int>(F(u).chat.size()); };
    t->chat_get = [](void* u, int i, NetplayChatMessage* m) {
        if (i < 0 || i >= static_cast<int>(F(u).chat.size())) return 0;
        *m = F(u).chat[i];
        return 1;
    };
    t->name_rejected = [](void* u, const char*) { return F(u).name_rejected; };
    t->signin_offered = [](void* u) { return F(u).signin_offered; };
    t->signin_state = [](void* u) { return F(u).signin_state; };
    t->signin_name = [](void* u) { return F(u).signin_name.c_str(); };
    // The comma expression counts the call and then answers 0, whatever the count.
    t->start_signin = [](void* u) { return ++F(u).start_signin_calls, 0; };
    t->signin_error = [](void* u) { return F(u).signin_error.c_str(); };
    t->report_message = [](void* u, const char* const* ids, int, const char* reason, const char*) {
        // Only the first id is kept and the count is ignored, so the list must hold at least one
        // id.
        F(u).report_id = ids[0];
        F(u).report_reason = reason;
        return F(u).report_result;
    };
    t->set_blocks = [](void* u, const char* ids) { F(u).blocks_sent.emplace_back(ids); };
    t->automatch_queue = [](void* u, const char* id) {
        F(u).automatch_queued.emplace_back(id);
        return F(u).automatch_result;
    };
    t->automatch_available = [](void* u) { return F(u).automatch_available; };
    t->automatch_state = [](void* u) { return F(u).automatch_state; };
    t->automatch_pool = [](void* u) { return F(u).automatch_pool; };
    t->automatch_queued_secs = [](void* u) { return F(u).automatch_secs; };
    t->automatch_cancel = [](void* u) { ++F(u).automatch_cancels; };
    t->automatch_ruleset_count = [](void* u) { return static_cast<int>(F(u).rulesets.size()); };
    t->automatch_ruleset_get = [](void* u, int i, NetplayRuleset* r) {
        if (i < 0 || i >= static_cast<int>(F(u).rulesets.size())) return 0;
        *r = F(u).rulesets[i];
        return 1;
    };
    t->automatch_error = [](void* u) { return F(u).automatch_error.c_str(); };
}
