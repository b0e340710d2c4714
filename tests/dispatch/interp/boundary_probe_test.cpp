// The boundary probe's watch list, per-frame counting and one-time trip, the
// watched-address counters' report, and the call/return watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/interp_neighbours_fake.h"
#include "interp_fixture.h"
#include "diagnostics/debug_globals.h"
#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_records.h"

namespace {

// Reads the list through the indexed getter until it returns zero, then checks that the number of
// entries agrees with the separately reported count, so each comparison made through this helper
// tests both.
std::vector<uint32_t> watch_list() {
    std::vector<uint32_t> out;
    uint32_t v = 0;
    for (int i = 0; dirty_ram_xprobe_watch_get(i, &v); i++) out.push_back(v);
    EXPECT_EQ(int(out.size()), dirty_ram_xprobe_watch_count());
    return out;
}

// The returned string is a copy cut to the length the writer reports, so a later call that
// overwrites the static buffer leaves an earlier result intact.
std::string probe_json() {
    static char buf[1 << 16];
    const int n = dirty_ram_xprobe_json(buf, sizeof buf);
    return std::string(buf, size_t(n));
}

// The search resumes one character after each hit, so overlapping matches would count too.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Each case starts from the probe, counters and marker as at start.
class BoundaryProbe : public ::testing::Test {
protected:
    // Resetting on both sides keeps an armed or tripped probe from leaking into or out of a case.
    void SetUp() override { dirty_ram_xprobe_reset_for_tests(); }
    void TearDown() override { dirty_ram_xprobe_reset_for_tests(); }
};
class WatchedAddressCounters : public ::testing::Test {
protected:
    void SetUp() override { dirty_ram_sites_reset_for_tests(); }
};
class InstructionLogMarker : public ::testing::Test {
protected:
    // Only the marker and the freeze flag are cleared here. The frozen switch is not, so the test
    // has to set it before its first write and put it back at the end.
    void SetUp() override {
        g_insn_log_marker = PsxInsnLogMarker{};
        g_dirty_ram.g_insn_freeze_reached = 0;
    }
};

TEST_F(BoundaryProbe, TheWatchListTakesNumbersInAnyBaseUpToThirtyTwo) {
    std::string many;
    // Odd numbers are followed by a comma and even ones by a space, giving "1,2 3,4 " and so on up
    // to 33. The list must keep 1 to 32 and drop the last.
    for (int i = 1; i <= 33; i++) many += std::to_string(i) + (i % 2 ? "," : " ");
    std::vector<uint32_t> first_32;
    for (uint32_t i = 1; i <= 32; i++) first_32.push_back(i);
    // The entries come back with their segment bits removed, so 0x80010000 is kept as 0x00010000.
    // A leading zero means octal, so 0200 is 128, or 0x80, and a plain 16 is decimal. Parsing
    // stops at the first word that is no number, which is why 0x20 after "junk" is absent. Empty
    // and null text both give an empty list.
    const struct {
        const char* text;
        std::vector<uint32_t> want;
    } cases[] = {
        {"0x80010000, 0xA0020000;0200\t16", {0x00010000, 0x00020000, 0x80, 16}},
        {"0x10 junk 0x20", {0x10}},
        {"", {}},
        {nullptr, {}},
        {many.c_str(), first_32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        dirty_ram_xprobe_watch_set(c.text);
        EXPECT_EQ(watch_list(), c.want);
    }
    dirty_ram_xprobe_watch_set(nullptr);
}

TEST_F(BoundaryProbe, CountsWatchedCrossingsPerFrameAndTripsOnce) {
    CPUState cpu{};
    // With all three arguments zero the probe counts but does not stop the program, so the three
    // crossings in frame 40 go through.
    dirty_ram_xprobe_arm(0, 0, 0);
    dirty_ram_xprobe_watch_set("0xA0011000");
    s_frame_count = 40;
    // The KUSEG and KSEG0 twins of a watched KSEG1 address are the same one.
    for (uint32_t target : {0x00011000u, 0x80011000u, 0xA0011000u})
        dirty_ram_xprobe_call_note(&cpu, target, 0x80020008u, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x80012000u, 0x80020008u, 0);  // not watched
    s_frame_count = 41;
    dirty_ram_xprobe_call_note(&cpu, 0x80011000u, 0x80020008u, 1);
    // Three watched calls fall in frame 40 and one in frame 41. The four result records are their
    // sum, which shows that the unwatched target left none.
    const std::string json = probe_json();
    EXPECT_NE(json.find("\"summary\":[{\"f\":40,\"cr\":3,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"f\":41,\"cr\":1,"), std::string::npos) << json;
    EXPECT_EQ(count_of(json, "\"op\":\"RES\""), 4u) << json;
    EXPECT_NE(json.find("\"site\":21"), std::string::npos) << json;

    // More than two crossings in a frame after a warm-up of 41 frames stops
    // the program, once until armed again.
    dirty_ram_xprobe_arm(2, 0, 41);
    // The three escaped bytes are the UTF-8 form of an em dash, and the text must match the halt
    // message byte for byte.
    const std::string message =
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
        "armed threshold \xE2\x80\x94 see xprobe rings)";
    std::vector<std::string> halts;
    // Four crossings are enough to pass the threshold of two with at least one call still to come.
    // The exception is caught inside the loop so that those later calls run, and they must not
    // halt again.
    for (int i = 0; i < 4; i++) {
        try {
            dirty_ram_xprobe_call_note(&cpu, 0x80011000u, 0x80020008u, 0);
        } catch (const fake_interp::Halt& h) {
            halts.push_back(h.what());
        }
    }
    EXPECT_EQ(halts, std::vector<std::string>{message});
    // The tripped state and its frame stay readable after the halt, and only the arming that
    // follows clears them.
    EXPECT_NE(probe_json().find("\"tripped\":true,\"trip_frame\":41"), std::string::npos);
    dirty_ram_xprobe_arm(0, 0, 0);
    EXPECT_NE(probe_json().find("\"tripped\":false"), std::string::npos);
    dirty_ram_xprobe_watch_set(nullptr);
}

TEST_F(WatchedAddressCounters, KeepPerFrameCountsAndTheirHistory) {
    // Three notes fall in frame 7, one in frame 8 and two in frame 9, so the highest count is 3
    // and the current one is 2.
    const uint32_t frames[] = {7, 7, 7, 8, 9, 9};
    for (uint32_t f : frames) {
        s_frame_count = f;
        dirty_ram_site_note(PSX_SITE_DISPATCH_46264, 1000u * f);
    }
    static char buf[8192];
    const std::string json(buf, size_t(dirty_ram_re954_json(buf, sizeof buf)));
    // The history holds finished frames only. Frame 7 is closed by the first note of frame 8 and
    // takes that note's cycle value, 1000 * 8 = 8000; frame 8 is closed with 9000 in the same way.
    // Frame 9 is still open and so appears only as the current frame.
    EXPECT_NE(json.find("  \"dispatch_80046264\": {\"max_per_frame\":3,\"cur_frame\":9,"
                        "\"cur_count\":2,\"history\":[{\"f\":7,\"n\":3,\"cyc\":8000},"
                        "{\"f\":8,\"n\":1,\"cyc\":9000}]},\n"),
              std::string::npos)
        << json;
    // A record that saw nothing names no frame.
    EXPECT_NE(json.find("\"dispatch_8001A954\": {\"max_per_frame\":0,\"cur_frame\":4294967295,"),
              std::string::npos)
        << json;
}

TEST_F(InstructionLogMarker, IsWrittenUnlessTheLogIsFrozen) {
    s_frame_count = 12;
    g_insn_log_frozen = 0;
    const uint64_t seq = g_insn_log_marker.seq;
    dirty_ram_log_marker(0x80010010u, 0xBEEFu, 60);
    EXPECT_EQ(g_insn_log_marker.seq, seq + 1);
    EXPECT_EQ(g_insn_log_marker.pc, 0x80010010u);
    EXPECT_EQ(g_insn_log_marker.value, 0xBEEFu);
    EXPECT_EQ(g_insn_log_marker.frame, 12u);
    EXPECT_EQ(g_insn_log_marker.code, 4u);
    g_insn_log_frozen = 1;
    // While the log is frozen the marker must keep both its sequence number and its earlier
    // contents.
    dirty_ram_log_marker(0x80010020u, 1, 57);
    EXPECT_EQ(g_insn_log_marker.seq, seq + 1);
    EXPECT_EQ(g_insn_log_marker.pc, 0x80010010u);
    g_insn_log_frozen = 0;
}

}  // namespace

namespace {

using namespace asm_;

// A JALR at 0x80030000 to the translated routine at 0x80050000.
TEST_F(InterpTest, TheCallReturnWatchRecordsEachWatchedCallAndHowItEnded) {
    // The window is matched against the address of the JALR itself, not its target. The window
    // starting at 0x80030000 takes the call in, and the one starting at 0x80030004 leaves it out.
    struct Case {
        const char* what;
        uint32_t lo, hi;   // the window
        uint32_t link;     // JALR's link register
        int precise;       // precise mode
        uint32_t left_at;  // where the routine leaves (0: returns)
        uint32_t path;     // end code; 0: not recorded
    } cases[] = {
        {"returned", 0x80030000u, 0x80030004u, ra, 0, 0, 5},
        {"left a continuation", 0x80030000u, 0x80030004u, ra, 0, 0x80070000u, 3},
        {"precise mode keeps it interpreted", 0x80030000u, 0x80030004u, ra, 1, 0, 1},
        {"a link register other than r31", 0x80030000u, 0x80030004u, a1, 0, 0, 14},
        {"outside the window", 0x80030004u, 0x80030100u, ra, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interp_power_on(cpu);
        auto& fake = fake_interp::state();
        fake.native.insert(0x80050000u);
        const uint32_t left_at = c.left_at;
        fake.run_native = [left_at](CPUState* ctx, uint32_t) {
            ctx->gpr[v0] = 42;
            ctx->pc = left_at;
            return 1;
        };
        g_precise_mode = c.precise;
        g_callret_lo = c.lo;
        g_callret_hi = c.hi;
        // Read before the step, so that the difference counts this step's records alone and the
        // old value, taken modulo the ring size, finds the new record's slot.
        const uint64_t seq = g_callret_seq;
        put(0x80030000u, {R(9, t0, 0, c.link), nop});
        cpu.gpr[t0] = 0x80050000u;
        // These values are planted so that the record's copies of s0 and sp can be recognised.
        cpu.gpr[s0] = 0x1234u;
        cpu.gpr[sp] = 0x801FFF00u;
        uint32_t next = 0;
        const int left = step(0x80030000u, &next);
        EXPECT_EQ(g_callret_seq - seq, c.path ? 1u : 0u);
        if (c.path) {
            const PsxCallretRecord& r = g_callret_ring[seq % PSX_CALLRET_RING_SIZE];
            EXPECT_EQ(r.path, c.path);
            EXPECT_EQ(r.pc, 0x80030000u);
            EXPECT_EQ(r.tgt, 0x80050000u);
            EXPECT_EQ(r.s0_b, 0x1234u);
            EXPECT_EQ(r.sp_b, 0x801FFF00u);
            // The address after the call is cpu.pc when the step left the interpreter, and the
            // next address it handed back otherwise.
            EXPECT_EQ(r.pc_a, left ? cpu.pc : next);
            // Compared with the register and not with 42, because in precise mode the translated
            // routine does not run and never sets it.
            EXPECT_EQ(r.v0_a, cpu.gpr[v0]);
        }
        g_precise_mode = 0;
    }
    g_callret_lo = g_callret_hi = 0;
}

}  // namespace
