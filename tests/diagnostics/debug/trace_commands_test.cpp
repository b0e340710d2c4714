// The write-trace, function-trace and probe, and I/O and saved-register
// trace commands, run through the command table after the server start's
// part that allocates the rings; records are injected as a recorder would
// write them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/debug_reply.h"
#include "reports/debug_trace_rings.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Plays the recorder by writing made-up records straight into the trace rings, then runs arm, dump
// and stats commands and checks the reply text. The fixture restarts the rings before a case. A
// case that fills a ring must also set its running total, since the dumps work out the window of
// valid records from that total; some dumps also compare the seq stored in a slot and skip it when
// it does not fit. Replies are taken apart by plain text search in count_of, field and seqs, not
// by a JSON parser.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character rather than by the length of the match, so overlapping matches
    // count as well.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// The value of the first "key": in a reply, as written: a string without its
// quotes, or the bare token of a number or literal.
std::string field(const std::string& reply, const std::string& key) {
    size_t p = reply.find("\"" + key + "\":");
    // A missing key gives the same empty string as an empty value.
    if (p == std::string::npos) return "";
    // The 3 covers the two quotes around the key and the colon.
    p += key.size() + 3;
    if (reply[p] == '"') return reply.substr(p + 1, reply.find('"', p + 1) - p - 1);
    return reply.substr(p, reply.find_first_of(",}]", p) - p);
}

std::string error_of(const std::string& reply) { return field(reply, "error"); }

// The seq values of a dump's entries, in order.
std::string seqs(const std::string& reply) {
    std::string out;
    for (size_t p = reply.find("{\"seq\":"); p != std::string::npos;
         p = reply.find("{\"seq\":", p + 1)) {
        // Seven characters make up the opening brace, the key and the colon; the number runs to
        // the next comma or brace. Only entries that begin with seq are found.
        size_t b = p + 7, e = reply.find_first_of(",}", b);
        out += (out.empty() ? "" : " ") + reply.substr(b, e - b);
    }
    return out;
}

// Gives a case empty rings and direct access to the struct that the commands read. The commands
// therefore see injected records at once, without a running game.
class TraceCommands : public ::testing::Test {
protected:
    // The server start leaves the call filter and the statically stored
    // rings as the last case left them, so those are cleared here too.
    void SetUp() override {
        debug_trace_rings_start();
        r.s_fn_trace_filter_lo = r.s_fn_trace_filter_hi = 0;
        r.s_fn_trace_active = 0;
        run_command("{\"cmd\":\"probe_clear\"}");
        run_command("{\"cmd\":\"sreg_trace_clear\"}");
        clear_xprobe();
    }
    // The watch list and the trip live outside the ring struct, so they would outlast the case if
    // they were not cleared here too.
    void TearDown() override { clear_xprobe(); }
    static void clear_xprobe() {
        dirty_ram_xprobe_watch_set(nullptr);
        dirty_ram_xprobe_arm(0, 0, 0);
    }
    // A reference, not a copy: writes through it must reach the global that the commands look at.
    DebugTraceRings& r = g_debug_trace_rings;

    // Adds a record the way a recorder does: fill the slot at the head, advance the head around
    // the ring, and set the total to one past seq. Callers pass seq values without gaps, as head
    // and total have to stay in step for the dump to find the oldest record.
    void put_wtrace(uint64_t seq, uint32_t addr, uint32_t frame) {
        WtraceRecord& e = r.s_wtrace[r.s_wtrace_head];
        e = WtraceRecord{};
        e.seq = seq;
        e.addr = addr;
        e.frame = frame;
        e.dma_ch = -1;
        r.s_wtrace_head = (r.s_wtrace_head + 1) % WTRACE_RING_SIZE;
        r.s_wtrace_seq = seq + 1;
    }
    // The boot buffer is filled from the front and does not wrap, so the stored count is also the
    // next free index. The first record after a start gets seq 0, since the total is raised after
    // it is read.
    void put_boot(uint32_t addr, uint32_t value) {
        WtraceRecord& e = r.s_wtrace_boot[r.s_wtrace_boot_count];
        e = WtraceRecord{};
        e.seq = r.s_wtrace_boot_total++;
        e.addr = addr;
        e.new_ = value;
        r.s_wtrace_boot_count++;
    }
};

