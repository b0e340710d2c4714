// The command table: unique names, whole families, exact lookup and the
// alias pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "reports/debug_commands.h"
#include "runtime/core/memory.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Every command the server answers once all families are in, by family.
const std::vector<std::vector<std::string>> kFamilies = {
    {"vsync_query_hle",
     "idle_skip",
     "lockstep",
     "lockstep_func",
     "ping",
     "xlate",
     "latency",
     "game_options",
     "frame",
     "get_registers",
     "read_ram",
     "dump_ram",
     "write_ram",
     "capture_mark",
     "mem_words",
     "freeze_check",
     "capture_freeze",
     "savestate",
     "savestate_status",
     "turbo",
     "turbo_state",
     "pause",
     "continue",
     "step",
     "run_to_frame",
     "quit"},
    {"set_input", "press", "pad_status", "clear_input", "input_route_clear", "input_route_append",
     "input_route_start", "input_route_stop", "input_route_status"},
    {"record_frame", "record_frame_dump", "record_reads_dump", "history", "get_frame",
     "frame_range", "frame_timeseries", "first_failure", "read_frame_ram", "set_snapshot",
     "get_snapshots"},
    {"watch",
     "unwatch",
     "wtrace_arm",
     "wtrace_disarm",
     "wtrace_disarm_all",
     "wtrace_reset",
     "wtrace_ranges",
     "wtrace_dump",
     "wtrace_stats",
     "wtrace_boot_dump",
     "wtrace_boot_summary",
     "wtrace_boot_stats",
     "wtrace_boot_reset",
     "wtrace_all_dump",
     "wtrace_all_stats",
     "wtrace_all_reset",
     "wtrace_trans_dump",
     "wtrace_trans_stats",
     "wtrace_trans_reset",
     "call_focus_dump",
     "call_focus_stats",
     "call_focus_reset",
     "wtrace_range",
     "wtrace_add",
     "wtrace_del",
     "wtrace_clear"},
    {"stack_profile", "xprobe",        "xprobe_arm",     "xprobe_watch",      "ce_profile",
     "probe_trace",   "probe_clear",   "fntrace_arm",    "fntrace_arm_clear", "fntrace_armed",
     "fntrace_clear", "fntrace_dump",  "cyc_watch",      "cyc_watch_dump",    "cyc_watch_clear",
     "pc_probe_arm",  "pc_probe_dump", "pc_probe_clear", "fn_filter",         "fn_disable",
     "fn_clear",      "fn_stats",      "fn_entry_dump",  "fn_entry_tail",     "fn_exit_dump",
     "callret_watch"},
    {"sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "sreg_trace_clear", "mmio_dump",
     "mmio_clear", "rtrace_dump", "rtrace_clear", "rtrace_arm", "rtrace_ranges", "rtrace_stats"},
    {"phase_profile", "starv_ring", "phase_hot", "parity_dump", "parity_ctl", "devtrace_dump",
     "devtrace_ctl", "gte_state", "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats",
     "gte_latch_dump", "event_ring_dump", "event_ring_tail", "event_ring_clear"},
    {"restore_trace", "restore_trace_window", "restore_trace_clear", "thread_trace",
     "thread_trace_clear", "thread_ctx_ring", "unknown_dispatch_log", "bioscall_dump",
     "guest_tty_dump", "hle_dump", "d44_ring", "irqctx_ring", "sp_ring", "disp_ring", "a0_history",
     "c0_history"},
    {"kernel_bless",         "dirty_ram_stats",    "dirty_ram_unsupported", "dirty_block_log",
     "dirty_flow_log",       "dirty_insn_log",     "dirty_insn_dump_file",  "dirty_block_dump_file",
     "dirty_break_range",    "dirty_break_clear",  "dirty_break_state",     "dispatch_stats",
     "segment_misses",       "dispatch_check",     "dispatch_tail",         "dirty_insn_gate",
     "insn_freeze",          "insn_freeze_status", "insn_freeze_target",    "s3_smear_watch",
     "insn_freeze_snapshot", "ra_load_watch"},
    {"data_shards",
     "mod_counters",
     "resident_status",
     "card_mgr_trace",
     "card_mgr_clear",
     "overlay_dump",
     "overlay_loader_status",
     "overlay_candidates",
     "overlay_static_entries",
     "overlay_native_ring",
     "overlay_irq_suppress_on",
     "overlay_irq_suppress_off",
     "overlay_irq_ratelimit",
     "overlay_native_event_granularity",
     "overlay_diff_on",
     "overlay_diff_off",
     "overlay_shadow_dump",
     "overlay_shadow_detail",
     "overlay_fp_dump",
     "overlay_native_on",
     "overlay_native_off",
     "overlay_native_block",
     "overlay_cps_probe",
     "overlay_capture_dump",
     "autocompile_status",
     "autocompile_run",
     "overlay_rescan"},
    {"vk_perf", "scanline", "gl_coh_ring", "gl_ws_ablate", "gl_interp", "render_pass_stats",
     "render_pass_dump", "render_pass_refuse", "gl_wide_fast", "gl_texwin_batch", "synth_recurse",
     "gl_fbo_peek", "gl_vram_diff"},
    {"geom_correction",
     "pgxp",
     "pgxp_shadow",
     "pgxp_miss_ring",
     "ws_aspect_cone_site",
     "ws_margin",
     "ws_hud_mode",
     "ws_tag_stats",
     "ws_aspect",
     "ws_nw",
     "ws_backdrop_ring",
     "ws_ui_groups",
     "ws_backdrop_margin",
     "ws_backdrop_stretch",
     "ws_dbg_stretch",
     "ws_far_threshold",
     "ws_dome",
     "ws_dome_probe",
     "ws_census",
     "zqv6_freshfix",
     "nclip_stats"},
    {"warm_cd_route",
     "cdrom_state",
     "cdrom_sector_dump",
     "cdrom_sector_history",
     "cdrom_sector_history_clear",
     "cdrom_command_history",
     "cdrom_command_history_clear",
     "cdrom_trace_dump",
     "cdrom_trace_clear",
     "dma_state",
     "dma_trace_dump",
     "dma_trace_clear",
     "dma_cdrom_history",
     "cdrom_timing_dump",
     "cd_read_log",
     "disc_select",
     "cd_reinsert",
     "cdrom_instant_rate",
     "cd_overwrite",
     "cdrom_bursts",
     "cdrom_timing",
     "turbo_loads",
     "turbo_audio_sink",
     "load_transitions"},
    {"sio_state",           "mc_status",
     "card_buffer_dump",    "sio_arm_audit",
     "sio_burst_stats",     "pace_state",
     "chain_trace",         "sio_trace",
     "sio_trace_window",    "sio_pc_trace",
     "sio_pc_window",       "sio_ctrl_reg_trace",
     "sio_ctrl_reg_window", "sio_ctrl_reg_clear",
     "card_trace_dump",     "card_txn_dump",
     "card_read_summary",   "card_read_summary_reset",
     "card_data_writes",    "card_data_writes_reset",
     "sio_irq_dump",        "sio_irq_window",
     "evcb_snapshot",       "evcb_walk_dump",
     "evcb_walk_stats",     "imask_trace",
     "card_handoff"},
    {"irq_state", "vblank_rate", "cycles_to_next_event", "timers_state", "spu_status", "spu_voices",
     "spu_ram", "spu_events", "spu_events_reset", "audio_stats", "audio_wav", "audio_events",
     "bios_info", "mdec_state", "mdec_trace", "fmv_state", "mdec_trace_clear"},
    {"frame_fingerprint", "gpu_state", "vram_peek", "gpu_timeline", "frame_perf", "gp1_dump",
     "video_info", "gpu_opcodes", "gpu_ring_stats", "gpu_frame_dump", "capture_quads", "get_quads"},
    {"present_image_ring_stats", "present_image_ring_get", "display_aspect", "window_size",
     "gl_present_ring", "present_ring", "present_shot", "present_shot_seq", "display_ring_get",
     "display_ring_aux", "display_ring_stats", "dump_buffer"},
    {"screenshot", "screenshot_file", "screenshot_hires", "wide_full", "screenshot_wide_hires",
     "wide_shot"},
};

