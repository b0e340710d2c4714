// The device and parity traces and their start-up switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/cycles.h"

namespace {

TEST(DeviceTrace, RecordsNothingUntilArmed) {
    // The trace state is global, so an earlier test may have left it armed or filled; disarming
    // and resetting first makes the zero total below mean that the note itself was dropped.
    device_trace_arm(0);
    device_trace_reset();
    device_trace_note(DEVICE_TRACE_CDROM, 3);
    EXPECT_EQ(device_trace_total(), 0u);
    DeviceTraceRecord out[4];
    EXPECT_EQ(device_trace_get(out, 4), 0u);
}

TEST(DeviceTrace, ArmedRecordsOldestFirstWithTimeStamps) {
    device_trace_reset();
    device_trace_arm(1);
    for (uint32_t i = 0; i < 3; ++i) {
        // The cycle and frame counters are globals sampled when a note is taken, so they must be
        // set before the call. With i = 2 the frame counter is 0x100000009 and the record is
        // expected to hold 9.
        psx_cycle_count = 1000 + i;
        s_frame_count = 0x100000000ull + 7 + i;  // the record keeps the low half
        device_trace_note(int(i), 0x10 + i);
    }
    DeviceTraceRecord out[10];
    // The return value is the number of records copied, not the room offered: 10 slots are
    // available, but only the three notes come back.
    ASSERT_EQ(device_trace_get(out, 10), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].seq, i);
        EXPECT_EQ(out[i].cycle, 1000 + i);
        EXPECT_EQ(out[i].frame, 7 + i);
        EXPECT_EQ(out[i].source, i);
        EXPECT_EQ(out[i].detail, 0x10 + i);
    }
    device_trace_arm(0);
}

TEST(DeviceTrace, WrapsAtItsSizeAndKeepsTheNewest) {
    device_trace_reset();
    device_trace_arm(1);
    // Notes are numbered from 0, so this loop ends with sequence number DEVICE_TRACE_RING + 4 and
    // the first five records are overwritten.
    for (uint32_t i = 0; i < DEVICE_TRACE_RING + 5; ++i) device_trace_note(DEVICE_TRACE_VBLANK, i);
    std::vector<DeviceTraceRecord> out(8);
    ASSERT_EQ(device_trace_get(out.data(), 8), 8u);
    // Asking for fewer records than the ring holds gives the newest ones, still oldest first: of
    // RING + 5 notes the last eight are RING - 3 to RING + 4.
    EXPECT_EQ(out[0].seq, DEVICE_TRACE_RING - 3);
    EXPECT_EQ(out[7].seq, DEVICE_TRACE_RING + 4);
    EXPECT_EQ(out[7].detail, DEVICE_TRACE_RING + 4);
    device_trace_arm(0);
}

TEST(DeviceTrace, SourceNames) {
    EXPECT_STREQ(device_source_str(0), "vblank");
    EXPECT_STREQ(device_source_str(2), "cdrom");
    EXPECT_STREQ(device_source_str(10), "pio");
    // 10 is the last named source; the number just past it gives a placeholder string, not a null
    // pointer.
    EXPECT_STREQ(device_source_str(11), "?");
}

// Guest words for the parity trace's reader.
struct GuestWords {
    std::map<uint32_t, uint32_t> words;
    // Static, because the trace takes a plain function pointer and hands the object back through
    // `user`. It looks up with find, so reading an unset address gives 0 without adding an entry
    // to the map.
    static uint32_t read(void* user, uint32_t addr) {
        auto* self = static_cast<GuestWords*>(user);
        const auto it = self->words.find(addr);
        return it == self->words.end() ? 0 : it->second;
    }
};

