// Direct calls between translated routines (guest/tests/translated/probes.S):
// under a loop's token a routine runs its callee and goes on at the return
// address itself, exactly where the loop would have done the same, and
// leaves to the loop everywhere else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/translator_runtime_fake.h"
#include "generated/psx_runtime.h"
#include "probes_decls.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/vsync_query.h"
#include "translated_harness.h"

namespace {

constexpr uint32_t kResumeProbe = 0x80010100u, kResumeLabel = 0x8001010Cu, kHelper = 0x80010300u;
constexpr uint32_t kUntouched = 0xDEADBEEFu;

enum Reg : uint32_t { V0 = 2, V1 = 3, A0 = 4, A1 = 5, RA = 31 };

// Every exit and entry asks the runtime's check, as with a line pending.
void attend_everywhere() {
    psx_render_pass_set(1);
    psx_exit_attention_store(g_psx_exit_attention | PSX_ATTEND_RENDER_PASS);
}

// What a run leaves that a direct call could get wrong.
struct Outcome {
    uint32_t pc, v0, v1;
    uint64_t cycles, quiet_exits, entry_checks;
    std::vector<uint32_t> checks;
    int32_t defer_level;
};

class DirectCallsTest : public ::testing::Test {
protected:
    TranslatedMachine m;
    // Booted, and the probe run once, so that the loop's full checks have
    // made every routine's verdict: only a kept one lets a call be direct.
    void SetUp() override {
        m.boot(guest_image_path("probes.exe"));
        fake().keep_verdicts = true;
        m.call(kResumeProbe);
        translator_fake::reset();
        fake().keep_verdicts = true;
        m.dispatches = 0;
        m.ctx.gpr[V0] = m.ctx.gpr[V1] = kUntouched;
        m.ctx.gpr[RA] = kHarnessReturn;
    }
    void TearDown() override {
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        g_rfe_escape_pending = 0;
        psx_render_pass_set(0);
        psx_exit_attention_store(0);
        g_psx_direct_token = 0;
        g_psx_cyc_bb_defer = 0;
        g_psx_last_check_pc = 0;
    }
    translator_fake::State& fake() { return translator_fake::state(); }
    Outcome outcome(uint32_t pc) {
        return {pc,
                m.ctx.gpr[V0],
                m.ctx.gpr[V1],
                psx_cycle_count,
                psx_quiet_exits(),
                fake().dispatch_entry_checks,
                fake().check_targets,
                g_psx_cyc_bb_defer};
    }
    // Quiet exits, timed loads and every line of the probes cached: the
    // static copies run.
    void usual_state() {
        psx_exit_attention_store(0);
        g_psx_load_delay = 1;
        for (uint32_t a = 0x80010000u; a < 0x80010400u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = a;
    }
    // The same for the probes past the first lines.
    void usual_state_all() {
        usual_state();
        for (uint32_t a = 0x80011600u; a < 0x80011780u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = a;
    }
    void usual_state_end() {
        g_psx_load_delay = -1;
        for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    }
    // The dispatches alone, with no check noted at their pc: the entry
    // checks count as they do between direct calls.
    uint32_t dispatch_all(bool loop) {
        uint32_t pc = kResumeProbe;
        while (pc != kHarnessReturn && (loop ? psx_dispatch_game_loop(&m.ctx, pc, kHarnessReturn)
                                             : psx_dispatch_game_compiled(&m.ctx, pc)) == 1) {
            m.dispatches++;
            pc = m.ctx.pc;
        }
        return pc;
    }
    // The same from `pc`, with a0 and a1 as given.
    uint32_t dispatch_from(uint32_t pc, bool loop, uint32_t a0, uint32_t a1) {
        m.ctx.gpr[A0] = a0;
        m.ctx.gpr[A1] = a1;
        while (pc != kHarnessReturn && (loop ? psx_dispatch_game_loop(&m.ctx, pc, kHarnessReturn)
                                             : psx_dispatch_game_compiled(&m.ctx, pc)) == 1) {
            m.dispatches++;
            pc = m.ctx.pc;
        }
        return pc;
    }
    // Every exit and entry asks the runtime's check, as with a line pending.
    void attention_everywhere() {
        psx_render_pass_set(1);
        psx_exit_attention_store(g_psx_exit_attention | PSX_ATTEND_RENDER_PASS);
    }
};

void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.v0, b.v0);
    EXPECT_EQ(a.v1, b.v1);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.quiet_exits, b.quiet_exits);
    EXPECT_EQ(a.entry_checks, b.entry_checks);
    EXPECT_EQ(a.checks, b.checks);
    EXPECT_EQ(a.defer_level, b.defer_level);
}