// Counts the rows before the one with a null name. The table carries no length of its own, so that
// last row is what stops this loop.
size_t table_rows() {
    size_t n = 0;
    while (s_commands[n].name) n++;
    return n;
}

// Compares the table with kFamilies in both directions: each row must be a listed name, and each
// family must be in the table completely or not at all. A new command therefore has to be added to
// its family here, and the total below raised with it.
TEST(DebugCommandTable, FamiliesAreWholeAndNamesUnique) {
    // known holds the names that may appear, seen the names found in the table so far.
    std::set<std::string> known, seen;
    for (const auto& family : kFamilies) known.insert(family.begin(), family.end());
    // A set drops repeats, so a name entered twice, within one family or in two, would make the
    // size fall below the number of names written above.
    ASSERT_EQ(known.size(), 321u);
    const size_t rows = table_rows();
    for (size_t i = 0; i < rows; i++) {
        // An assertion that stops the test, since a row without a handler could not be run:
        // run_command calls the handler of the row it finds without checking it.
        ASSERT_NE(s_commands[i].handler, nullptr) << s_commands[i].name;
        EXPECT_TRUE(known.count(s_commands[i].name)) << "not a command: " << s_commands[i].name;
        // insert reports false in second when the name is already there, which is how a repeated
        // row shows.
        EXPECT_TRUE(seen.insert(s_commands[i].name).second) << "twice: " << s_commands[i].name;
    }
    EXPECT_EQ(s_commands[rows].handler, nullptr);  // the null row ends the table
    // A family lands whole; the first three are in, and the ring families
    // (GTE and traces, threads and BIOS calls, dispatch and dirty RAM).
    size_t landed = 0;
    // The index f is the position in kFamilies and is used below to pick the required families, so
    // moving a family or putting a new one in between changes which ones are demanded.
    for (size_t f = 0; f < kFamilies.size(); f++) {
        size_t present = 0;
        // count on a set is 0 or 1, so the sum is the number of this family's names that the table
        // has.
        for (const std::string& name : kFamilies[f]) present += seen.count(name);
        // A family of 11 names passes with 0 or 11 of them present and fails with 10.
        EXPECT_TRUE(present == 0 || present == kFamilies[f].size()) << "family " << f;
        // Positions 0 to 2 and 6 to 8 have to be there in full. They hold 26, 9, 11, 15, 16 and 22
        // names, so the table has at least 99 rows. The other families may still be absent.
        if (f < 3 || (f >= 6 && f <= 8)) {
            EXPECT_EQ(present, kFamilies[f].size()) << "family " << f;
        }
        landed += present;
    }
    // Each name found through a family is counted once. A row that belongs to no family, or a
    // second row of the same name, raises rows but not landed and breaks the equality.
    EXPECT_EQ(landed, rows);
}