class ParityTrace : public ::testing::Test {
protected:
    // Builds the pointer chain the trace follows to find the running thread: the word at 0x108
    // gives 0x80030000, and the word there gives kTcb. The configured offsets 136 and 0 are the
    // places in that block where the words later expected as `epc` and `state` are stored.
    void SetUp() override {
        parity_trace_reset();
        // The zero in the middle keeps slot 1 in use without watching anything, so the tests can
        // tell a skipped watch from one that shifts its neighbours.
        const uint32_t watches[] = {0x80010000u, 0, 0x800200F4u};
        parity_trace_config(kTcb, kTrigger, 136, 0, watches, 3);
        parity_trace_arm(1);
        mem_.words[0x108] = 0x80030000u;  // process control block
        mem_.words[0x80030000u] = kTcb;   // its current thread
        mem_.words[kTcb + 136] = 0x80040000u;
        mem_.words[kTcb] = 0x4000u;
        mem_.words[0x80010000u] = 0xCAFEu;
        mem_.words[0x800200F4u] = 0xBEEFu;
    }
    // The trace outlives the fixture, so it is disarmed before `mem_`, whose address was passed to
    // it, is destroyed.
    void TearDown() override { parity_trace_arm(0); }
    void dispatch(uint32_t target) {
        parity_trace_record(PARITY_DISPATCH, target, 0x80001000u, 0x801FFF00u, target,
                            GuestWords::read, &mem_);
    }
    // With room for one record the newest is returned. If the trace is empty the expectation
    // fails, and the caller gets a zeroed record instead of garbage.
    ParityTraceRecord last() {
        ParityTraceRecord r{};
        EXPECT_EQ(parity_trace_get(&r, 1), 1u);
        return r;
    }

    static constexpr uint32_t kTcb = 0xA000E35Cu;
    // A dispatch to this address is recorded as a trigger and then freezes the trace.
    static constexpr uint32_t kTrigger = 0x800CD3F8u;
    GuestWords mem_;
};

TEST_F(ParityTrace, RecordReadsTheWatchedBlockAndWords) {
    psx_cycle_count = 42;
    dispatch(0x80050000u);
    const ParityTraceRecord r = last();
    EXPECT_EQ(r.kind, uint32_t(PARITY_DISPATCH));
    EXPECT_EQ(r.cycle, 42u);
    EXPECT_EQ(r.cur_tcb, kTcb);
    EXPECT_EQ(r.pc, 0x80050000u);
    EXPECT_EQ(r.ra, 0x80001000u);
    EXPECT_EQ(r.sp, 0x801FFF00u);
    EXPECT_EQ(r.epc, 0x80040000u);
    EXPECT_EQ(r.state, 0x4000u);
    EXPECT_EQ(r.w[0], 0xCAFEu);
    EXPECT_EQ(r.w[1], 0u);  // a watch at address 0 reads nothing
    EXPECT_EQ(r.w[2], 0xBEEFu);
    EXPECT_EQ(r.w[3], 0u);  // beyond the count
}

TEST_F(ParityTrace, OtherThreadsAreNotRecorded) {
    // Points the process control block at another thread, so the current block no longer equals
    // the configured kTcb and the dispatch is dropped.
    mem_.words[0x80030000u] = 0xA000E400u;
    dispatch(0x80050000u);
    EXPECT_EQ(parity_trace_total(), 0u);
}

TEST_F(ParityTrace, WriteWatchCatchesStoresThatOverlapTheWatchedWord) {
    struct Case {
        uint32_t addr, size;
        bool hit;
    };
    const Case cases[] = {
        {0x80010003u, 1, true},   // the last byte of the word
        {0x8000FFFCu, 4, false},  // ends just below it
        {0x8000FFFEu, 4, true},   // straddles its start
        {0x80010004u, 4, false},  // just above it
        {0x80010000u, 0, true},   // a size of 0 counts as one byte
        {0xA0010000u, 4, true},   // another segment, same physical word
        {0x00010002u, 2, true},
    };
    // A store hits when its bytes overlap the four watched ones, compared without the segment
    // bits. Four bytes at 0x8000FFFE end at 0x80010001 and so touch the word, while four at
    // 0x8000FFFC end at 0x8000FFFF and miss it.
    for (const Case& c : cases) {
        parity_trace_reset();
        dispatch(0x80050000u);  // learns the current block
        parity_trace_note_write(c.addr, c.size, 0x80012344u);
        // A noted write makes no record of its own; it shows up in the watch fields of the next
        // dispatch, which is why a second one is needed before checking.
        dispatch(0x80050004u);
        const ParityTraceRecord r = last();
        // Slot 0 belongs to the watch at 0x80010000. `wwpc` keeps the address of the storing code
        // and `wwt` the thread that was current; both stay 0 on a miss.
        EXPECT_EQ(r.wwpc[0], c.hit ? 0x80012344u : 0u) << std::hex << c.addr << " size " << c.size;
        EXPECT_EQ(r.wwt[0], c.hit ? kTcb : 0u) << std::hex << c.addr;
    }
}