TEST_F(TraceCommands, RangeTableEditsAndRefusals) {
    // A fresh start arms 22 ranges by default; the equal bounds below then wipe them out.
    EXPECT_EQ(field(run_command("{\"cmd\":\"wtrace_ranges\"}"), "count"), "22");
    // lo equal to hi: no range left, both echoed (masked to physical).
    EXPECT_EQ(
        run_command("{\"cmd\":\"wtrace_range\",\"id\":4,\"lo\":\"80001000\",\"hi\":\"1000\"}"),
        "{\"id\":4,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_ranges\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"count\":0,\"ranges\":[]}\n");
    // The numbers are written in decimal but the command reads them as hex, so slot 1 starts at
    // 0x16, slot 2 at 0x32 and slot 63, from 63 * 16 = 1008, at 0x1008. The 64 additions fill the
    // table.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(field(run_command("{\"cmd\":\"wtrace_add\",\"lo\":\"" + std::to_string(i * 16) +
                                    "\",\"hi\":\"FFFF\"}"),
                        "slot"),
                  std::to_string(i));
    const std::string full = run_command("{\"cmd\":\"wtrace_arm\",\"lo\":\"1\",\"hi\":\"2\"}");
    EXPECT_FALSE(error_of(full).empty());
    // The 65th range is refused without disturbing the table: the count and the last slot stay as
    // they were.
    EXPECT_EQ(r.s_wtrace_range_count, 64);
    EXPECT_EQ(r.s_wtrace_ranges[63].lo, 0x1008u);  // "1008" is read as hex
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"wtrace_add\",\"hi\":\"2\"}")), "missing lo");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"wtrace_add\",\"lo\":\"2\"}")), "missing hi");
    // An absent slot is refused like one out of range, so a request without it cannot delete slot
    // 0 by default.
    for (const char* bad : {"\"slot\":64", "\"slot\":-1", ""})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"wtrace_del\",") + bad + "}")),
                  "invalid slot")
            << bad;
    // Later slots move down one.
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_disarm\",\"id\":2,\"slot\":1}"),
              "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(r.s_wtrace_range_count, 63);
    // Slot 1 is gone, so what was slot 2, starting at 0x32, has taken its place.
    EXPECT_EQ(r.s_wtrace_ranges[1].lo, 0x32u);
}

TEST_F(TraceCommands, RingDumpWalksAWrappedRingBothWaysAndClampsTheCount) {
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_dump\",\"id\":9}"),
              "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
    // Three records more than the ring holds, so 0, 1 and 2 are overwritten and 3 is the oldest
    // left.
    const uint64_t total = WTRACE_RING_SIZE + 3;
    // The addresses repeat from 0x100 to 0x103, so only seq values with s % 4 == 2 have 0x102.
    // Counting from the oldest, 3, the address filter further down first meets 6 and 10.
    for (uint64_t s = 0; s < total; s++) put_wtrace(s, 0x100 + static_cast<uint32_t>(s % 4), 7);
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"wtrace_dump\",\"count\":3}")), "3 4 5");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"wtrace_dump\",\"count\":3,\"newest\":1}")),
              "262146 262145 262144");
    // The count is held between 1 and 2048: 0 and -5 both give one entry, and 5000 gives 2048.
    const std::string one = run_command("{\"cmd\":\"wtrace_dump\",\"count\":0}");
    EXPECT_EQ(field(one, "emitted"), "1");
    EXPECT_NE(one.find("\"dma_ch\":-1}"), std::string::npos);
    EXPECT_EQ(field(run_command("{\"cmd\":\"wtrace_dump\",\"count\":-5}"), "emitted"), "1");
    const std::string many = run_command("{\"cmd\":\"wtrace_dump\",\"count\":5000}");
    EXPECT_EQ(field(many, "emitted"), "2048");
    // Even the largest dump must end with its emitted field, closing brace and newline; the 8 is
    // the last digit of 2048.
    EXPECT_EQ(many.substr(many.size() - 3), "8}\n");
    // Address window (masked, hi exclusive) and frame bounds (inclusive).
    EXPECT_EQ(
        seqs(run_command(
            "{\"cmd\":\"wtrace_dump\",\"count\":2,\"addr_lo\":\"80000102\",\"addr_hi\":\"103\"}")),
        "6 10");
    // The injected records all carry frame 7, so a lower bound of 8 leaves nothing.
    EXPECT_EQ(field(run_command("{\"cmd\":\"wtrace_dump\",\"frame_lo\":8}"), "emitted"), "0");
    // Both bounds at 7 match the whole ring, so the 256 shown is the default count of a request
    // that names none.
    EXPECT_EQ(
        field(run_command("{\"cmd\":\"wtrace_dump\",\"frame_hi\":7,\"frame_lo\":7}"), "emitted"),
        "256");
    const std::string stats = run_command("{\"cmd\":\"wtrace_stats\"}");
    EXPECT_EQ(field(stats, "oldest_seq"), "3");
    EXPECT_EQ(field(stats, "newest_seq"), "262146");
    run_command("{\"cmd\":\"wtrace_reset\"}");
    EXPECT_EQ(field(run_command("{\"cmd\":\"wtrace_stats\"}"), "total"), "0");
}