// The README points at the generated list: it must name every command the
// server answers, in the table's order, and nothing else.
TEST(DebugCommandTable, TheGeneratedListNamesEveryCommandInOrder) {
    std::ifstream in(DIAG_COMMAND_LIST);
    // Stops here when the list cannot be opened. Otherwise it would read as an empty list, and the
    // failure would show up only as a difference from the table.
    ASSERT_TRUE(in) << DIAG_COMMAND_LIST;
    std::vector<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        // Only lines that begin with a backtick hold names; headings, prose and blank lines are
        // passed over.
        if (line.empty() || line[0] != '`') continue;
        // Walks the backticks of a line in pairs, so one line may hold several names. In a line
        // with ping and xlate, each in backticks and one space apart, the first pair is at 0 and
        // 5, and the search goes on from 6 and finds the next opening one at 7.
        for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at)) {
            const size_t end = line.find('`', at + 1);
            // The text strictly between the two backticks: with them at 0 and 5 that is 4
            // characters from position 1, ping.
            listed.push_back(line.substr(at + 1, end - at - 1));
            // Steps past the closing backtick, which would otherwise be taken for the opening of
            // another name.
            at = end + 1;
        }
    }
    std::vector<std::string> table;
    for (size_t i = 0; i < table_rows(); i++) table.push_back(s_commands[i].name);
    // Comparing the vectors checks the length, the names and the order at once, so the list has to
    // change whenever a row is added, removed or moved.
    EXPECT_EQ(listed, table);
}

TEST(DebugCommandTable, LookupIsExactAndAliasesShareAHandler) {
    EXPECT_NE(debug_command_find(s_commands, "ping"), nullptr);
    // Covers another case, a space on either side, a prefix and a longer name. The empty name
    // counts too: run_command starts with an empty name, so a request without cmd has to find no
    // row.
    for (const char* name : {"Ping", "ping ", " ping", "", "pin", "pingx"})
        EXPECT_EQ(debug_command_find(s_commands, name), nullptr) << "'" << name << "'";
    // Pairs of names that must lead to the same handler. Only the read_ram pair is in a family the
    // first test demands; the wtrace names belong to one that may be absent.
    const char* const kAliases[][2] = {{"read_ram", "dump_ram"},
                                       {"wtrace_arm", "wtrace_add"},
                                       {"wtrace_disarm", "wtrace_del"},
                                       {"wtrace_reset", "wtrace_clear"}};
    for (const auto& pair : kAliases) {
        const DebugCommand* a = debug_command_find(s_commands, pair[0]);
        const DebugCommand* b = debug_command_find(s_commands, pair[1]);
        // Either both names are in the table or neither is. Because this stops the test on a
        // mismatch, b is known to be non-null whenever a is, and the handlers can be compared
        // below.
        ASSERT_EQ(a == nullptr, b == nullptr) << pair[0];
        if (a) {
            // Compares the function pointers, so two handlers that merely behave alike would not
            // pass.
            EXPECT_EQ(a->handler, b->handler) << pair[0];
        }
    }
}

TEST(DebugCommandTable, DumpRamAnswersExactlyLikeReadRam) {
    // Written straight into the emulated RAM at offset 0x1000, which the guest sees at 80001000 in
    // its cached KSEG0 segment.
    std::memcpy(memory_get_ram_ptr() + 0x1000, "\x12\x34\xAB\xCD", 4);
    // The part shared by both requests, including the closing brace; only the command name in
    // front differs.
    const std::string args = "\"id\":3,\"addr\":\"80001000\",\"len\":4}";
    const std::string read = run_command("{\"cmd\":\"read_ram\"," + args);
    const std::string dump = run_command("{\"cmd\":\"dump_ram\"," + args);
    // The hex text gives the bytes in memory order and in lower case. Shown as a little-endian
    // word, the same bytes would read cdab3412.
    EXPECT_EQ(read,
              "{\"id\":3,\"ok\":true,\"addr\":\"0x80001000\",\"len\":4,\"hex\":\"1234abcd\"}\n");
    EXPECT_EQ(dump, read);
}

}  // namespace