// The probe calls the helper and resumes after the call: through the
// loop's token, one dispatch does what three did, with the same checks at
// the same addresses, in the quiet case and with every check asked for.
TEST_F(DirectCallsTest, OneDispatchDoesWhatTheLoopDidWithTheSameChecks) {
    for (bool attention : {false, true}) {
        SCOPED_TRACE(attention);
        SetUp();
        if (attention) attention_everywhere();
        const uint32_t pc = m.run(kResumeProbe);
        EXPECT_EQ(m.dispatches, 3u);
        const Outcome plain = outcome(pc);

        SetUp();
        if (attention) attention_everywhere();
        const uint32_t direct_pc = m.run_loop(kResumeProbe, kHarnessReturn);
        EXPECT_EQ(m.dispatches, 1u);
        expect_same(outcome(direct_pc), plain);
        EXPECT_EQ(plain.v0, 5u);
        EXPECT_EQ(plain.checks, (std::vector<uint32_t>{kHelper, kResumeLabel, kHarnessReturn}));
        if (attention) {
            EXPECT_EQ(plain.entry_checks, 3u);
        }
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
        EXPECT_EQ(g_psx_direct_token, 0u);
        TearDown();
    }
}

// A call made in the usual timing state lets the callee, and the return
// after it, start a block's static copy on the cache test alone. Where
// the state at the call or the return is anything else (a cold line, a
// load's credit, a local accumulator, untimed loads, a check asked for),
// the direct run still charges what the loop's run charges.
TEST_F(DirectCallsTest, TheUsualStateTravelsOnlyWhereItHolds) {
    static uint32_t acc;
    struct Case {
        const char* what;
        void (*arrange)(TranslatedMachine&);
        uint32_t left_usual;  // what the probe's own return tells its caller
    };
    const Case cases[] = {
        {"usual", nullptr, 1},
        {"the helper's line cold",
         [](TranslatedMachine&) { g_psx_icache_tv[(kHelper >> 2) & 1023u] = 0; }, 1},
        {"the return's line cold",
         [](TranslatedMachine&) { g_psx_icache_tv[(kResumeLabel >> 2) & 1023u] = 0; }, 0},
        {"credit in the current slot", [](TranslatedMachine& mm) { mm.ctx.load_credit[0] = 3; }, 1},
        {"a local accumulator",
         [](TranslatedMachine&) {
             acc = 0;
             g_psx_cyc_local_acc = &acc;
             psx_cyc_regime_update();
         },
         0},
        {"loads untimed", [](TranslatedMachine&) { g_psx_load_delay = 0; }, 0},
        // The call's entry counts its exit the long way; the defer level a
        // native caller holds comes back as the loop's run leaves it.
        {"the last check at the helper, a level held",
         [](TranslatedMachine&) {
             g_psx_last_check_pc = kHelper;
             g_psx_cyc_bb_defer = 1;
         },
         1},
        // The helper leaves in the usual state with its level still held;
        // the return's entry then counts the long way, which the level and
        // the pc must be back in place for.
        {"the last check at the return address",
         [](TranslatedMachine&) { g_psx_last_check_pc = kResumeLabel; }, 1},
        {"every check asked for",
         [](TranslatedMachine&) {
             psx_render_pass_set(1);
             psx_exit_attention_store(g_psx_exit_attention | PSX_ATTEND_RENDER_PASS);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome plain{}, direct{};
        for (bool loop : {false, true}) {
            SetUp();
            usual_state();
            if (c.arrange != nullptr) c.arrange(m);
            g_psx_direct_left_usual = 1u - c.left_usual;
            const uint32_t pc = dispatch_all(loop);
            (loop ? direct : plain) = outcome(pc);
            (loop ? direct : plain).cycles += acc;
            EXPECT_EQ(m.dispatches, loop ? 1u : 3u);
            EXPECT_EQ(g_psx_direct_left_usual, c.left_usual);
            EXPECT_EQ(g_psx_direct_token, 0u);
            g_psx_cyc_local_acc = nullptr;
            psx_cyc_regime_update();
            acc = 0;
            usual_state_end();
            TearDown();
        }
        expect_same(direct, plain);
        EXPECT_EQ(plain.v0, 5u);
    }
}

// In the usual state the direct entries count their quiet exits without
// the full test: the maintenance exit, moved over every exit and entry of
// the run (the return's entry after a usual leave among them), still falls
// where the loop's run meets it, and runs the check there.
TEST_F(DirectCallsTest, TheMaintenanceExitFallsWhereTheLoopMeetsIt) {
    uint32_t on_entries = 0;  // runs where it fell on a routine's entry
    for (uint32_t ahead = 1; ahead <= 10; ahead++) {
        SCOPED_TRACE(ahead);
        Outcome plain{}, direct{};
        for (bool loop : {false, true}) {
            SetUp();
            usual_state();
            psx_quiet_exits_set(PSX_QUIET_EXIT_MAINTENANCE_MASK + 1u - ahead);
            const uint32_t pc = dispatch_all(loop);
            (loop ? direct : plain) = outcome(pc);
            EXPECT_EQ(m.dispatches, loop ? 1u : 3u);
            usual_state_end();
            TearDown();
        }
        expect_same(direct, plain);
        EXPECT_EQ(plain.v0, 5u);
        on_entries += plain.entry_checks != 0 ? 1u : 0u;
    }
    EXPECT_GE(on_entries, 3u);
}

// Where the call's exit commit, or the callee's leave's, has just moved the
// clock, no check can have run at this cycle: the quick tests of the call's
// entry and of the return's then skip the last check's pc, and the call's
// own road (its token tested at the routine's entry) asks no defer level,
// which every static copy holds. Wherever they pass, the full roads answer
// the same with the same effects; wherever they do not, they changed
// nothing and the full road is taken.
TEST_F(DirectCallsTest, TheQuickTestsAfterAMovedClockAgreeWithTheFullRoads) {
    const uint64_t token = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | kHarnessReturn;
    struct Seen {
        uint64_t quiet;
        uint32_t countdown, pc;
        int32_t defer;
        uint64_t entry_checks;
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [&] {
        return Seen{psx_quiet_exits(), g_psx_exit_countdown, m.ctx.pc, g_psx_cyc_bb_defer,
                    fake().dispatch_entry_checks};
    };
    enum Road { kCall, kCallRoad, kReturn, kRoads };
    const char* const road_names[kRoads] = {"the call", "the call's road", "the return"};
    const auto quick_test = [&](Road road, uint32_t address, uint32_t index, uint64_t t) {
        switch (road) {
            case kCall:
                return psx_game_direct_held_moved(&m.ctx, address, index, t) != 0;
            case kCallRoad:
                return psx_game_direct_token_quick(t) && psx_game_direct_moved_entry(&m.ctx, index);
            default:
                return psx_game_direct_return_quick(&m.ctx, address, index, t) != 0;
        }
    };
    struct Case {
        const char* what;
        void (*arrange)(uint32_t address);
        uint64_t token_bits;  // added to the loop's token
        // Per road, whether the quick test passes; kNever where the road
        // never meets the state (a static copy runs with a level above 0).
        int quick[kRoads];
    };
    constexpr int kNever = -1;
    const Case cases[] = {
        {"the usual case", nullptr, 0, {1, 1, 1}},
        {"the last check at the address, before the clock moved",
         [](uint32_t a) { g_psx_last_check_pc = a; },
         0,
         {1, 1, 1}},
        {"the maintenance exit next",
         [](uint32_t) { psx_quiet_exits_set(PSX_QUIET_EXIT_MAINTENANCE_MASK); },
         0,
         {0, 0, 0}},
        {"a check asked for",
         [](uint32_t) {
             psx_render_pass_set(1);
             psx_exit_attention_store(PSX_ATTEND_RENDER_PASS);
         },
         0,
         {0, 0, 0}},
        {"the code changed", [](uint32_t) { g_code_watch_stamp++; }, 0, {0, 0, 0}},
        {"a BIOS loop's token", nullptr, PSX_DIRECT_BIOS_LOOP, {0, 0, 0}},
        {"no level left in the token", nullptr, 0 - token + kHarnessReturn, {1, 0, 1}},
        {"no defer level", [](uint32_t) { g_psx_cyc_bb_defer = 0; }, 0, {0, kNever, kNever}},
    };
    for (Road road : {kCall, kCallRoad, kReturn}) {
        const uint32_t address = road == kReturn ? kResumeLabel : kHelper;
        const uint32_t index = uint32_t(psx_game_dispatch_lookup(address) - k_psx_game_dispatch);
        for (const Case& c : cases) {
            const int expected = c.quick[road];
            if (expected == kNever) continue;
            SCOPED_TRACE(std::string(c.what) + ", " + road_names[road]);
            const uint64_t t = token + c.token_bits;
            const auto arrange = [&] {
                SetUp();
                psx_exit_attention_store(0);
                translator_fake::arrive(kResumeProbe);  // the last check, then a commit
                psx_cycle_count += 2;
                g_psx_cyc_bb_defer = 1;
                m.ctx.pc = 0;
                if (c.arrange != nullptr) c.arrange(address);
            };
            arrange();
            const Seen before = seen();
            const bool quick = quick_test(road, address, index, t);
            EXPECT_EQ(quick, expected != 0);
            if (!quick) {
                EXPECT_TRUE(seen() == before);
                TearDown();
                continue;
            }
            const Seen after_quick = seen();
            EXPECT_EQ(after_quick.quiet, before.quiet + 1);
            TearDown();
            arrange();
            m.ctx.pc = address;
            if (road != kReturn) {
                EXPECT_EQ(psx_game_direct_enter_held(&m.ctx, address, index, t), 2);
            } else {
                psx_rt_static_defer_end();
                EXPECT_EQ(psx_game_direct_enter_usual_from(&m.ctx, address, index, t, 1u), 2);
                g_psx_cyc_bb_defer++;
            }
            EXPECT_TRUE(seen() == after_quick);
            TearDown();
        }
    }
}

// A routine that calls itself leaves in a known state other than the usual
// one (its last load still owes its credit) and says which: its own return
// goes on in the copy that starts from that state where the line there is
// cached, and its caller elsewhere takes the answer as a leave in another
// state. Each as the loop's run.
TEST_F(DirectCallsTest, ACallToItselfGoesOnInTheStateItsLeaveNamed) {
    constexpr uint32_t kCaller = 0x80011680u, kSelfResume = 0x80011614u;
    struct Case {
        const char* what;
        void (*arrange)();
        bool one_dispatch;
    };
    const Case cases[] = {
        {"the checks quiet", nullptr, true},
        {"the return's line cold", [] { g_psx_icache_tv[(kSelfResume >> 2) & 1023u] = 0; }, true},
        {"every check asked for", attend_everywhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome plain{}, direct{};
        for (bool loop : {false, true}) {
            SetUp();
            usual_state_all();
            if (c.arrange != nullptr) c.arrange();
            const uint32_t pc = dispatch_from(kCaller, loop, 1, 0x80011F00u);
            (loop ? direct : plain) = outcome(pc);
            EXPECT_EQ(pc, kHarnessReturn);
            EXPECT_EQ(m.ctx.gpr[V0], 3u);
            if (loop && c.one_dispatch) EXPECT_EQ(m.dispatches, 1u);
            usual_state_end();
            TearDown();
        }
        expect_same(direct, plain);
    }
}

// A call through a register from a static copy in the usual state enters a
// routine's own entry with the caller's level and that state, and goes on
// at the return address; a resume label, or any check asked for, takes the
// long way. Each as the loop's run.
TEST_F(DirectCallsTest, ACallThroughARegisterFromAStaticCopyRunsAsTheLoop) {
    constexpr uint32_t kRegCall = 0x80011700u;
    struct Case {
        const char* what;
        uint32_t target;
        bool attention;
        uint32_t v0, v1, direct_dispatches;
    };
    const Case cases[] = {
        {"a routine's entry", kHelper, false, 5, 9, 1},
        {"a resume label", kResumeLabel, false, 5, kUntouched, 1},
        {"a routine's entry, every check asked for", kHelper, true, 5, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome plain{}, direct{};
        for (bool loop : {false, true}) {
            SetUp();
            usual_state_all();
            if (c.attention) attend_everywhere();
            const uint32_t pc = dispatch_from(kRegCall, loop, c.target, 0);
            (loop ? direct : plain) = outcome(pc);
            EXPECT_EQ(pc, kHarnessReturn);
            EXPECT_EQ(m.ctx.gpr[V0], c.v0);
            EXPECT_EQ(m.ctx.gpr[V1], c.v1);
            if (loop) EXPECT_EQ(m.dispatches, c.direct_dispatches);
            usual_state_end();
            TearDown();
        }
        expect_same(direct, plain);
    }
}

// Where the loop would do anything else than call the callee or go on at
// the return address, the routine leaves to it, from the exact copy and
// from a static copy in the usual state. A pending escape only exists
// inside an exception, which keeps the static copy's gate shut: that case
// is the exact copy's alone.
TEST_F(DirectCallsTest, TheCallLeavesWhereTheLoopWouldNotOnlyCall) {
    struct Case {
        const char* what;
        uint32_t stop;
        void (*arrange)(TranslatedMachine&);
        uint32_t pc, dispatches, v0, v1;
        bool usual_too;
    };
    const Case cases[] = {
        {"the callee is the stop", kHelper, nullptr, kHelper, 1, 0, kUntouched, true},
        {"the return address is the stop", kResumeLabel, nullptr, kResumeLabel, 1, 0, 9, true},
        {"an escape is pending", kHarnessReturn,
         [](TranslatedMachine&) { g_rfe_escape_pending = 1; }, kHarnessReturn, 3, 5, 9, false},
        // The loop's full check refuses the callee and the loop ends there.
        {"the callee's code changed", kHarnessReturn,
         [](TranslatedMachine& mm) { mm.set_word(kHelper + 4, 0x2403000Au); }, kHelper, 2, 0,
         kUntouched, true},
        // The loop offers the address to the VSync query first: configured
        // once the verdicts were made, or before they were made again.
        {"the VSync query is offered the callee", kHarnessReturn,
         [](TranslatedMachine&) { psx_vsync_query_hle_configure(kHelper, 0, 0, 0, 0); },
         kHarnessReturn, 3, 5, 9, true},
        {"the VSync query is offered the return address", kHarnessReturn,
         [](TranslatedMachine&) { psx_vsync_query_hle_configure(kResumeLabel, 0, 0, 0, 0); },
         kHarnessReturn, 2, 5, 9, true},
        {"the verdicts made again with the callee offered", kHarnessReturn,
         [](TranslatedMachine& mm) {
             psx_vsync_query_hle_configure(kHelper, 0, 0, 0, 0);
             g_code_watch_stamp++;  // something moved: the verdicts are made again
             mm.run_loop(kResumeProbe, kHarnessReturn);
             mm.dispatches = 0;
             mm.ctx.gpr[V0] = mm.ctx.gpr[V1] = kUntouched;
             mm.ctx.gpr[RA] = kHarnessReturn;
         },
         kHarnessReturn, 3, 5, 9, true},
    };
    for (bool usual : {false, true}) {
        for (const Case& c : cases) {
            if (usual && !c.usual_too) continue;
            SCOPED_TRACE(std::string(c.what) + (usual ? ", usual state" : ""));
            SetUp();
            if (usual) usual_state();
            if (c.arrange != nullptr) c.arrange(m);
            EXPECT_EQ(m.run_loop(kResumeProbe, c.stop), c.pc);
            EXPECT_EQ(m.dispatches, c.dispatches);
            EXPECT_EQ(m.ctx.gpr[V0], c.v0);
            EXPECT_EQ(m.ctx.gpr[V1], c.v1);
            EXPECT_EQ(g_psx_cyc_bb_defer, 0);
            usual_state_end();
            TearDown();
        }
    }
    // With the offer gone the call is direct again.
    SetUp();
    EXPECT_EQ(m.run_loop(kResumeProbe, kHarnessReturn), kHarnessReturn);
    EXPECT_EQ(m.dispatches, 1u);
}

// A call through a register goes direct only to a routine's own entry with
// a level left; anywhere else it changes nothing and the loop takes it.
TEST_F(DirectCallsTest, ACallThroughARegisterGoesDirectOnlyToAnEntry) {
    const uint64_t token = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | kHarnessReturn;
    struct Case {
        const char* what;
        uint32_t address;
        uint64_t token;
        int direct;
    };
    const Case cases[] = {
        {"the helper's entry", kHelper, token, 1},
        {"no level left", kHelper, kHarnessReturn, 0},
        {"the loop's stop", kHelper, token - kHarnessReturn + kHelper, 0},
        {"a word inside the helper", kHelper + 4, token, 0},
        {"an unaligned address", kHelper + 2, token, 0},
        {"a BIOS call vector", 0xA0u, token, 0},
        {"outside the game's text", 0x80100000u, token, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m.ctx.pc = c.address;
        const uint64_t quiet = psx_quiet_exits();
        EXPECT_EQ(psx_game_direct_call(&m.ctx, c.address, c.token), c.direct);
        if (c.direct) {
            EXPECT_EQ(m.ctx.pc, kHarnessReturn);
            EXPECT_EQ(m.ctx.gpr[V1], 9u);  // the helper ran
            EXPECT_EQ(g_psx_direct_token, 0u);
        } else {
            EXPECT_EQ(m.ctx.pc, c.address);
            EXPECT_EQ(m.ctx.gpr[V1], kUntouched);
            EXPECT_EQ(psx_quiet_exits(), quiet);
        }
        TearDown();
    }
}

// The token's levels bound the nesting: with none left the call leaves; a
// routine entered without a token (any other dispatch) never calls itself.
TEST_F(DirectCallsTest, LevelsAndTheTokenDecideAlone) {
    struct Case {
        const char* what;
        uint64_t token;
        uint32_t pc;
    };
    const Case cases[] = {
        {"no token", 0, kHelper},
        {"no level left", kHarnessReturn, kHelper},
        {"one level", PSX_DIRECT_LEVEL | kHarnessReturn, kHarnessReturn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_psx_direct_token = c.token;
        func_80010100(&m.ctx);
        EXPECT_EQ(g_psx_direct_token, 0u);
        EXPECT_EQ(m.ctx.pc, c.pc);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
        TearDown();
    }
    // The dirty-RAM dispatcher's dispatch hands no token, whatever was left.
    g_psx_direct_token = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | kHarnessReturn;
    m.ctx.gpr[RA] = kHarnessReturn;
    ASSERT_EQ(psx_dispatch_game_compiled(&m.ctx, kResumeProbe), 1);
    EXPECT_EQ(m.ctx.pc, kHelper);
}

// The usual entry test: no credit in slots 0 to 31, slot 32 holding the
// pending wait's low byte, any current slot below 32, no last hand-over and
// nothing pending; it reads the fields as words, so each byte counts.
TEST_F(DirectCallsTest, TheUsualEntryTestTellsEveryTimingFieldApart) {
    constexpr uint32_t kPc = 0x800107D0u;
    const auto arrange = [&] {
        std::memset(m.ctx.load_credit, 0, sizeof m.ctx.load_credit);
        m.ctx.load_credit[PSX_NO_REG] = 5;
        m.ctx.credit_slot = 17;
        m.ctx.last_load_slot = PSX_NO_REG;
        m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.pending_load_wait = 0x105u;  // only the low byte is slot 32's
        g_psx_icache_tv[(kPc >> 2) & 1023u] = kPc;
    };
    const auto enters = [&] { return psx_rt_static_entry_open(&m.ctx, kPc) != 0; };
    const int32_t load_delay = g_psx_load_delay;
    g_psx_load_delay = 1;
    g_psx_cyc_bb_defer = 1;
    ASSERT_EQ(g_psx_cyc_regime, 0u);
    struct Case {
        const char* what;
        void (*change)(CPUState&);
        bool enters;
    };
    const Case cases[] = {
        {"usual", [](CPUState&) {}, true},
        {"slot 31 current", [](CPUState& c) { c.credit_slot = 31; }, true},
        {"credit in slot 0", [](CPUState& c) { c.load_credit[0] = 1; }, false},
        {"credit in slot 7", [](CPUState& c) { c.load_credit[7] = 1; }, false},
        {"credit in slot 8", [](CPUState& c) { c.load_credit[8] = 1; }, false},
        {"credit in slot 23", [](CPUState& c) { c.load_credit[23] = 1; }, false},
        {"credit in slot 31", [](CPUState& c) { c.load_credit[31] = 1; }, false},
        {"slot 32 off the wait", [](CPUState& c) { c.load_credit[PSX_NO_REG] = 4; }, false},
        {"the wait's low byte", [](CPUState& c) { c.pending_load_wait = 0x104u; }, false},
        {"the current slot 32", [](CPUState& c) { c.credit_slot = PSX_NO_REG; }, false},
        {"a last hand-over", [](CPUState& c) { c.last_load_slot = 17; }, false},
        {"a pending load", [](CPUState& c) { c.pending_load_reg = 2; }, false},
    };
    for (const Case& c : cases) {
        arrange();
        c.change(m.ctx);
        EXPECT_EQ(enters(), c.enters) << c.what;
    }
    g_psx_load_delay = load_delay;
}

// A recursive routine's return enters the copy that starts from the state
// its own leave put there: only where every credit, the slot, the last
// hand-over, the pending load and wait are that state, and the cache line,
// the plain regime, an empty batch and a defer level hold as for any copy.
TEST_F(DirectCallsTest, AKnownLeaveStateIsEnteredOnlyWhereItAllHolds) {
    constexpr uint32_t kPc = 0x800107D0u;
    // Slot 17 holding 4, the wait 5 (as a lw epilogue leaves it).
    constexpr uint64_t k2 = 0x0000000000000400ull, k4 = 0x0000000520201105ull;
    const auto arrange = [&] {
        std::memset(m.ctx.load_credit, 0, sizeof m.ctx.load_credit);
        psx_rt_credit_put64(&m.ctx, 32u, k4);
        m.ctx.load_credit[17] = 4;
        g_psx_icache_tv[(kPc >> 2) & 1023u] = kPc;
        g_psx_cyc_batch = 0;
        g_psx_cyc_bb_defer = 1;
    };
    const auto enters = [&] { return psx_rt_static_entry_known(&m.ctx, kPc, 0, 0, k2, 0, k4); };
    const int32_t load_delay = g_psx_load_delay;
    g_psx_load_delay = 1;
    arrange();
    ASSERT_EQ(g_psx_cyc_regime, 0u);
    EXPECT_TRUE(enters());
    struct Case {
        const char* what;
        void (*change)(CPUState&);
    };
    const Case cases[] = {
        {"another slot's credit", [](CPUState& c) { c.load_credit[0] = 1; }},
        {"less credit in the slot", [](CPUState& c) { c.load_credit[17] = 3; }},
        {"the last credit", [](CPUState& c) { c.load_credit[31] = 1; }},
        {"slot 32", [](CPUState& c) { c.load_credit[32] = 4; }},
        {"another current slot", [](CPUState& c) { c.credit_slot = 16; }},
        {"a last hand-over", [](CPUState& c) { c.last_load_slot = 17; }},
        {"a pending load", [](CPUState& c) { c.pending_load_reg = 2; }},
        {"a longer wait", [](CPUState& c) { c.pending_load_wait = 0x105u; }},
        {"the line cold", [](CPUState&) { g_psx_icache_tv[(kPc >> 2) & 1023u] = 0; }},
        {"cycles batched", [](CPUState&) { g_psx_cyc_batch = 1; }},
        {"no defer level", [](CPUState&) { g_psx_cyc_bb_defer = 0; }},
        {"load delays off", [](CPUState&) { g_psx_load_delay = 0; }},
    };
    for (const Case& c : cases) {
        arrange();
        g_psx_load_delay = 1;
        c.change(m.ctx);
        EXPECT_FALSE(enters()) << c.what;
    }
    g_psx_load_delay = load_delay;
}

}  // namespace
