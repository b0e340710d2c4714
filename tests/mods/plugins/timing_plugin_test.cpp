// The game's timing aid on synthetic guest memory and CPU contexts: the
// settings it reads, the press it follows, the registers it changes before
// the game's own instructions, its counters and its trace file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "plugin_harness.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"

namespace BrantovexV4::test {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The tests play the part of the game's CPU: they put values in registers and guest words, then
// call the plugin's callbacks by address. A press runs through enter(), shift(), window() and
// finish() in that order, and the plugin keeps its own state between those calls. Results are read
// back from the registers, the growth of the process-wide counters and the trace file. Guest
// memory is the g_words map, so a test changes the game's state by writing there before the call
// that reads it.
constexpr uint32_t kRecord = 0x801C3640u;
// Address of the song data; the tempo is the word at offset 0x15C.
constexpr uint32_t kSong = 0x80100000u;

std::map<uint32_t, uint32_t> g_words;  // guest words; unset ones read 0
// A plain function over a global map, because the CPU context takes a function pointer. Looking up
// with find keeps a read from adding words.
uint32_t read_word(uint32_t address) {
    const auto it = g_words.find(address);
    return it == g_words.end() ? 0 : it->second;
}

class TimingPlugin : public PluginHarness {
protected:
    void SetUp() override {
        PluginHarness::SetUp();
        // A trace path inherited from the shell would otherwise make every activation write a
        // file.
        unsetenv("RIVETTO_TIMING_TRACE");
        // at() throws if the plugin registered no entry hook, which fails the test here and not at
        // a later null call.
        entry_ = mod_function_entry_hooks("rivetto.timing").at(0).entry;
        // Keys are brought to the 0x80000000 form, so the helpers can use the game's addresses
        // however the hook was registered.
        for (const ModInstructionHook& h : mod_instruction_hooks("rivetto.timing"))
            hooks_[h.address | 0x80000000u] = h.callback;
        cpu_ = CPUState{};
        cpu_.read32 = read_word;
        // The smallest memory in which a press is followed: a non-zero gate word at 0x50, input
        // tick 480, buttons 0x20, the song pointer and its tempo of 6000 ticks a minute.
        g_words = {{kRecord + 0x50, 3},
                   {kRecord + 0x10, 480},
                   {kRecord + 0x18, 0x20},
                   {0x8006EDB8u, kSong},
                   {kSong + 0x15C, 6000}};
    }
    void TearDown() override {
        // Cleared before the activation, which reads it and would open the trace again. The
        // activation in turn needs the catalogue, so the harness is torn down last.
        unsetenv("RIVETTO_TIMING_TRACE");
        activate("rivetto.accessibility.timing");  // closes a trace file
        PluginHarness::TearDown();
    }
    // Counts as a new start: the settings are read again and the line reporting them is returned.
    std::string settle(const Values& values) {
        CaptureStdout();
        activate("rivetto.accessibility.timing", values);
        return GetCapturedStdout();
    }
    void enter(uint32_t record = kRecord) {
        // Register 4 carries the first argument of the game's function, the address of the input
        // record.
        cpu_.gpr[4] = record;
        entry_(&cpu_, 0x80014614u);
    }
    void at(uint32_t address) { hooks_.at(address)(&cpu_, address); }
    // The game's ADDU r3, r5, r3 with its half window and the press's distance.
    void shift(uint32_t stock, int32_t distance) {
        // Both registers are inputs and outputs: the callback may move the distance in r3 and
        // widen the half window in r5 before the game adds them.
        cpu_.gpr[5] = stock;
        cpu_.gpr[3] = uint32_t(distance);
        at(0x80014718u);
    }
    void window(int32_t phase, int32_t slot) {
        // The phase and slot go in through r2 and r3; the widened full window comes back in r5.
        cpu_.gpr[2] = uint32_t(phase);
        cpu_.gpr[3] = uint32_t(slot);
        at(0x8001476Cu);
    }
    void finish(int32_t result) {
        // The judgement's result is in r2, and this call ends the press.
        cpu_.gpr[2] = uint32_t(result);
        at(0x80014A5Cu);
    }