TEST_F(TraceCommands, BootSummaryAggregatesAndOverflows) {
    // One range is armed by default in the boot buffer, and none comes from the environment.
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_boot_stats\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,"
              "\"ranges\":1,\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_boot_summary\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,"
              "\"entries\":[]}\n");
    // Nine different values at one address, then a second address.
    for (uint32_t v = 1; v <= 9; v++) put_boot(0x2000, v == 5 ? 0xFF : v);
    put_boot(0x2000, 9);  // same value again: no transition
    put_boot(0x3000, 0);
    // With room for one address, the second one is dropped and reported as overflow, while the
    // totals of the first stay complete.
    const std::string one = run_command("{\"cmd\":\"wtrace_boot_summary\",\"max_addrs\":1}");
    EXPECT_EQ(field(one, "distinct"), "1");
    EXPECT_EQ(field(one, "overflow"), "true");
    EXPECT_EQ(field(one, "writes"), "10");
    // Ten writes hold nine changes: the first write counts as one, and the repeated 9 does not.
    // Only the first eight values are listed, so the ninth is counted but not shown.
    EXPECT_EQ(field(one, "transition_count"), "9");
    EXPECT_NE(
        one.find("\"transitions\":[\"0x00000001\",\"0x00000002\",\"0x00000003\",\"0x00000004\","
                 "\"0x000000FF\",\"0x00000006\",\"0x00000007\",\"0x00000008\"]"),
        std::string::npos)
        << one;
    EXPECT_EQ(field(one, "has_ff"), "true");
    EXPECT_EQ(field(one, "max_new"), "0x000000FF");
    EXPECT_EQ(field(one, "first_nonzero_seq"), "0");
    const std::string both = run_command("{\"cmd\":\"wtrace_boot_summary\"}");
    EXPECT_EQ(field(both, "distinct"), "2");
    EXPECT_EQ(field(both, "overflow"), "false");
    EXPECT_EQ(count_of(both, "first_nonzero_seq"), 1u);  // the all-zero address has none
    // Eleven records were stored, ten at the first address and one at the second, so the newest
    // seq is 10.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"wtrace_boot_dump\",\"count\":2,\"newest\":1}")), "10 9");
    const std::string dump = run_command("{\"cmd\":\"wtrace_boot_dump\",\"count\":2,\"newest\":1}");
    EXPECT_EQ(field(dump, "emitted"), "2");
    EXPECT_NE(dump.find("\"entries\":[{\"seq\":10,"), std::string::npos) << dump;
}

TEST_F(TraceCommands, BootRangesFromTheEnvironment) {
    struct Case {
        const char* text;
        int n;
        const char* err;
    };
    // The parser returns the number of ranges, or -1 with a reason that names the range counted
    // from 1. Bounds are compared as physical addresses, so 80000100-100 is empty. A trailing
    // comma starts a second range that is then missing, and a semicolon does not separate ranges.
    const Case cases[] = {
        {"100-80", -1, "range 1: hi must exceed lo (physical)"},
        {"80000100-100", -1, "range 1: hi must exceed lo (physical)"},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10,11-12", -1, "more than 8 ranges"},
        {"100-200,", -1, "range 2: expected hex lo-hi"},
        {"100-200;300-400", -1, "range 2: expected hex lo-hi"},
        {"100", -1, "range 1: expected hex lo-hi"},
        {"", -1, "range 1: expected hex lo-hi"},
        {" 100 - 200 ,\t0x300-400 ", 2, ""},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10", 8, ""},
    };
    for (const Case& c : cases) {
        char err[96] = "";
        // Eight entries match the parser's limit; a ninth range makes it refuse the whole text
        // rather than keep the first eight.
        TraceRange out[8];
        EXPECT_EQ(wtrace_parse_env_ranges(c.text, out, err, sizeof err), c.n) << c.text;
        EXPECT_STREQ(err, c.err) << c.text;
    }
    // Refused at the start: nothing armed, the reason kept for the stats.
    setenv("PSX_WTRACE_BOOT_RANGES", "100-80", 1);
    // The variable is read during the start, so setting it has no effect on the rings until they
    // are started again.
    debug_trace_rings_start();
    std::string stats = run_command("{\"cmd\":\"wtrace_boot_stats\"}");
    EXPECT_EQ(field(stats, "env_error"), "range 1: hi must exceed lo (physical)");
    EXPECT_EQ(field(stats, "env_ranges"), "0");
    // The default range stays armed although the text from the environment was refused.
    EXPECT_EQ(field(stats, "ranges"), "1");
    setenv("PSX_WTRACE_BOOT_RANGES", "100-200,300-400", 1);
    debug_trace_rings_start();
    stats = run_command("{\"cmd\":\"wtrace_trans_stats\"}");
    // The default range plus the two from the environment make 3, here read through the stats of
    // the transition ring.
    EXPECT_EQ(field(stats, "ranges"), "3");
    EXPECT_EQ(field(stats, "env_ranges"), "2");
    // The next fixture setup starts the rings again and would otherwise pick up these ranges.
    unsetenv("PSX_WTRACE_BOOT_RANGES");
}

