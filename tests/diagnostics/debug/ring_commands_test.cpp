// The ring commands (threads, interrupts, BIOS calls, traces, phase, dirty
// RAM) and the freeze-dump exporters, run through the command table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/debug_frame_history.h"
#include "reports/debug_freeze_exports.h"
#include "reports/debug_trace_rings.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_phase_sampler.h"
#include "diagnostics/debug_thread_traces.h"
#include "reports/debug_watch.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/bus.h"
#include "runtime/dispatch/dispatch_records.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Steps one character past each hit, so overlapping matches count separately.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// A file that cannot be opened gives an empty string, not an error. The last test relies on this
// to show that a file has not been written yet.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the body in a fresh temporary folder as the working folder.
class InTempFolder : public ::testing::Test {
protected:
    // mkdtemp writes the generated name into its argument, so the template must be a writable
    // array. The current folder is saved before the change because TearDown has to return to it. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        char tmpl[] = "/tmp/ring_cmd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // Leaves the folder before deleting it. If the return fails, the assertion ends the function
    // and nothing is removed.
    void TearDown() override {
        ASSERT_EQ(chdir(old_), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir_;
    char old_[4096] = "";
};

// Runs an exporter against an in-memory stream. The buffer and its size are final only after
// fclose, and the buffer belongs to the caller, so the text is copied into a string before it is
// freed.
std::string export_text(void (*exporter)(FILE*, unsigned), unsigned count) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    exporter(f, count);
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(RingExports, WrappedRingGivesTheNewestEntriesInWriteOrder) {
    // The thread trace is never filled by the runtime; fill it as a writer would.
    std::vector<DebugThreadTraceRecord> ring(DEBUG_THREAD_TRACE_RING);
    DebugThreadTraces& tr = g_debug_thread_traces;
    // With no ring allocated the exporter still writes a valid empty array.
    EXPECT_EQ(export_text(debug_server_freeze_dump_thread_trace_json, 10), "[]");  // unallocated
    // The global only borrows the vector's storage, so it must be set back to null before the
    // vector goes out of scope, as the last line does.
    tr.s_thread_trace = ring.data();
    // Five records more than the ring holds: sequences 0 to 4 are overwritten, which leaves 5 to
    // 65540.
    const uint64_t written = DEBUG_THREAD_TRACE_RING + 5;
    for (uint64_t s = 0; s < written; s++) {
        ring[s % DEBUG_THREAD_TRACE_RING] = DebugThreadTraceRecord{};
        ring[s % DEBUG_THREAD_TRACE_RING].seq = s;
        ring[s % DEBUG_THREAD_TRACE_RING].kind = 8;
    }
    tr.s_thread_trace_seq = written;
    const std::string text = export_text(debug_server_freeze_dump_thread_trace_json, 3);
    EXPECT_EQ(occurrences(text, "\"seq\":"), 3u);
    // The three newest of 65541 records are 65538 to 65540, and they must come out in ascending
    // order although they sit in slots 2 to 4 of the wrapped ring.
    const size_t a = text.find("\"seq\":65538,"), b = text.find("\"seq\":65539,"),
                 c = text.find("\"seq\":65540,");
    // A missing entry gives npos, the largest value, so the chain of comparisons together with the
    // last test proves that all three were found.
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << text;
    EXPECT_NE(text.find("\"name\":\"switch_to\""), std::string::npos);
    EXPECT_EQ(export_text(debug_server_freeze_dump_thread_trace_json, 0), "[]");

    // The command walks the same ring: newest first, at most 2,048.
    const std::string reply = run_command("{\"cmd\":\"thread_trace\",\"count\":5000,\"newest\":1}");
    EXPECT_EQ(occurrences(reply, "\"seq\":"), 2048u);
    EXPECT_LT(reply.find("\"seq\":65540,"), reply.find("\"seq\":65539,"));
    // oldest_seq describes the ring and not the reply: 65541 - 65536 = 5, although the entries
    // listed stop far above that.
    EXPECT_NE(reply.find("\"oldest_seq\":5}"), std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"thread_trace_clear\"}").find("\"ok\":true"),
              std::string::npos);
    // The ring is still attached here, so the zeros come from the clear and not from a missing
    // buffer.
    EXPECT_EQ(run_command("{\"id\":2,\"cmd\":\"thread_trace\"}"),
              "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,"
              "\"oldest_seq\":0}\n");
    tr.s_thread_trace = nullptr;
}

TEST(RingExports, WriteAndFunctionTracesGiveTheirNewestEntries) {
    DebugTraceRings& t = g_debug_trace_rings;
    std::vector<WtraceRecord> wtrace(WTRACE_RING_SIZE);
    t.s_wtrace = wtrace.data();
    // The ring holds 262144 entries, so the newest sequence is 262148 and the head, the next slot
    // to write, is 5.
    const uint64_t written = WTRACE_RING_SIZE + 5;  // wrapped: the head is the oldest
    for (uint64_t s = 0; s < written; s++) {
        wtrace[s % WTRACE_RING_SIZE] = WtraceRecord{};
        wtrace[s % WTRACE_RING_SIZE].seq = s;
        wtrace[s % WTRACE_RING_SIZE].w = 4;
    }
    // The sequence counter and the head are separate fields and have to agree: the exporter gets
    // the number written from one and the position in the ring from the other.
    t.s_wtrace_seq = written;
    t.s_wtrace_head = uint32_t(written % WTRACE_RING_SIZE);
    const std::string text = export_text(debug_server_freeze_dump_wtrace_json, 2);
    EXPECT_EQ(occurrences(text, "\"seq\":"), 2u);
    EXPECT_LT(text.find("\"seq\":262147,"), text.find("\"seq\":262148,")) << text;
    EXPECT_EQ(export_text(debug_server_freeze_dump_wtrace_json, 0), "[]");
    // Detached before the vector is destroyed; the counters are reset at the end of the test.
    t.s_wtrace = nullptr;

    // Function entries: only slots whose stored sequence is the one asked for.
    std::vector<FnEntryRecord> fn(FN_RING_SIZE);
    t.s_fn_entry = fn.data();
    // Function values follow the sequence, 0x100 * (s + 1), so each exported entry can be traced
    // to its slot.
    for (uint64_t s = 0; s < 4; s++) fn[s].seq = s, fn[s].func = 0x100u * uint32_t(s + 1);
    // Slot 2 now claims another sequence, as if it had been overwritten. A count of 3 looks at
    // sequences 1, 2 and 3 and skips 2; the gap is not filled with sequence 0.
    fn[2].seq = 77;
    t.s_fn_entry_seq = 4;
    const std::string entries = export_text(debug_server_freeze_dump_fn_entry_json, 3);
    EXPECT_EQ(entries,
              "[{\"seq\":1,\"func\":\"0x00000200\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\","
              "\"a1\":\"0x00000000\",\"a2\":\"0x00000000\",\"a3\":\"0x00000000\","
              "\"t1\":\"0x00000000\",\"frame\":0},{\"seq\":3,\"func\":\"0x00000400\","
              "\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\","
              "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"t1\":\"0x00000000\","
              "\"frame\":0}]");
    t.s_fn_entry = nullptr;
    // The counters are process-wide. Left as they are, they would describe records in a buffer
    // that no longer exists, and the next test expects empty rings.
    t.s_fn_entry_seq = 0;
    t.s_wtrace_seq = 0;
    t.s_wtrace_head = 0;
}

TEST(RingExports, EmptyRingsAndTheDirtyBlockRecord) {
    debug_frame_history_start();  // no frame recorded by an earlier case
    for (auto exporter :
         {debug_server_freeze_dump_wtrace_all_json, debug_server_freeze_dump_wtrace_json,
          debug_server_freeze_dump_frame_history_json, debug_server_freeze_dump_sio_pc_json,
          debug_server_freeze_dump_restore_trace_json, debug_server_freeze_dump_fn_entry_json}) {
        EXPECT_EQ(export_text(exporter, 100), "[]");
        exporter(nullptr, 100);  // a null file writes nothing
    }
    // A single record is kept next to a counter of how many were logged; a counter of 0 means
    // there is nothing to export, whatever the record holds.
    g_dirty_ram.g_dirty_ram_block_log_seq = 0;
    EXPECT_EQ(export_text(debug_server_freeze_dump_dirty_block_json, 1), "[]");
    g_dirty_ram.g_dirty_ram_block_log =
        DirtyRamBlockLog{6, 0x80012340u, 0x80010000u, 1, 2, 3, 4, 5, 6, 0x801FFF00u, 9};
    // With a counter of 7 the latest record must have sequence 6, which matches the one stored
    // above.
    g_dirty_ram.g_dirty_ram_block_log_seq = 7;
    EXPECT_EQ(export_text(debug_server_freeze_dump_dirty_block_json, 1),
              "[{\"seq\":6,\"target\":\"0x80012340\",\"ra\":\"0x80010000\",\"a0\":\"0x00000001\","
              "\"a1\":\"0x00000002\",\"a2\":\"0x00000003\",\"a3\":\"0x00000004\","
              "\"t0\":\"0x00000005\",\"t1\":\"0x00000006\",\"sp\":\"0x801FFF00\",\"frame\":9}]");
    EXPECT_EQ(export_text(debug_server_freeze_dump_dirty_block_json, 0), "[]");
    // The latest sequence would now be 8, but the stored record says 6, so it is left out.
    g_dirty_ram.g_dirty_ram_block_log_seq = 9;  // the record is not the latest one
    EXPECT_EQ(export_text(debug_server_freeze_dump_dirty_block_json, 1), "[]");
    g_dirty_ram.g_dirty_ram_block_log_seq = 0;

    char profile[512];
    const int n = ce_profile_json(profile, sizeof profile);
    // The string is built from the returned length, so that length is checked together with the
    // text.
    EXPECT_EQ(std::string(profile, size_t(n)),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
              "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
}

// Each case starts with an empty unknown-dispatch ring and no phase samples.
class RingCommands : public ::testing::Test {
protected:
    // Both stores are process-wide. The phase block is cleared as raw bytes, which also empties
    // the hot tables used below.
    void SetUp() override {
        debug_hooks_reset_for_tests();
        std::memset(&g_debug_phase, 0, sizeof g_debug_phase);
    }
};

TEST_F(RingCommands, UnknownDispatchSummaryRebuildsFromTheRing) {
    psx_unknown_dispatch_record(0x00000000u, 0, 0x80011111u, 0, 0);
    psx_unknown_dispatch_record(0x00000000u, 0, 0x80011111u, 0, 0);
    psx_unknown_dispatch_record(0x80077770u, 0x77770, 0, 0, 0);
    // Expected counts: every record still in the ring.
    uint64_t zeros = 0, others = 0;
    // Only the newest DEBUG_UNKNOWN_RING records can still be read, so counting starts at total
    // minus that size once the ring has wrapped. After the three records above the start is 0 and
    // the counts are 2 and 1.
    const uint64_t total = crash_trace_unknown_seq_get();
    for (uint64_t s = total > DEBUG_UNKNOWN_RING ? total - DEBUG_UNKNOWN_RING : 0; s < total; s++) {
        CrashUnknownDispatch e;
        crash_trace_unknown_get(&e, uint32_t(s));
        zeros += e.phys == 0;
        others += e.phys == 0x77770;
    }
    const std::string want0 = "{\"phys\":\"0x00000000\",\"count\":" + std::to_string(zeros) + "}";
    const std::string want7 = "{\"phys\":\"0x00077770\",\"count\":" + std::to_string(others) + "}";
    // The command runs twice and must give the same counts: a summary that added to its previous
    // result would report 4 and 2 in the second round.
    for (int round = 0; round < 2; round++) {
        const std::string reply = run_command("{\"cmd\":\"unknown_dispatch_log\"}");
        EXPECT_NE(reply.find(want0), std::string::npos) << round << reply.substr(0, 300);
        EXPECT_NE(reply.find(want7), std::string::npos) << round;
    }
    // The tail covers the last two records, the second zero target and 0x80077770.
    const std::string tail = run_command("{\"cmd\":\"unknown_dispatch_log\",\"tail\":2}");
    EXPECT_EQ(occurrences(tail, "\"seq\":"), 2u);
    EXPECT_NE(tail.find("\"addr\":\"0x80077770\""), std::string::npos);
}

// Stands in for guest memory: the test changes this word between records, and read_word hands it
// to the parity trace for address 0x2000. Other addresses read as 0.
uint32_t s_watched_word;
uint32_t read_word(void*, uint32_t address) { return address == 0x2000u ? s_watched_word : 0; }

TEST_F(RingCommands, ParityTransitionsCollapseEqualDispatchRuns) {
    const uint32_t watch[1] = {0x2000u};
    parity_trace_config(0, 0, 0, 0, watch, 1);
    parity_trace_reset();
    // Recording is armed only after the watch list is set and old records are dropped.
    parity_trace_arm(1);
    s_watched_word = 5;
    // The five records differ in their program counter but see the same watched value, so they
    // merge: a new address alone does not end a run. The last is at 0x80010000 + 4 * 4 =
    // 0x80010010.
    for (int i = 0; i < 5; i++)
        parity_trace_record(PARITY_DISPATCH, 0x80010000u + 4 * i, 0, 0, 0, read_word, nullptr);
    // A changed watched word is what starts a second run, which then holds this single record.
    s_watched_word = 6;
    parity_trace_record(PARITY_DISPATCH, 0x80010100u, 0, 0, 0, read_word, nullptr);
    const std::string merged = run_command("{\"cmd\":\"parity_dump\",\"transitions\":1}");
    EXPECT_EQ(occurrences(merged, "\"reps\":"), 2u) << merged.substr(0, 400);
    const size_t five = merged.find("\"reps\":5"), one = merged.find("\"reps\":1");
    EXPECT_TRUE(five != std::string::npos && one != std::string::npos && five < one);
    EXPECT_NE(merged.find("\"pc\":\"0x80010010\""), std::string::npos);  // the run's last record
    EXPECT_NE(merged.find("\"emitted\":2}"), std::string::npos);
    const std::string plain = run_command("{\"cmd\":\"parity_dump\"}");
    // Without transitions the same six records are listed one by one, each with a repeat count of
    // 1.
    EXPECT_EQ(occurrences(plain, "\"reps\":1,"), 6u);
    // An arm value other than 0 or 1 changes nothing.
    EXPECT_NE(run_command("{\"cmd\":\"parity_ctl\",\"arm\":2}").find("\"armed\":1"),
              std::string::npos);
    // The trace is process-wide and would go on recording in later tests.
    parity_trace_arm(0);
}

TEST_F(RingCommands, DeviceDumpFiltersBySourceAndCycle) {
    device_trace_reset();
    device_trace_arm(1);
    // Four events, two of them from source 3, which the dump names dma.
    for (int src : {0, 3, 2, 3}) device_trace_note(src, uint32_t(src) * 10);
    device_trace_arm(0);
    const std::string dma = run_command("{\"cmd\":\"devtrace_dump\",\"src\":3}");
    EXPECT_EQ(occurrences(dma, "\"src\":\"dma\""), 2u);
    EXPECT_EQ(occurrences(dma, "\"srcn\":"), 2u);
    // The count is that of the whole trace, 4, not of the two events that passed the filter.
    EXPECT_NE(dma.find("\"count\":4,"), std::string::npos);
    const std::string none =
        run_command("{\"cmd\":\"devtrace_dump\",\"cyc_lo\":\"0x1\",\"cyc_hi\":\"0x1\"}");
    EXPECT_NE(none.find("\"events\":[],\"emitted\":0}"), std::string::npos);
}

TEST_F(RingCommands, PhaseProfileAndHotList) {
    const std::string profile = run_command("{\"cmd\":\"phase_profile\",\"window\":100}");
    // The requested window of 100 seconds is cut to 62, and the reply reports the value actually
    // used.
    EXPECT_NE(profile.find("\"window_s\":62,"), std::string::npos);
    EXPECT_NE(profile.find("\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000"),
              std::string::npos);
    // With no samples the six shares must print as zero; a plain division by the sample count
    // would be 0 / 0.
    EXPECT_EQ(occurrences(profile, "_share\":0.0000"), 6u);

    DebugHotTable& table = g_debug_phase.s_phots;
    for (int i = 0; i < 3; i++) debug_phase_hot_count(&table, 0x80010000u);
    for (int i = 0; i < 3; i++) debug_phase_hot_count(&table, 0x80020000u);
    debug_phase_hot_count(&table, 0x80030000u);
    // The shares are taken relative to this total, so it is set to the sum of the counts, 3 + 3 +
    // 1. The two leading addresses then get 3 / 7 = 0.4286 each.
    table.total = 7;
    const std::string hot = run_command("{\"cmd\":\"phase_hot\",\"set\":\"static\",\"top\":0}");
    EXPECT_NE(hot.find("\"set\":\"static\""), std::string::npos);
    // A top of 0 is raised to 1, so one address is still listed.
    EXPECT_EQ(occurrences(hot, "\"addr\":"), 1u) << hot;
    // The single letter "s" selects the static set as well; without a set the command answers for
    // native.
    const std::string two = run_command("{\"cmd\":\"phase_hot\",\"set\":\"s\",\"top\":2}");
    EXPECT_EQ(occurrences(two, "\"samples\":3,"), 2u) << two;
    EXPECT_NE(two.find("\"share\":0.4286"), std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"phase_hot\"}").find("\"set\":\"native\""), std::string::npos);
}

TEST_F(RingCommands, EmptyProvidersAnswerZeros) {
    EXPECT_EQ(run_command("{\"id\":1,\"cmd\":\"gte_ring_dump\",\"count\":500}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n");
    // A negative offset is raised to 0, as is the negative tail further down, and the reply shows
    // the corrected value.
    EXPECT_NE(run_command("{\"cmd\":\"gte_intpl_dump\",\"offset\":-5}").find("\"offset\":0,"),
              std::string::npos);
    EXPECT_EQ(run_command("{\"id\":1,\"cmd\":\"starv_ring\"}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
    EXPECT_NE(
        run_command("{\"cmd\":\"guest_tty_dump\",\"tail\":-1}").find("\"tail\":0,\"hex\":\"\"}"),
        std::string::npos);
    // The count is accepted as a quoted number too; with nothing recorded the reply reports 0 and
    // not the 9 asked for.
    EXPECT_EQ(run_command("{\"id\":1,\"cmd\":\"dispatch_tail\",\"count\":\"9\"}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}\n");
    EXPECT_NE(run_command("{\"cmd\":\"restore_trace_window\"}").find("missing byte_seq"),
              std::string::npos);
}

TEST_F(RingCommands, D44RingListsTheLast32Stores) {
    // The counter is not reset between tests, so the expected sequences are relative to its
    // present value.
    const uint64_t before = g_d44_seq;
    // Raw writes to this one address feed the ring. Of 40 stores the last 32 remain, numbers 8 to
    // 39, so sequence before + 8 is the oldest listed and before + 7 is gone.
    for (uint32_t i = 0; i < 40; i++) psx_write_word_raw(0x80079D44u, i);
    const std::string reply = run_command("{\"cmd\":\"d44_ring\"}");
    EXPECT_EQ(occurrences(reply, "\"seq\":"), 32u);
    EXPECT_NE(reply.find("\"seq\":" + std::to_string(before + 8) + ","), std::string::npos);
    EXPECT_EQ(reply.find("\"seq\":" + std::to_string(before + 7) + ","), std::string::npos);
    EXPECT_NE(reply.find("\"new\":\"0x00000027\""), std::string::npos);  // store 39
}

TEST_F(RingCommands, DirtyBreakArmsOncePerRange) {
    // The upper bound is exclusive in effect: equal bounds are an empty range and are refused.
    EXPECT_NE(run_command("{\"cmd\":\"dirty_break_range\",\"lo\":\"80010000\",\"hi\":\"80010000\"}")
                  .find("\"error\":\"invalid range\""),
              std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"dirty_break_range\",\"hi\":\"80010000\"}").find("missing lo"),
              std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"dirty_break_range\",\"lo\":\"80010000\"}").find("missing hi"),
              std::string::npos);
    // An armed range pauses once: the first address inside it returns 1, the same address again
    // returns 0. The second round sends the same range once more and must get 1 again, so arming
    // resets the earlier hit.
    for (int arming = 0; arming < 2; arming++) {
        run_command("{\"cmd\":\"dirty_break_range\",\"lo\":\"80010000\",\"hi\":\"80020000\"}");
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004u, nullptr), 1);
        EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004u, nullptr), 0);
    }
    // A range that has not been hit is armed and then cleared. The state afterwards is inactive
    // and not paused, but still shows the last bounds.
    run_command("{\"cmd\":\"dirty_break_range\",\"lo\":\"80030000\",\"hi\":\"80040000\"}");
    run_command("{\"cmd\":\"dirty_break_clear\"}");
    const std::string state = run_command("{\"cmd\":\"dirty_break_state\"}");
    EXPECT_NE(state.find("\"active\":false,\"lo\":\"0x80030000\",\"hi\":\"0x80040000\""),
              std::string::npos);
    EXPECT_NE(state.find("\"paused\":false}"), std::string::npos);
}