    ModGuestEntry entry_ = nullptr;
    std::map<uint32_t, ModGuestEntry> hooks_;
    CPUState cpu_{};
};

TEST_F(TimingPlugin, SettingsOutsideTheirRangesReadAsTheDefaults) {
    const struct {
        Values values;
        const char* line;
    } cases[] = {
        {{}, "offset=0 ms, extra early=10 ms, extra late=10 ms"},
        {{{"offset_ms", "301"}, {"early_ms", "-1"}, {"late_ms", "61"}},
         "offset=0 ms, extra early=10 ms, extra late=10 ms"},
        {{{"offset_ms", "-300"}, {"early_ms", "0"}, {"late_ms", "60"}},
         "offset=-300 ms, extra early=0 ms, extra late=60 ms"},
        {{{"offset_ms", "5 "}, {"early_ms", "x1"}, {"late_ms", "+7"}},
         "offset=0 ms, extra early=10 ms, extra late=7 ms"},
    };
    // Each setting falls back by itself: in the last row "+7" is kept while its two neighbours
    // take their defaults. The rows also fix the ends that are allowed: -300 for the offset, and 0
    // and 60 for the extras.
    for (const auto& c : cases)
        EXPECT_EQ(settle(c.values), std::string("rivetto timing: ") + c.line + "\n");
}

TEST_F(TimingPlugin, ShiftsAndWidensThePressWithinTheGamesLimits) {
    const struct {
        const char* what;
        Values settings;
        uint32_t tempo, stock;
        int32_t distance;
        bool converted;
        // At 6000 ticks a minute 10 ms is one tick. r3 is the distance less the offset, r5 the
        // stock half plus the early extra, and the window both halves plus both extras. With stock
        // 10, early 60 ms is 6 ticks but is cut to 2, so r5 is 12; late 10 ms adds 1, and the
        // window is 12 + 11 = 23.
        int32_t r3, r5, window;  // after the shift, and the widened window
    } cases[] = {
        {"half a tick rounds up",
         {{"offset_ms", "5"}, {"early_ms", "0"}, {"late_ms", "0"}},
         6000,
         10,
         20,
         true,
         19,
         10,
         20},
        {"and down for a negative offset",
         {{"offset_ms", "-5"}, {"early_ms", "0"}, {"late_ms", "0"}},
         6000,
         10,
         20,
         true,
         21,
         10,
         20},
        {"a half window of 12 leaves no room",
         {{"early_ms", "60"}, {"late_ms", "60"}},
         6000,
         12,
         0,
         true,
         0,
         12,
         24},
        {"widening stops at 12 ticks",
         {{"early_ms", "60"}, {"late_ms", "10"}},
         6000,
         10,
         0,
         true,
         0,
         12,
         23},
        {"the fastest tempo", {{"offset_ms", "300"}}, 28800, 4, 200, true, 56, 9, 18},
        {"a half window of 25", {}, 6000, 25, 0, false, 0, 25, 0},
        {"a tempo too slow", {}, 2879, 10, 0, false, 0, 10, 0},
        {"a tempo too fast", {}, 28801, 10, 0, false, 0, 10, 0},
        {"a distance that ends below 0", {{"early_ms", "0"}}, 6000, 10, -11, false, -11, 10, 0},
        {"a distance that just stays at 0", {{"early_ms", "0"}}, 6000, 10, -10, true, -10, 10, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settle(c.settings);
        // Written after settle() and before the press, since the tempo belongs to the song and is
        // not one of the settings. At 28800, 300 ms is 144 ticks, so a distance of 200 becomes 56.
        g_words[kSong + 0x15C] = c.tempo;
        // Takes the baseline now, so earlier rows do not count.
        CounterDelta counters;
        enter();
        shift(c.stock, c.distance);
        // A refused row must come through with both registers as the game set them. With stock 10,
        // distance -11 ends at -1 and is refused, while -10 ends at 0 and passes.
        EXPECT_EQ(int32_t(cpu_.gpr[3]), c.r3);
        EXPECT_EQ(cpu_.gpr[5], uint32_t(c.r5));
        // Phase 15 lies inside even the narrowest converted window, the 18 of the fastest tempo.
        window(15, 2);
        // Unconverted: the game's own values.
        EXPECT_EQ(int32_t(cpu_.gpr[5]), c.converted ? c.window : c.r5);
        finish(0);
        // A press counts as an input even when the guard then rejects it.
        std::map<std::string, uint64_t> expected = {{"rivetto.timing.inputs", 1}};
        if (c.converted) {
            expected["rivetto.timing.judged"] = 1;
            expected[c.window >= 15 ? "rivetto.timing.in_window"
                                    : "rivetto.timing.outside_window"] = 1;
        } else {
            expected["rivetto.timing.guard_reject"] = 1;
        }
        // The whole map is compared, so a counter that should not have moved fails the row too.
        EXPECT_EQ(counters.take(), expected);
    }
}

TEST_F(TimingPlugin, FollowsOnlyTheGamesInputRecordAndASaneSongPointer) {
    settle({});
    const struct {
        const char* what;
        uint32_t record, gate_word, song;
        // Two separate stages: a press that is not followed counts nothing, while a followed one
        // with a bad song pointer counts as an input and a rejection.
        bool followed, rejected;
    } cases[] = {
        {"the record through another segment", 0xA01C3640u, 3, kSong, true, false},
        {"another record", 0x801C3644u, 3, kSong, false, false},
        {"a gate word of 0x10000", kRecord, 0x10000, kSong, false, false},
        {"a song pointer off a word", kRecord, 3, kSong + 2, true, true},
        {"a song pointer past 0x1FFEA0", kRecord, 3, 0x801FFEA4u, true, true},
        {"a song pointer at 0x1FFEA0", kRecord, 3, 0x801FFEA0u, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_words[c.record + 0x50] = c.gate_word;
        g_words[0x8006EDB8u] = c.song;
        // A valid tempo is placed behind the bad pointers as well, so a rejection can only come
        // from the pointer. For 0x801FFEA0 the tempo word is at 0x801FFFFC, the last word of 2 MiB
        // of RAM.
        g_words[c.song + 0x15C] = 6000;
        CounterDelta counters;
        enter(c.record);
        shift(10, 5);
        std::map<std::string, uint64_t> expected;
        if (c.followed) expected["rivetto.timing.inputs"] = 1;
        if (c.rejected) expected["rivetto.timing.guard_reject"] = 1;
        EXPECT_EQ(counters.take(), expected);
        EXPECT_EQ(cpu_.gpr[5], c.followed && !c.rejected ? 11u : 10u);  // early 10 ms = 1 tick
        // Removes this row's words, so a later row cannot find a gate or tempo it did not set.
        g_words.erase(c.record + 0x50);
        g_words.erase(c.song + 0x15C);
    }
    // A new entry forgets the press before it.
    g_words[kRecord + 0x50] = 3;
    g_words[0x8006EDB8u] = kSong;
    g_words[kSong + 0x15C] = 6000;
    enter();
    enter(0x80000000u);
    // Started after both entries, because the first one counted an input. The second names no
    // input record, so the calls below must find no press to work on.
    CounterDelta counters;
    shift(10, 5);
    finish(0);
    EXPECT_TRUE(counters.take().empty());
}

TEST_F(TimingPlugin, TracesEachJudgedPressButNotOneCutByAStateLoad) {
    const std::filesystem::path trace =
        std::filesystem::temp_directory_path() / ("timing_trace_" + std::to_string(getpid()));
    // Set before settle(), because the trace file is opened during activation.
    setenv("RIVETTO_TIMING_TRACE", trace.c_str(), 1);
    const std::string header =
        "cycle,input_tick,tempo,buttons,stock_half,offset_ticks,extra_early,extra_late,phase,"
        "slot,turn_gate,converted,result\n";
    settle({{"offset_ms", "10"}, {"early_ms", "20"}, {"late_ms", "30"}});
    // Opens the file afresh on each call while the plugin still has it open, so the checks also
    // require each line to be written out at once.
    const auto text = [&] {
        std::ifstream in(trace);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(text(), header);

    psx_cycle_count = 123456789012ull;
    enter();
    shift(8, 40);  // 6000 ticks a minute: 1, 2 and 3 ticks
    window(15, 2);
    // Register 19 is read at the next address and becomes the turn_gate column.
    cpu_.gpr[19] = 7;
    at(0x80014798u);
    finish(-2);
    // In the header's order: buttons 32 is the 0x20 from SetUp, then stock half 8, the ticks 1, 2
    // and 3, phase 15, slot 2, turn gate 7, converted 1 and result -2. The cycle count is larger
    // than 32 bits, so a shortened one would show.
    const std::string judged = "123456789012,480,6000,32,8,1,2,3,15,2,7,1,-2\n";
    EXPECT_EQ(text(), header + judged);

    // A press the guard turned away is no longer followed; one the shift
    // never saw is traced unconverted.
    enter();
    shift(30, 40);
    finish(0);
    EXPECT_EQ(text(), header + judged);
    enter();
    finish(1);
    // What shift() would have filled in stays 0, the tempo included, and the phase, slot and turn
    // gate that were never seen are -1.
    const std::string unconverted = "123456789012,480,0,32,0,0,0,0,-1,-1,-1,0,1\n";
    EXPECT_EQ(text(), header + judged + unconverted);

    enter();
    shift(8, 40);
    mod_runtime_on_savestate_loaded();
    // Started after the state load, so it does not see the input that enter() counted.
    CounterDelta counters;
    finish(0);
    EXPECT_TRUE(counters.take().empty());
    EXPECT_EQ(text(), header + judged + unconverted);

    // The next start begins the file again; one that cannot be opened is no trace.
    settle({});
    EXPECT_EQ(text(), header);
    // The path lies below a regular file, so opening it must fail. The old trace then has to stay
    // as it is.
    setenv("RIVETTO_TIMING_TRACE", (trace / "sub").c_str(), 1);
    settle({});
    enter();
    finish(0);
    EXPECT_EQ(text(), header);
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace BrantovexV4::test