TEST_F(TraceCommands, SequenceWindowDumpsOfTheTransitionAndCallFocusRings) {
    // A lower bound of 50 is cut to the total, which is 0 for an empty ring.
    EXPECT_EQ(run_command("{\"cmd\":\"call_focus_dump\",\"id\":3,\"seq_lo\":50}"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,"
              "\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
    for (uint64_t s = 0; s < 6; s++) {
        CallFocusRecord& c = r.s_call_focus[s];
        c = CallFocusRecord{};
        c.seq = s;
        // The first three records belong to one function and the last three to another, which
        // gives the function filter below something to separate.
        c.func = s < 3 ? 0x80010000 : 0x80020000;
        c.frame = static_cast<uint32_t>(s);
        WtraceTransRecord& t = r.s_wtrace_trans[s];
        t = WtraceTransRecord{};
        t.seq = s;
        t.addr = 0x40 + static_cast<uint32_t>(s);
    }
    // The records only become visible through the totals, so both are set once the slots are
    // filled.
    r.s_call_focus_seq = r.s_wtrace_trans_seq = 6;
    // Slot 4 now holds a seq that does not belong there, as if a writer had gone round the ring
    // during the dump.
    r.s_call_focus[4].seq = 99;  // overwritten: skipped
    const std::string above = run_command("{\"cmd\":\"call_focus_dump\",\"seq_lo\":50}");
    // 50 lies past the last record, so the bound is cut to the total, 6, and the window is empty.
    EXPECT_EQ(field(above, "seq_lo"), "6");
    EXPECT_EQ(field(above, "emitted"), "0");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"call_focus_dump\"}")), "0 1 2 3 5");
    // Records 3, 4 and 5 have this function; 4 is skipped for its wrong seq, which leaves 5 and 3,
    // newest first.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"call_focus_dump\",\"func\":\"80020000\",\"newest\":1}")),
              "5 3");
    // The upper seq bound is exclusive: 1 up to 3 gives 1 and 2.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"call_focus_dump\",\"seq_lo\":1,\"seq_hi\":3}")), "1 2");
    // Frame bounds are inclusive, so 2 to 4 covers records 2, 3 and 4, and the last is skipped for
    // its seq. A quoted hex bound works like a bare number.
    EXPECT_EQ(
        seqs(run_command("{\"cmd\":\"call_focus_dump\",\"frame_lo\":\"0x2\",\"frame_hi\":4}")),
        "2 3");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"wtrace_trans_dump\",\"seq_lo\":4}")), "4 5");
    // With newest set the lower seq bound of 4 is not applied. The address window from 0x41 up to
    // but not including 0x44 picks records 1 to 3.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"wtrace_trans_dump\",\"seq_lo\":4,\"newest\":1,"
                               "\"addr_lo\":\"41\",\"addr_hi\":\"44\"}")),
              "3 2 1");
}