TEST_F(ParityTrace, TriggerFreezesUntilReset) {
    dispatch(0x80050000u);
    dispatch(kTrigger);
    EXPECT_EQ(last().kind, uint32_t(PARITY_TRIGGER));
    EXPECT_STREQ(parity_kind_str(PARITY_TRIGGER), "trigger");
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    // Neither a dispatch nor a write may change a frozen trace, so the total stays at two: the
    // first dispatch and the trigger itself.
    dispatch(0x80050008u);
    parity_trace_note_write(0x80010000u, 4, 0x80099999u);
    EXPECT_EQ(parity_trace_total(), 2u);

    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    EXPECT_EQ(parity_trace_total(), 0u);
    dispatch(0x80050000u);
    parity_trace_note_write(0x80010000u, 4, 0x80077777u);  // the watches stay configured
    dispatch(0x80050004u);
    EXPECT_EQ(last().wwpc[0], 0x80077777u);
}

TEST_F(ParityTrace, ReadRecordsFillOnlyTheMatchedWatch) {
    dispatch(0x80050000u);
    // Read records have their own total and getter. The address goes to `epc`, the value to
    // `target` and to the slot of the matching watch, here the third, and the last argument to
    // `pc`.
    parity_trace_note_read(0x800200F4u, 0x77u, 0x1234u);
    parity_trace_note_read(0x80090000u, 0x78u, 0x1u);  // no watch there
    ASSERT_EQ(parity_trace_reads_total(), 1u);
    ParityTraceRecord r;
    ASSERT_EQ(parity_trace_reads_get(&r, 4), 1u);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.pc, 0x1234u);
    EXPECT_EQ(r.epc, 0x800200F4u);
    EXPECT_EQ(r.target, 0x77u);
    EXPECT_EQ(r.w[2], 0x77u);
    EXPECT_EQ(r.w[0], 0u);
}

// The start-up switches, each case in a clean environment.
struct SwitchCase {
    const char* name;
    // Variables set for the case; the others the test knows about are unset.
    std::vector<std::pair<const char*, const char*>> env;
    bool parity, device;
    // The whole of standard output, so an extra, missing or reordered line fails the case.
    const char* printed;
};

// GoogleTest finds this overload by argument type and prints the case name in messages instead of
// the raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class TraceSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(TraceSwitches, ArmTheTracesTheyName) {
    const SwitchCase& c = GetParam();
    // The environment belongs to the process: values from the shell or from the previous case
    // would leak in, so all five variables are cleared before the case sets its own.
    for (const char* v : {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER",
                          "PSX_PARITY_WATCH", "PSX_DEVTRACE"})
        unsetenv(v);
    for (const auto& [k, v] : c.env) setenv(k, v, 1);
    // Armed state also survives from case to case, and the cases that expect nothing armed need a
    // known start.
    parity_trace_arm(0);
    device_trace_arm(0);
    ::testing::internal::CaptureStdout();
    parity_device_traces_arm_from_env();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(parity_trace_is_armed(), c.parity ? 1 : 0);
    EXPECT_EQ(device_trace_is_armed(), c.device ? 1 : 0);
    EXPECT_EQ(out, c.printed);
    parity_trace_arm(0);
    device_trace_arm(0);
}

// Empty and "0" leave the parity trace off, while other text such as "yes" arms it, and the device
// trace with it. Numbers follow C prefixes, so the trigger "010" is octal and prints as
// 0x00000008. The empty item in the watch list is skipped, which leaves two watches. Case names
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Env, TraceSwitches,
    ::testing::Values(
        SwitchCase{"none", {}, false, false, ""},
        SwitchCase{"parity_zero", {{"PSX_PARITY_TRACE", "0"}}, false, false, ""},
        SwitchCase{"parity_empty", {{"PSX_PARITY_TRACE", ""}}, false, false, ""},
        SwitchCase{"devtrace_only",
                   {{"PSX_DEVTRACE", "1"}},
                   false,
                   true,
                   "brantovex: device-event trace ARMED\n"},
        SwitchCase{"parity_defaults",
                   {{"PSX_PARITY_TRACE", "1"}},
                   true,
                   true,
                   "brantovex: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
                   "brantovex: device-event trace ARMED\n"},
        SwitchCase{"parity_custom",
                   {{"PSX_PARITY_TRACE", "yes"},
                    {"PSX_PARITY_TCB", "0x80001000"},
                    {"PSX_PARITY_TRIGGER", "010"},
                    {"PSX_PARITY_WATCH", "0x80010000,,0x80020000"}},
                   true,
                   true,
                   "brantovex: parity trace ARMED tcb=0x80001000 trigger=0x00000008 (2 watch)\n"
                   "brantovex: device-event trace ARMED\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