TEST_F(RingCommands, FreezeAndWatchSettings) {
    run_command("{\"cmd\":\"insn_freeze\",\"addr\":\"A0012340\",\"nth\":3}");
    // A request without an address changes only nth: the address from the first request stays,
    // masked from 0xA0012340 to 0x00012340.
    EXPECT_NE(run_command("{\"cmd\":\"insn_freeze\",\"nth\":7}")
                  .find("\"freeze_addr\":\"0x00012340\",\"nth\":7}"),
              std::string::npos);
    // One bound is not enough to arm the watch; it takes both.
    EXPECT_NE(run_command("{\"cmd\":\"s3_smear_watch\",\"lo\":\"100\"}").find("\"armed\":false"),
              std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"s3_smear_watch\",\"lo\":\"100\",\"hi\":\"200\"}")
                  .find("\"armed\":true"),
              std::string::npos);
    const std::string ra = run_command("{\"cmd\":\"ra_load_watch\",\"value\":\"801FFF00\"}");
    // Unlike the freeze address, the watched value is kept unmasked, since it is compared as a
    // value and not as a location. No load has matched, so valid is 0 and the registers, from zero
    // to ra, read as 0.
    EXPECT_NE(ra.find("\"watch\":\"0x801FFF00\",\"valid\":0"), std::string::npos);
    EXPECT_NE(ra.find("\"zero\":\"0x00000000\""), std::string::npos);
    EXPECT_NE(ra.find("\"ra\":\"0x00000000\"}}"), std::string::npos);
}