TEST_F(TraceCommands, FunctionEntryTraceArmingAndDump) {
    fntrace_arm_clear();
    // A target of 0 is answered with ok but arms nothing, as the count below shows.
    EXPECT_EQ(run_command("{\"cmd\":\"fntrace_arm\",\"id\":5,\"target\":\"0\"}"),
              "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(fntrace_arm_count(), 0);
    // One target more than the table holds; the 33rd is not added and the count stays at 32.
    for (uint32_t i = 1; i <= 33; i++) {
        char req[96];
        std::snprintf(req, sizeof req, "{\"cmd\":\"fntrace_arm\",\"target\":\"%X\"}",
                      0x80010000u + i * 4);
        run_command(req);
    }
    EXPECT_EQ(fntrace_arm_count(), 32);
    // This address was armed as the first of the series, so arming it again takes no second slot.
    EXPECT_EQ(field(run_command("{\"cmd\":\"fntrace_arm\",\"target\":\"80010004\"}"), "armed"),
              "32");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"fntrace_arm\"}")), "missing target");
    const std::string armed = run_command("{\"cmd\":\"fntrace_armed\"}");
    EXPECT_EQ(count_of(armed, "\"0x8001"), 32u);
    fntrace_arm_clear();

    // A ring never allocated answers empty.
    PsxFnTraceRecord* const kept = g_fntrace_ring;
    g_fntrace_ring = nullptr;
    EXPECT_EQ(field(run_command("{\"cmd\":\"fntrace_dump\"}"), "emitted"), "0");
    // Allocated once for the process and zeroed, so the slots that the loop below does not fill
    // are valid empty records.
    static PsxFnTraceRecord* ring = static_cast<PsxFnTraceRecord*>(
        std::calloc(PSX_FNTRACE_RING_SIZE, sizeof(PsxFnTraceRecord)));
    ASSERT_NE(ring, nullptr);
    g_fntrace_ring = ring;
    const uint64_t total = PSX_FNTRACE_RING_SIZE + 2;  // wrapped: 0 and 1 overwritten
    // Only the last four records get a target. The dump still lists 2, 3 and 4, whose slots are
    // all zero, so it derives seq from the position in the ring and not from the record.
    for (uint64_t s = PSX_FNTRACE_RING_SIZE - 2; s < total; s++)
        ring[s % PSX_FNTRACE_RING_SIZE].target = static_cast<uint32_t>(s);
    g_fntrace_seq = total;
    const std::string win =
        run_command("{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"seq_hi\":0,\"count\":3}");
    // The lower bound 0 is raised to 2, the oldest record left, and an upper bound of 0 means up
    // to the total.
    EXPECT_EQ(field(win, "seq_lo"), "2");
    EXPECT_EQ(field(win, "seq_hi"), std::to_string(total));
    EXPECT_EQ(seqs(win), "2 3 4");
    const std::string newest = run_command("{\"cmd\":\"fntrace_dump\",\"count\":2}");
    // Without a lower bound the dump goes newest first and reports an upper bound of 0.
    EXPECT_EQ(seqs(newest), "4194305 4194304");
    EXPECT_EQ(field(newest, "seq_hi"), "0");
    // The target bounds are hex: 3FFFFF is 4194303 and 400001 is 4194305, which is exclusive, so
    // two records match.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"fntrace_dump\",\"seq_lo\":4194303,\"target_lo\":"
                               "\"3FFFFF\",\"target_hi\":\"400001\"}")),
              "4194303 4194304");
    // The total goes back to 0 together with the ring, as the made-up total would not fit the old
    // one.
    g_fntrace_seq = 0;
    g_fntrace_ring = kept;
}

TEST_F(TraceCommands, CallRingsFilterAndWindows) {
    // Only the upper bound is given; the lower one keeps the 0 from the setup, and the filter
    // becomes active.
    const std::string f = run_command("{\"cmd\":\"fn_filter\",\"hi\":\"80030000\"}");
    EXPECT_EQ(f,
              "{\"id\":0,\"ok\":true,\"lo\":\"0x00000000\",\"hi\":\"0x80030000\",\"active\":1}\n");
    // The bounds change separately: setting lo leaves the earlier hi in place.
    EXPECT_EQ(field(run_command("{\"cmd\":\"fn_filter\",\"lo\":\"10\"}"), "hi"), "0x80030000");
    EXPECT_EQ(field(run_command("{\"cmd\":\"fn_stats\"}"), "filter_lo"), "0x00000010");
    for (uint64_t s = 0; s < 4; s++) {
        r.s_fn_entry[s] = FnEntryRecord{};
        r.s_fn_entry[s].seq = s;
        // The functions are 0x100, 0x200, 0x300 and 0x400, one for each seq.
        r.s_fn_entry[s].func = 0x100 * static_cast<uint32_t>(s + 1);
    }
    r.s_fn_entry_seq = 4;
    // The two dumps treat a seq that does not fit its slot differently: the window dump lists the
    // 77 as stored, while the tail leaves that slot out.
    r.s_fn_entry[2].seq = 77;
    // A lower bound above the upper one gives an empty list, not an error.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":3,\"seq_hi\":1}")), "");
    EXPECT_EQ(
        seqs(run_command("{\"cmd\":\"fn_entry_dump\",\"addr_lo\":\"200\",\"addr_hi\":\"400\"}")),
        "1 77");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"fn_entry_tail\",\"count\":3}")), "1 3");
    run_command("{\"cmd\":\"fn_clear\"}");
    EXPECT_EQ(field(run_command("{\"cmd\":\"fn_stats\"}"), "entry_total"), "0");
}

