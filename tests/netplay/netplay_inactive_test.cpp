/*
 * Pins down the netplay library as it behaves without an engine: callers can link each entry point
 * and get an answer that means no session. The name lists sort the entry points by result, and the
 * first test compares them with the symbols nm finds in the built library. That proves only that
 * the names exist; the results are checked by the later tests, for the functions they call. Some
 * entries still do real work, such as centring pad sticks, releasing the serial port's pads,
 * copying CPU state and choosing the lobby address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "netplay/netplay_inactive.h"
#include "netplay/psx_lobby_client.h"
#include "netplay/psx_netplay_rb.h"
#include "netplay/psx_netplay_sched.h"
#include "platform/child_process.h"
#include "runtime/devices/sio/sio.h"

namespace {

// The engine's entry points by result, as the runtime and the launcher
// expect to link them.
const char* const kDoNothing =
    "psx_netplay_rb_bind psx_netplay_rb_start psx_netplay_rb_shutdown psx_netplay_rb_cold_reset "
    "psx_netplay_rb_poll psx_netplay_rb_flush_resume psx_netplay_rb_request_snap "
    "psx_netplay_rb_clear_fmv_desync_hold psx_netplay_rb_request_post_fmv_heal_kf "
    "psx_netplay_rb_poll_replay_stall psx_netplay_rb_pump psx_netplay_rb_boot_dig0_note_local "
    "psx_netplay_rb_boot_dig0_note_peer psx_netplay_rb_tip_hold_block_quiet "
    "psx_netplay_rb_finish_frame psx_netplay_rb_ownership_step np_sched_bind "
    "np_sched_reset_session np_sched_sync_delay_from_session np_sched_note_remote_hit "
    "np_sched_post_admit np_sched_set_admit_stall np_sched_clear_admit_stall "
    "np_sched_note_mispredict np_sched_note_episode_boundary "
    "psx_netplay_timesync_on_episode_boundary np_sched_arm_absurd_invent_catchup "
    "psx_netplay_diag_tick psx_netplay_shutdown psx_netplay_cold_reset psx_netplay_stage_local "
    "psx_netplay_pad_trace_dev psx_netplay_on_rb_snap_loaded "
    "psx_netplay_hc_fork_recovery_restart psx_netplay_hc_fork_recovery_clear "
    "psx_netplay_cd_bisect_arm psx_netplay_touch_peer_liveness psx_netplay_bind_guest_saves "
    "psx_netplay_pump psx_netplay_finish_frame psx_netplay_catchup_consume_frame "
    "psx_netplay_wait_recv psx_netplay_bind_cpu psx_netplay_poll_snap psx_lobby_disconnect "
    "psx_lobby_set_display_name psx_lobby_pump psx_lobby_request_list "
    "psx_lobby_set_game_identity psx_lobby_set_disc_fp psx_lobby_set_max_slots "
    "psx_lobby_set_relay_host_pref psx_lobby_host_relay_release_port "
    "psx_lobby_set_allow_spectators psx_lobby_resume_waiting_room_rtt psx_lobby_clear_signals "
    "psx_lobby_set_ice_signal_accept psx_lobby_set_bios_offer psx_lobby_set_memcard_offer "
    "psx_lobby_automatch_refuse_local psx_lobby_seat_swap_clear psx_lobby_chat_clear "
    "psx_lobby_set_last_error psx_lobby_clear_launch_pending ";
// In these lists each line ends in a blank because adjacent literals are joined; without it the
// last name of one line would run into the first of the next.
const char* const kReturnZero =
    "psx_netplay_rb_top_level_resume_active psx_netplay_rb_recover_null_pc "
    "psx_netplay_rb_begin_rewind psx_netplay_rb_tip_extend psx_netplay_rb_rewind_suppressed "
    "psx_netplay_rb_fmv_defer_rewind psx_netplay_rb_fmv_media_active "
    "psx_netplay_rb_lockstep_no_invent psx_netplay_rb_fmv_settle_active "
    "psx_netplay_rb_fmv_desync_hold psx_netplay_rb_post_fmv_heal_eligible "
    "psx_netplay_rb_fmv_episode_unsafe psx_netplay_rb_media_kf_probe_match "
    "psx_netplay_rb_media_kf_on_ready psx_netplay_rb_media_kf_busy "
    "psx_netplay_rb_take_promote_sweep psx_netplay_rb_fmv_unlock_grace_active "
    "psx_netplay_rb_boot_dig0_gate psx_netplay_rb_boot_dig0_mismatch_since_ms "
    "psx_netplay_rb_active psx_netplay_rb_is_resimulating psx_netplay_rb_tip_holding "
    "psx_netplay_rb_episode_target psx_netplay_rb_tip_hold_invent_slack "
    "psx_netplay_rb_tip_hold_rereplay_pending psx_netplay_rb_tip_hold_rereplay_from "
    "psx_netplay_rb_tip_runway psx_netplay_rb_ignore_peer_frame_commit "
    "psx_netplay_rb_abort_resim_core_mismatch psx_netplay_rb_load_pending "
    "psx_netplay_rb_baseline_fork_cap psx_netplay_rb_try_admit "
    "psx_netplay_rb_confirmed_frontier psx_netplay_rb_confirmed_remaining "
    "psx_netplay_rb_episode_count psx_netplay_rb_take_replay_ticks "
    "psx_netplay_rb_replay_ticks_total psx_netplay_rb_phase psx_netplay_rb_snap_count "
    "psx_netplay_rb_sticky_bb_pc psx_netplay_rb_rtt_estimate_ms np_sched_pre_admit "
    "psx_netplay_active psx_netplay_is_running psx_netplay_ice_failed psx_netplay_is_spectator "
    "psx_netplay_host_spectates psx_netplay_input_player psx_netplay_sim_tick "
    "psx_netplay_cd_bisect_active psx_netplay_needs_local_sample psx_netplay_input_desync "
    "psx_netplay_peer_disconnected psx_netplay_is_host psx_netplay_request_save "
    "psx_netplay_request_load psx_netplay_in_load_barrier psx_netplay_consume_load_apply_failed "
    "psx_netplay_remote_lead psx_netplay_catchup_budget psx_netplay_resolved_through "
    "psx_netplay_hash_confirm_through psx_netplay_rollback_mode psx_netplay_is_resimulating "
    "psx_lobby_connected psx_lobby_connecting psx_lobby_list_count psx_lobby_list_get "
    "psx_lobby_online_count psx_lobby_online_get psx_lobby_relay_host_pref "
    "psx_lobby_host_relay_status psx_lobby_allow_spectators_pref psx_lobby_allow_spectators "
    "psx_lobby_max_spectators psx_lobby_spectator_count psx_lobby_local_is_spectator "
    "psx_lobby_in_lobby psx_lobby_is_host psx_lobby_member_count psx_lobby_member_get "
    "psx_lobby_server_chat_count psx_lobby_server_chat_get psx_lobby_member_is_host "
    "psx_lobby_poll_signal psx_lobby_local_ready psx_lobby_all_ready "
    "psx_lobby_automatch_available psx_lobby_automatch_ruleset_count "
    "psx_lobby_automatch_ruleset_get psx_lobby_automatch_state psx_lobby_automatch_queued_secs "
    "psx_lobby_automatch_pool psx_lobby_automatch_found_get psx_lobby_automatch_room "
    "psx_lobby_seat_swap_incoming psx_lobby_seat_swap_outgoing psx_lobby_chat_count "
    "psx_lobby_chat_get psx_lobby_handoff_active psx_lobby_launch_pending ";
// Entries that report failure or the lack of a slot, where 0 would read as success or as the first
// slot.
const char* const kReturnMinusOne =
    "psx_netplay_local_slot psx_netplay_start psx_lobby_connect psx_lobby_create psx_lobby_join "
    "psx_lobby_leave psx_lobby_kick psx_lobby_spectator_slot psx_lobby_local_wire_slot "
    "psx_lobby_move_member psx_lobby_set_match_caps psx_lobby_member_latency_ms "
    "psx_lobby_send_server_chat psx_lobby_send_signal psx_lobby_request_turn_credentials "
    "psx_lobby_set_ready psx_lobby_send_chat psx_lobby_report_chat psx_lobby_set_blocks "
    "psx_lobby_automatch_request_rulesets psx_lobby_automatch_queue psx_lobby_automatch_cancel "
    "psx_lobby_automatch_accept psx_lobby_seat_move_self psx_lobby_seat_swap_request "
    "psx_lobby_seat_swap_respond psx_lobby_request_start psx_lobby_ready_message "
    "psx_lobby_start_message ";
// Entries whose answer is a text, a record, a non-zero number or a value passed through. Most need
// their own expectation, so a name added here should get a check in a later test.
const char* const kOtherResults =
    "psx_netplay_transport_name psx_netplay_running_liveness_timeout_ms psx_netplay_poll_admit "
    "psx_netplay_input_delay psx_netplay_live_pad_buttons psx_netplay_admit_wait_info "
    "psx_netplay_diag_snapshot psx_netplay_normalize_pad psx_netplay_release_pads "
    "psx_netplay_rb_cpu_for_present_digest np_sched_wire_for_sim np_sched_real_delay_enabled "
    "np_sched_on_remote_miss np_sched_admit_stall_tag psx_lobby_default_url "
    "psx_lobby_display_name psx_lobby_player_id psx_lobby_host_player_id psx_lobby_disc_fp "
    "psx_lobby_automatch_error psx_lobby_game_version psx_lobby_spectator_slot_base "
    "psx_lobby_seat_valid psx_lobby_join_info psx_lobby_match_caps psx_lobby_turn_credentials "
    "psx_lobby_bios_offer psx_lobby_memcard_offer psx_lobby_settle_session_bios "
    "psx_lobby_replay_room psx_lobby_ingest_record psx_lobby_json_str ";

// Splits on white space into a set, so a name listed twice in one group lowers that group's size
// and trips the counts below.
std::set<std::string> words(const char* text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

// Checks in both directions: a listed name must be defined exactly once, and a defined name with
// an engine prefix must be listed. Adding an entry point therefore means adding it to a list and
// raising that group's count and the total.
TEST(NetplayInactive, EveryEntryPointIsDefinedOnceWithCLinkage) {
    const std::set<std::string> groups[] = {words(kDoNothing), words(kReturnZero),
                                            words(kReturnMinusOne), words(kOtherResults)};
    // The four counts add up to the total expected below: 64 + 101 + 29 + 32 = 226.
    EXPECT_EQ(groups[0].size(), 64u);
    EXPECT_EQ(groups[1].size(), 101u);
    EXPECT_EQ(groups[2].size(), 29u);
    EXPECT_EQ(groups[3].size(), 32u);

    // Text symbols the library defines, by their unmangled names.
    std::multiset<std::string> defined;
    // Starts at -1 so that a run which never stores an exit code cannot pass for success.
    int rc = -1;
    // The -g option keeps external symbols and --defined-only drops mere references. C++ functions
    // are listed under mangled names, so an entry point that lost its C linkage would not be
    // found. Without this output the rest has nothing to compare, hence the ASSERT.
    ASSERT_TRUE(BrantovexV4::platform_spawn_read_lines(
        {"nm", "--defined-only", "-g", BX_NETPLAY_LIBRARY}, ".", 4096,
        [&](const std::string& line) {
            // A symbol line has an address, a type and a name, and T marks a global function.
            // Blank lines and the member headings of an archive lack the three columns and fall
            // through.
            std::istringstream in(line);
            std::string address, type, name;
            if (in >> address >> type >> name && type == "T") defined.insert(name);
        },
        &rc));
    // Reading the output and the tool's own exit code are separate results, so both are checked.
    ASSERT_EQ(rc, 0);
    std::set<std::string> all;
    for (const std::set<std::string>& g : groups) all.insert(g.begin(), g.end());
    // A name in two groups leaves each group's size right but makes the union smaller than 226.
    EXPECT_EQ(all.size(), 226u) << "a name in two groups";
    // Duplicates are kept in the multiset, so a count of 1 rules out a missing definition and a
    // second one in another object file.
    for (const std::string& name : all) EXPECT_EQ(defined.count(name), 1u) << name;
    // Nothing else of the engine's four prefixes is exported, apart from the
    // configuration's own operations.
    const std::set<std::string> configuration = {
        "psx_netplay_config_defaults", "psx_netplay_apply_env", "psx_netplay_config_copy_address",
        "psx_netplay_config_apply_launch"};
    for (const std::string& name : defined) {
        // Three tests cover the four prefixes, because names starting with psx_netplay_rb_ also
        // start with psx_netplay_.
        const bool engine = name.rfind("psx_netplay_", 0) == 0 || name.rfind("np_sched_", 0) == 0 ||
                            name.rfind("psx_lobby_", 0) == 0;
        if (engine && configuration.count(name) == 0) {
            EXPECT_EQ(all.count(name), 1u) << name << " is not an engine entry point";
        }
    }
}

// The answers a caller gets when it asks whether a match is running. Starting one fails with -1,
// even when there is no configuration to look at.
TEST(NetplayInactive, CallersSeeNoSession) {
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_sim_tick(), 0u);
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 0);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
    EXPECT_EQ(psx_lobby_handoff_active(), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    CPUState cpu{};
    uint32_t pc = 0;
    // Given valid pointers it still reports 0 and pc stays 0, so the caller gets no address to
    // resume from.
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(&cpu, &pc), 0);
    EXPECT_EQ(pc, 0u);
    psx_lobby_set_disc_fp("ab12");
    EXPECT_STREQ(psx_lobby_disc_fp(), "");  // keeps nothing
}

// Covers results outside the plain 0 and -1 groups. Admission polls answer 1, and the input delay
// is 2, the same as the configuration's default.
TEST(NetplayInactive, OtherResults) {
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500);
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    // Starts at 0 so that the written 0xFFFF is visible. Pad bits are low when pressed, so this
    // value means nothing is held, and it is stored although the call returns 0.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);

    char text[96];
    // The 9s and the 'x' fill are there to be overwritten; zero starting values would hide a
    // missing write.
    uint32_t sim = 9;
    int32_t lead = 9, other = 9;
    std::memset(text, 'x', sizeof text);
    // A size of 1 leaves room for the terminator only, yet the numbers are still filled in.
    psx_netplay_admit_wait_info(text, 1, &sim, &lead);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sim, 0u);
    EXPECT_EQ(lead, 0);
    // Null number pointers are skipped and the text is still written.
    psx_netplay_admit_wait_info(text, 96, nullptr, nullptr);
    EXPECT_STREQ(text, "off");
    lead = 9;
    // Three bytes hold "of" and the terminator.
    EXPECT_EQ(psx_netplay_diag_snapshot(text, 3, &lead, &other), 0);
    EXPECT_STREQ(text, "of");
    EXPECT_EQ(lead, 0);
    EXPECT_EQ(other, 0);

    // Wire and simulation ticks coincide here, so the argument comes back unchanged.
    EXPECT_EQ(np_sched_wire_for_sim(123456u), 123456u);
    EXPECT_EQ(np_sched_real_delay_enabled(), 1);
    // Starts null to show that the call sets it; the next call shows that a caller may leave the
    // tag out.
    const char* tag = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &tag), 1);
    EXPECT_STREQ(tag, "stub");
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, nullptr), 1);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");

    // These return an empty text, never null, so the caller can print or compare them without a
    // check.
    for (const char* t :
         {psx_lobby_display_name(), psx_lobby_player_id(), psx_lobby_host_player_id(),
          psx_lobby_disc_fp(), psx_lobby_automatch_error()})
        EXPECT_STREQ(t, "");
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.1-rhythm.3");
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    // Seats run up to 7. The parameter is unsigned, so -1 arrives as 4294967295 and is refused as
    // too large.
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_EQ(psx_lobby_seat_valid(uint32_t(-1)), 0);
    // The records have different types and are gathered as plain pointers so that one loop can
    // check them. Each must be non-null and at least 64 bytes long, since that many are read.
    const void* records[] = {psx_lobby_join_info(), psx_lobby_match_caps(),
                             psx_lobby_turn_credentials(), psx_lobby_bios_offer(),
                             psx_lobby_memcard_offer()};
    for (const void* r : records) {
        ASSERT_NE(r, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(r);
        EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](uint8_t b) { return b == 0; }));
    }
}

TEST(NetplayInactive, LobbyBuffersAndTheDefaultUrl) {
    char token[16], msg[64];
    int32_t crc = 7;
    // Both buffers and crc hold known values, so a refused call can be seen to write nothing.
    std::strcpy(token, "unchanged");
    std::strcpy(msg, "unchanged");
    // "openbios" needs eight letters and a terminator. Size 8 is refused with -1 and the outputs
    // are left alone, while size 9 below succeeds, sets crc to 0 and empties the message.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, msg, sizeof msg), -1);
    EXPECT_STREQ(token, "unchanged");
    EXPECT_EQ(crc, 7);
    EXPECT_STREQ(msg, "unchanged");
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16, &crc, msg, sizeof msg), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, msg, sizeof msg), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(crc, 0);
    EXPECT_STREQ(msg, "");
    // Only the token buffer is required; the checksum and the message may be left out.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, nullptr, nullptr, 0), 0);

    // The failure carries its reason in the caller's buffer. Below, a size of 5 cuts it to "this",
    // and a null buffer is accepted.
    EXPECT_EQ(psx_lobby_replay_room("{}", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "this build has no lobby client");
    EXPECT_EQ(psx_lobby_ingest_record("{}", msg, 5), -1);
    EXPECT_STREQ(msg, "this");
    EXPECT_EQ(psx_lobby_ingest_record("{}", nullptr, 5), -1);
    std::strcpy(msg, "x");
    // The key is present in the text, yet the result is 0 and the seeded buffer comes back empty:
    // nothing is parsed.
    EXPECT_EQ(psx_lobby_json_str("{\"a\":\"b\"}", "a", msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "");

    // A value exported by the calling shell would hide the built-in address, so it is removed
    // first.
    unsetenv("PSX_NET_LOBBY_URL");
    // Copied into a string, so the later comparison does not depend on the returned pointer
    // staying valid. Only the start of the address is checked, which leaves its port and path free
    // to change.
    const std::string built_in = psx_lobby_default_url();
    EXPECT_EQ(built_in.rfind("ws://127.0.0.1", 0), 0u) << built_in;
    // Set but empty counts as not set.
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_EQ(psx_lobby_default_url(), built_in);
    setenv("PSX_NET_LOBBY_URL", "wss://lobby.example/ws", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "wss://lobby.example/ws");
    // Removed again so that later tests in this process see the built-in address.
    unsetenv("PSX_NET_LOBBY_URL");
}

TEST(NetplayInactive, PadSamplesAndCpuCopies) {
    // The values straddle the dead zone around the centre of 128. 105 and 151 lie 23 away and snap
    // to 128, while 104 and 152 lie 24 away and are kept. The buttons pass through unchanged.
    NetplayPadSample s = {0xFFF7, {104, 105, 151, 152}, 1, 0};
    psx_netplay_normalize_pad(&s);
    EXPECT_EQ(s.sticks[0], 104);
    EXPECT_EQ(s.sticks[1], 128);
    EXPECT_EQ(s.sticks[2], 128);
    EXPECT_EQ(s.sticks[3], 152);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.buttons, 0xFFF7);
    // With the value after the sticks at 0, the sticks are centred whatever they held, even 0 and
    // 255, which the dead zone alone would have kept.
    NetplayPadSample digital = {0xFFFF, {0, 255, 10, 200}, 0, 0};
    psx_netplay_normalize_pad(&digital);
    for (uint8_t b : digital.sticks) EXPECT_EQ(b, 128);
    psx_netplay_normalize_pad(nullptr);

    // Releasing the pads puts the serial port's pads back to released and
    // centred, and passes on the port's -1.
    sio_set_pad_state(0xFFF7);
    sio_set_pad_sticks(0, 0, 255, 3, 4);
    EXPECT_EQ(psx_netplay_release_pads(), -1);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    for (uint8_t b : sticks) EXPECT_EQ(b, 0x80);

    CPUState src;
    // Fills padding as well as fields, which makes the byte comparison below well defined.
    std::memset(&src, 0xA5, sizeof src);
    CPUState dst;
    std::memset(&dst, 0, sizeof dst);
    // Copies the CPU state except pc, which comes out as 0 and not as the source's pattern.
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    // Setting the one field that differs lets a single memcmp show that the remaining bytes were
    // copied.
    dst.pc = src.pc;
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof src), 0);
    // Either pointer may be null; the call then has to return without touching the other.
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
    psx_netplay_rb_cpu_for_present_digest(&dst, nullptr);
}

}  // namespace
