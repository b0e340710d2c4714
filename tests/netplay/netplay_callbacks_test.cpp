// The callback table's entries sit at n * 8 bytes, the records at their
// sizes; the launcher and a host built apart must agree on both.
#include <gtest/gtest.h>

#include <cstddef>

#include "launcher/launcher_entry.h"
#include "netplay/netplay_callbacks.h"

namespace {

// Turns a slot number into a compile-time check, so AT(take_launch, 27) demands byte offset 216.
// Eight bytes a slot means the layout assumes 64-bit pointers. The entry's own name is the
// message, which shows at once which slot moved.
#define AT(entry, n) static_assert(offsetof(TarvoLauncherCNetplayCallbacks, entry) == (n)*8, #entry)
// Inserting, removing or reordering an entry shifts those after it, and a host built earlier would
// then call the wrong function. New entries therefore belong at the end.
AT(user, 0);
AT(lobby_url, 1);
AT(set_lobby_url, 2);
AT(connect, 3);
AT(connected, 4);
AT(pump, 5);
AT(set_display_name, 6);
AT(display_name, 7);
AT(request_list, 8);
AT(list_count, 9);
AT(list_get, 10);
AT(local_address, 11);
AT(public_ip, 12);
AT(create, 13);
AT(join, 14);
AT(leave, 15);
AT(in_lobby, 16);
AT(is_host, 17);
AT(member_count, 18);
AT(member_get, 19);
AT(move_member, 20);
// Slots 21 and 22 are skipped here. They still take up space, because this offset holds only if 16
// bytes lie between move_member and set_mods_ready. The later gaps in the numbering work the same
// way.
AT(set_mods_ready, 23);
AT(request_start, 24);
AT(launch_pending, 25);
AT(launch_taken, 26);
AT(take_launch, 27);
AT(host_address, 28);
AT(kick, 29);
AT(last_error, 30);
AT(clear_last_error, 31);
AT(input_delay, 32);
AT(set_input_delay, 33);
AT(room_flag_a, 34);
AT(room_max_players, 36);
AT(room_flag_b, 37);
AT(rollback, 39);
AT(set_rollback, 40);
AT(input_prediction, 41);
AT(set_input_prediction, 42);
AT(multitap_analog, 43);
AT(set_multitap_analog, 44);
AT(connecting, 45);
AT(cancel_downloads, 50);
AT(download_progress, 51);
AT(transfer_error, 52);
AT(lobby_kinds_offered, 53);
AT(lobby_kind, 54);
AT(set_lobby_kind, 55);
AT(mods_changed, 56);
AT(plan_count, 57);
AT(plan_get, 58);
AT(missing_count, 59);
AT(download_all, 60);
AT(downloads_supported, 61);
AT(download_one, 62);
AT(download_one_progress, 63);
AT(seat_move_self, 64);
AT(seat_swap_request, 65);
AT(seat_swap_incoming, 66);
AT(seat_swap_respond, 67);
AT(seat_swap_outgoing, 68);
AT(seat_swap_clear, 69);
AT(allow_spectators, 70);
AT(set_allow_spectators, 71);
AT(spectators_offered, 72);
AT(max_spectators, 73);
AT(spectator_slot_base, 76);
AT(set_memcard_offer, 77);
AT(guest_memcards_allowed, 78);
AT(set_guest_memcards_allowed, 79);
AT(chat_send, 80);
AT(chat_count, 81);
AT(chat_get, 82);
AT(host_may_spectate, 83);
AT(online_count, 84);
AT(online_get, 85);
AT(server_chat_send, 86);
AT(server_chat_count, 87);
AT(server_chat_get, 88);
AT(name_rejected, 89);
AT(signin_offered, 90);
AT(start_signin, 91);
AT(signin_state, 92);
AT(signin_name, 93);
AT(signin_handle, 94);
AT(signin_error, 95);
AT(sign_out, 96);
AT(set_signed_in_name, 97);
AT(report_message, 98);
AT(set_blocks, 99);
AT(set_list_filter, 100);
AT(automatch_available, 101);
AT(automatch_ruleset_count, 102);
AT(automatch_ruleset_get, 103);
AT(automatch_queue, 104);
AT(automatch_cancel, 105);
AT(automatch_state, 106);
AT(automatch_queued_secs, 107);
AT(automatch_pool, 108);
AT(automatch_found_get, 109);
AT(automatch_accept, 110);
AT(automatch_error, 111);
AT(connection_type_count, 112);
AT(connection_type_name, 113);
AT(connection_type, 114);
AT(set_connection_type, 115);
AT(room_max_players_for, 116);
AT(set_max_players, 117);
// Offset 968, the same value the C source asserts, which ties the two languages' views of the
// table together.
AT(match_relay, 121);
#undef AT

// Bind and peer span 64 bytes each: 12 to 76 and 76 to 140. The last offset, 240, plus four bytes
// gives the 244 checked below.
static_assert(offsetof(TarvoLauncherCNetplayLaunch, bind) == 12 &&
                  offsetof(TarvoLauncherCNetplayLaunch, peer) == 76 &&
                  offsetof(TarvoLauncherCNetplayLaunch, session_id) == 140 &&
                  offsetof(TarvoLauncherCNetplayLaunch, seat_map) == 200 &&
                  offsetof(TarvoLauncherCNetplayLaunch, aux_flag_3) == 240,
              "the launch record's fields where a host built apart puts them");
// A late field's offset moves when something before it changes size, so one check covers the
// fields ahead of it.
static_assert(offsetof(NetplayMember, country) == 152 && offsetof(NetplayChatMessage, seq) == 408,
              "the last fields of a member and a chat message");

// Defined in a C source. Without C linkage here the linker would look for a mangled name and fail.
extern "C" size_t netplay_c_launch_size(void);

// Each compiler works out the record size for itself. If they differed, one side would read or
// write beyond the other's record.
TEST(NetplayCallbacks, CAndCppAgreeOnTheLaunchRecord) {
    EXPECT_EQ(netplay_c_launch_size(), sizeof(TarvoLauncherCNetplayLaunch));
    // The launcher's settings keep the whole record.
    TarvoLauncherCSettings settings{};
    static_assert(sizeof settings.netplay_launch == 244);
    // A host that offers nothing: every page checks the entry first.
    TarvoLauncherCNetplayCallbacks table{};
    // Value initialisation nulls the entries, so a host that fills in only what it supports leaves
    // the rest testable as null.
    EXPECT_EQ(table.take_launch, nullptr);
}

}  // namespace