TEST_F(TraceCommands, CallReturnWindowRequestForms) {
    // A window whose end lies below its start is stored and echoed but records nothing, and the
    // note says so.
    EXPECT_EQ(run_command("{\"cmd\":\"callret_watch\",\"lo\":\"100\",\"hi\":\"80\"}"),
              "{\"id\":0,\"ok\":true,\"lo\":\"0x00000100\",\"hi\":\"0x00000080\",\"armed\":false,"
              "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n");
    EXPECT_EQ(g_callret_lo, 0x100u);
    EXPECT_EQ(
        field(run_command("{\"cmd\":\"callret_watch\",\"lo\":\"100\",\"hi\":\"200\"}"), "armed"),
        "true");
    const std::string half = run_command("{\"cmd\":\"callret_watch\",\"lo\":\"300\"}");
    EXPECT_EQ(error_of(half), "lo without hi");
    // The refused half request leaves the window as it was, still armed with its end at 0x200, and
    // the reply reports that state.
    EXPECT_EQ(g_callret_hi, 0x200u);
    EXPECT_EQ(field(half, "armed"), "true");
    g_callret_seq = 70;
    // The ring has 64 slots, so the newest of 70 records, number 69, sits in slot 69 - 64 = 5. The
    // dump is oldest first, so this record has to close the reply.
    g_callret_ring[69 % 64].tgt = 0x1234;
    const std::string dump = run_command("{\"cmd\":\"callret_watch\"}");
    EXPECT_EQ(count_of(dump, "{\"cyc\":"), 64u);
    EXPECT_NE(
        dump.find(
            "\"tgt\":\"0x00001234\",\"path\":0,\"sp_b\":\"0x00000000\",\"ra_b\":\"0x00000000\","
            "\"s0_b\":\"0x00000000\",\"s3_b\":\"0x00000000\",\"pc_a\":\"0x00000000\","
            "\"ra_a\":\"0x00000000\",\"sp_a\":\"0x00000000\",\"s0_a\":\"0x00000000\","
            "\"s3_a\":\"0x00000000\",\"v0_a\":\"0x00000000\",\"bail\":0,\"rfe\":0,"
            "\"esc\":0,\"in_exc\":0,\"dstatic\":0,\"dblocks\":0,\"dexc\":0,"
            "\"last_func\":\"0x00000000\"}]}\n"),
        std::string::npos);
    EXPECT_EQ(field(run_command("{\"cmd\":\"callret_watch\",\"lo\":0}"), "note"),
              "disarmed (legacy lo=0 spelling; prefer disarm=true)");
    run_command("{\"cmd\":\"callret_watch\",\"lo\":\"100\",\"hi\":\"200\"}");
    for (const char* off : {"true", "1"}) {
        // The first round sets the end to 0, so it is raised again to give the second spelling
        // something to clear.
        g_callret_hi = 0x200;
        EXPECT_EQ(
            run_command(std::string("{\"cmd\":\"callret_watch\",\"disarm\":") + off + "}"),
            "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n");
        EXPECT_EQ(callret_armed(), 0);
    }
}

TEST_F(TraceCommands, PcProbeArmingSetsAndLimits) {
    struct Case {
        const char* args;
        const char* n_pcs;
    };
    // Set 4 and set 1 have nine addresses each. The two addresses given next to set 1 are already
    // in it and do not raise the count. A list of twenty is cut to sixteen, and two addresses that
    // differ only in their segment count once.
    const Case cases[] = {
        {"\"wq_intro\":4", "9"},
        {"\"wq_intro\":1,\"pcs\":\"0x80044580, 0x80044C80\"", "9"},
        {"\"wq_intro\":7", "9"},  // any other value: set 1
        {"\"pcs\":\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\"", "16"},
        {"\"pcs\":\"0xA0001000\\t0x80001000 0\"", "1"},  // same physical PC; 0 skipped
    };
    // The counts do not add up from row to row, so arming replaces the earlier list.
    for (const Case& c : cases)
        EXPECT_EQ(
            field(run_command(std::string("{\"cmd\":\"pc_probe_arm\",") + c.args + "}"), "n_pcs"),
            c.n_pcs)
            << c.args;
    // Set 0 with no addresses is refused. The dump that follows shows the earlier list gone and
    // the sample limit at 64, not the 100 from the refused request.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"pc_probe_arm\",\"wq_intro\":0,\"n\":100}")),
              "pc_probe_arm needs pcs=... and/or wq_intro=1..5");
    const std::string dump = run_command("{\"cmd\":\"pc_probe_dump\",\"id\":2}");
    EXPECT_EQ(dump,
              "{\"id\":2,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":64,\"samples_n\":0,"
              "\"slots\":[\n],\"samples\":[\n]}\n");
    const std::string two =
        run_command("{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80010000,0x80020000\",\"n\":0}");
    // A sample limit of 0 is raised to 1.
    EXPECT_EQ(field(two, "sample_max"), "1");
    // The empty dump has three newlines, and one more for each of the two armed addresses makes
    // five.
    EXPECT_EQ(count_of(run_command("{\"cmd\":\"pc_probe_dump\"}"), "\n"), 5u);
}