TEST_F(InTempFolder, FilePathsGoThroughThePathRule) {
    // An absolute path, a direct climb and a climb behind a subfolder, tried against three
    // commands that write files.
    for (const char* refused : {"/tmp/x.json", "../x.json", "a/../../x.json"}) {
        for (const char* cmd :
             {"event_ring_dump", "dirty_block_dump_file", "dirty_insn_dump_file"}) {
            const std::string reply =
                run_command(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"" + refused + "\"}");
            EXPECT_NE(reply.find("\"ok\":false,\"error\":\"invalid path\""), std::string::npos)
                << cmd << " " << refused;
        }
    }

    const std::string ring = run_command("{\"cmd\":\"event_ring_dump\"}");
    EXPECT_NE(ring.find("\"file\":\"event_ring.json\""), std::string::npos) << ring;
    const std::string named = run_command("{\"cmd\":\"event_ring_dump\",\"path\":\"ring.json\"}");
    EXPECT_NE(named.find("\"ok\":true,\"file\":\"ring.json\""), std::string::npos);
    // The files are parsed by a real JSON reader in the current folder. A syntax error or a
    // missing file makes the interpreter exit with a nonzero status. DIAG_PYTHON3 has to name that
    // interpreter.
    const std::string check = std::string(DIAG_PYTHON3) +
                              " -c \"import json; json.load(open('ring.json')); "
                              "json.load(open('event_ring.json'))\"";
    EXPECT_EQ(std::system(check.c_str()), 0);

    g_dirty_ram.g_dirty_ram_block_log_seq = 0;
    EXPECT_NE(run_command("{\"cmd\":\"dirty_block_dump_file\"}")
                  .find("\"file\":\"dirty_block_log.json\",\"entries\":0}"),
              std::string::npos);
    // With nothing logged the file is still written and holds a valid empty array.
    EXPECT_EQ(file_text("dirty_block_log.json"), "[]\n");
    // Sequence 0 with a counter of 1 makes this the latest record, so it is written out.
    g_dirty_ram.g_dirty_ram_block_log =
        DirtyRamBlockLog{0, 0x80012340u, 0, 0, 0, 0, 0, 0, 0, 0x801FFF00u, 3};
    g_dirty_ram.g_dirty_ram_block_log_seq = 1;
    EXPECT_NE(run_command("{\"cmd\":\"dirty_block_dump_file\",\"path\":\"b.json\"}")
                  .find("\"entries\":1}"),
              std::string::npos);
    const std::string block = file_text("b.json");
    // The file has a t2 field between t1 and sp that the freeze-dump exporter's text does not
    // have, so the two formats are checked separately.
    EXPECT_NE(block.find("\"t2\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":3}]\n"),
              std::string::npos)
        << block;
    g_dirty_ram.g_dirty_ram_block_log_seq = 0;
    // Empty text here means the file does not exist yet; after the command it holds at least the
    // brackets. This shows that the file comes from this command and not from the refused ones
    // above.
    EXPECT_EQ(file_text("dirty_insn_log.json"), "");
    run_command("{\"cmd\":\"dirty_insn_dump_file\"}");
    EXPECT_EQ(file_text("dirty_insn_log.json"), "[]\n");
}

}  // namespace