TEST_F(TraceCommands, CycleWatchStoreProbeAndProfiles) {
    // Without an end address the watch is a single anchor and not a region. A hit limit of 0 is
    // raised to 1, and 5000 in the next request is cut to 1024.
    EXPECT_EQ(run_command("{\"cmd\":\"cyc_watch\",\"pc\":\"80012340\",\"n\":0}"),
              "{\"id\":0,\"ok\":true,\"anchor\":\"0x80012340\",\"anchor_phys\":\"0x00012340\","
              "\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1}\n");
    EXPECT_EQ(
        field(run_command("{\"cmd\":\"cyc_watch\",\"pc\":\"1\",\"end\":\"A0000010\",\"n\":5000}"),
              "max_hits"),
        "1024");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"cyc_watch\"}")), "cyc_watch requires pc");
    run_command("{\"cmd\":\"cyc_watch_clear\"}");
    EXPECT_EQ(run_command("{\"cmd\":\"cyc_watch_dump\"}"),
              "{\"id\":0,\"ok\":true,\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\","
              "\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,"
              "\"max_hits\":1024,\"hits\":0,\"entries\":[\n]}\n");

    EXPECT_EQ(run_command("{\"cmd\":\"probe_trace\",\"count\":0}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n");
    // Only seq is set; the rest of the record does not matter here, since just the lines and their
    // order are checked.
    for (uint64_t s = 0; s < 3; s++) r.s_probe_trace[s].seq = s;
    r.s_probe_trace_seq = 3;
    const std::string probes = run_command("{\"cmd\":\"probe_trace\",\"count\":2}");
    // The frame of the reply has two newlines, and the two entries add one each.
    EXPECT_EQ(count_of(probes, "\n"), 4u);
    EXPECT_EQ(seqs(probes), "1 2");

    // An empty watch list is legal, so the note is there to explain why the watched dump will stay
    // empty.
    EXPECT_EQ(run_command("{\"cmd\":\"xprobe_watch\"}"),
              "{\"id\":0,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - "
              "the xprobe watched dump will be empty regardless of what the game calls; pass "
              "targets=0x... to watch\"}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"xprobe_watch\",\"targets\":\"0x80010000,0x80020000\"}"),
              "{\"id\":0,\"ok\":true,\"count\":2,\"watching\":[\"0x00010000\",\"0x00020000\"]}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"xprobe_arm\",\"frame_trip\":3}"),
              "{\"id\":0,\"ok\":true,\"frame_trip\":3,\"stk_kb\":0,\"warmup\":0}\n");
    EXPECT_EQ(
        run_command("{\"cmd\":\"ce_profile\"}"),
        "{\"id\":0,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,"
        "\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\","
        "\"sp\":\"0x0\"},\"frames\":[]}}\n");
    // Only the opening is compared, as the body reports live probe state.
    EXPECT_EQ(run_command("{\"cmd\":\"xprobe\"}").rfind("{\"id\":0,\"ok\":true,\"xprobe\":{", 0),
              0u);
}

TEST_F(TraceCommands, RegisterTraceRangesAndTheReplyBudget) {
    EXPECT_EQ(run_command("{\"cmd\":\"rtrace_ranges\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n"
              "{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
              "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
    // Two default ranges plus these six make eight, the limit. The same range may be added
    // repeatedly, and BF801000 is reduced to its physical address, 1F801000.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(
            field(run_command("{\"cmd\":\"rtrace_arm\",\"lo\":\"BF801000\",\"hi\":\"1F801004\"}"),
                  "lo"),
            "0x1F801000");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"rtrace_arm\",\"lo\":\"1\",\"hi\":\"2\"}")),
              "max ranges reached");
    EXPECT_EQ(field(run_command("{\"cmd\":\"rtrace_stats\"}"), "ranges"), "8");

    // A full ring dumped at the largest count: one closed line within the budget.
    for (uint32_t s = 0; s < MMIO_TRACE_SIZE; s++) {
        MmioTraceRecord& e = r.s_mmio_rtrace[s];
        e.seq = s;
        // The two low bits give four addresses in turn, so the address filter below finds 1F801802
        // at seq 2, then 6.
        e.addr = 0x1F801800 + (s & 3);
        e.val = 0xFFFFFFFF;
        e.func = e.pc = e.cpu_pc = e.ra = e.sp = e.a0 = e.a1 = e.a2 = e.a3 = 0x80000000 | s;
        e.sr = e.epc = e.i_stat = e.i_mask = 0x80000000 | s;
        // Ten digits, the most a 32-bit number can take, to make the entries long and press the
        // reply against its size limit.
        e.frame = 4000000000u;
        e.w = 4;
    }
    r.s_mmio_rtrace_seq = MMIO_TRACE_SIZE;
    const std::string big = run_command("{\"cmd\":\"rtrace_dump\",\"count\":262144}");
    // An empty reply has to stop the case here, because the substr below would throw on it.
    ASSERT_FALSE(big.empty());
    EXPECT_LE(big.size(), DEBUG_REPLY_MAX_BYTES);
    // A reply cut short by the size limit must still be a single line that is properly closed.
    EXPECT_EQ(count_of(big, "\n"), 1u);
    EXPECT_EQ(big.substr(big.size() - 2), "}\n");
    const std::string emitted = field(big, "emitted");
    EXPECT_GT(std::stoul(emitted), 100000u);
    // emitted has to give the entries really written, not the number asked for, or a reader could
    // not tell that the dump was cut.
    EXPECT_EQ(count_of(big, "{\"seq\":"), std::stoul(emitted));

    EXPECT_EQ(field(run_command("{\"cmd\":\"rtrace_dump\",\"count\":0,\"newest\":1}"), "emitted"),
              "1");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"rtrace_dump\",\"count\":2,\"addr\":\"1F801802\"}")),
              "2 6");
    EXPECT_EQ(field(run_command("{\"cmd\":\"rtrace_dump\",\"addr\":\"1F801810\"}"), "emitted"),
              "0");
    // mmio_dump reads another ring, so the records injected above must not show up in it.
    EXPECT_EQ(field(run_command("{\"cmd\":\"mmio_dump\"}"), "emitted"), "0");
}

TEST_F(TraceCommands, SavedRegisterSearchAndDump) {
    EXPECT_EQ(run_command("{\"cmd\":\"sreg_trace_find\",\"id\":7}"),
              "{\"id\":7,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n");
    run_command("{\"cmd\":\"sreg_trace_clear\"}");
    const uint64_t total = 400;
    for (uint64_t s = 0; s < total; s++) {
        SregTraceRecord& e = r.s_sreg_trace[s];
        e = SregTraceRecord{};
        e.seq = s;
        // Odd seq values belong to one thread and even ones to the other, so neighbours in the
        // ring never share a thread.
        e.tcb = s % 2 ? 0x1000 : 0x2000;
        e.func = 0x800223E0;
        // Record 200 alone has s0 at 0, and it is the one that the search finds without further
        // arguments.
        e.s0 = s == 200 ? 0 : 1;
        e.frame = static_cast<uint32_t>(s);
    }
    r.s_sreg_trace_seq = total;
    const std::string found = run_command("{\"cmd\":\"sreg_trace_find\",\"window\":200}");
    EXPECT_EQ(field(found, "found"), "true");
    EXPECT_EQ(field(found, "match_seq"), "200");
    // The window of 200 is cut to 80 on each side, and 80 + 1 + 80 = 161 entries run from 120 to
    // 280.
    EXPECT_EQ(count_of(found, "{\"seq\":"), 161u);  // 80 each side
    EXPECT_EQ(seqs(found).substr(0, 7), "120 121");
    const std::string thread =
        run_command("{\"cmd\":\"sreg_trace_find\",\"window\":2,\"tcb\":\"2000\"}");
    // The window is measured in seq and filtered afterwards: 198 to 202 has five records, of which
    // three belong to this thread.
    EXPECT_EQ(seqs(thread), "198 200 202");
    // The matching record belongs to the other thread, so with this filter nothing is found,
    // though the ring is full of records for 0x1000.
    const std::string none = run_command("{\"cmd\":\"sreg_trace_find\",\"tcb\":\"1000\"}");
    EXPECT_NE(none.find("\"oldest_seq\":0,\"found\":false,\"entries\":[]}\n"), std::string::npos);
    // Only tcb given: the search starts at the oldest record.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"sreg_trace_dump\",\"count\":2,\"tcb\":\"1000\"}")),
              "1 3");
    // Without newest the dump still takes the last two records but lists them oldest first; newest
    // only turns the order round.
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"sreg_trace_dump\",\"count\":2}")), "398 399");
    EXPECT_EQ(seqs(run_command("{\"cmd\":\"sreg_trace_dump\",\"count\":2,\"newest\":1}")),
              "399 398");
    EXPECT_EQ(field(run_command("{\"cmd\":\"sreg_trace_stats\"}"), "available"), "400");
}

}  // namespace
