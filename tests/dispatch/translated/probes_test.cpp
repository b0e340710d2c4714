// Translated probe functions (guest/tests/translated/probes.S) run through
// the game dispatcher: resume points, traps, RFE, fall-through, unaligned
// accesses, block cycle charges and the text guard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fakes/translator_runtime_fake.h"
#include "generated/psx_runtime.h"
#include "probes_decls.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/core/port_sync.h"
#include "runtime/dispatch/precise_slice.h"
#include "translated_harness.h"

namespace {

constexpr uint32_t kResumeProbe = 0x80010100u, kResumeLabel = 0x8001010Cu, kHelper = 0x80010300u;
constexpr uint32_t kData = 0x80100000u;
constexpr uint32_t kSentinel = 0xDEADBEEFu;

enum Reg : uint32_t {
    A0 = 4,
    A1 = 5,
    A2 = 6,
    V0 = 2,
    V1 = 3,
    T0 = 8,
    T1 = 9,
    T2 = 10,
    T7 = 15,
    RA = 31
};

// A loop probe's start: `ahead` quiet exits before the maintenance exit, the
// usual timing state with a load's wait open, a0 and a1 as given and v0
// clear.
void loop_start(TranslatedMachine& m, uint32_t ahead, uint32_t a0, uint32_t a1) {
    translator_fake::reset();
    psx_exit_attention_store(0);
    psx_quiet_exits_set(PSX_QUIET_EXIT_MAINTENANCE_MASK + 1u - ahead);
    std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
    m.ctx.load_credit[PSX_NO_REG] = 5;
    m.ctx.credit_slot = 0;
    m.ctx.last_load_slot = m.ctx.pending_load_reg = PSX_NO_REG;
    m.ctx.pending_load_wait = 5;
    m.ctx.gpr[A0] = a0;
    m.ctx.gpr[A1] = a1;
    m.ctx.gpr[V0] = 0;
}

class ProbesTest : public ::testing::Test {
protected:
    TranslatedMachine m;
    void SetUp() override { m.boot(guest_image_path("probes.exe")); }
    translator_fake::State& fake() { return translator_fake::state(); }
    // One dispatch of `address`, as the dirty-RAM dispatcher would make it.
    int dispatch_once(uint32_t address) {
        m.ctx.gpr[RA] = kHarnessReturn;
        translator_fake::arrive(address);
        return psx_dispatch_game_compiled(&m.ctx, address);
    }
};

TEST_F(ProbesTest, CallAndReturnThroughTheResumePoint) {
    EXPECT_EQ(m.call(kResumeProbe), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 5u);
    EXPECT_EQ(m.ctx.gpr[V1], 9u);
    EXPECT_EQ(m.dispatches, 3u);  // probe, helper, the probe resumed after the call
    // A check point at every block exit, with the address execution goes on at.
    EXPECT_EQ(fake().check_targets, (std::vector<uint32_t>{kHelper, kResumeLabel, kHarnessReturn}));
    EXPECT_EQ(fake().dispatch_entry_checks, 3u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(ProbesTest, ResumeRunsFromTheLabelOnlyAndKeepsTheLastEntry) {
    m.ctx.gpr[V0] = 100;
    m.ctx.gpr[T7] = kHarnessReturn;  // the probe returns through t7
    g_psx_last_fn_entry = 0x1234u;
    m.ctx.pc = kResumeLabel;
    func_80010100(&m.ctx);
    EXPECT_EQ(m.ctx.gpr[V0], 105u);
    EXPECT_EQ(m.ctx.pc, kHarnessReturn);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1234u);
}

TEST_F(ProbesTest, UnrelatedPcStartsAfresh) {
    m.ctx.gpr[V0] = 100;
    m.ctx.pc = 0x80012344u;
    func_80010100(&m.ctx);
    EXPECT_EQ(m.ctx.gpr[V0], 0u);
    EXPECT_EQ(m.ctx.pc, kHelper);  // left at the call
    EXPECT_EQ(m.ctx.gpr[RA], kResumeLabel);
    EXPECT_EQ(g_psx_last_fn_entry, kResumeProbe);
}

TEST_F(ProbesTest, LookupMatchesExactAddressesOnly) {
    const GameDispatchEntry* e = psx_game_dispatch_lookup(kResumeProbe);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->resume, 0u);
    const GameDispatchEntry* l = psx_game_dispatch_lookup(kResumeLabel);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->resume, kResumeLabel);
    EXPECT_EQ(l->routine, e->routine);
    EXPECT_EQ(l->first_range, e->first_range);
    for (uint32_t miss : {kResumeProbe + 2, kResumeProbe + 4, 0x00010100u, 0xA0010100u,
                          0x80010000u + k_psx_game_text_bytes, 0x8000FFFCu, 0x80200000u}) {
        SCOPED_TRACE(miss);
        EXPECT_EQ(psx_game_is_function_entry(miss), 0);
        EXPECT_EQ(psx_game_text_native_ok(miss), 0);
        EXPECT_EQ(psx_dispatch_game_compiled(&m.ctx, miss), 0);
    }
    EXPECT_EQ(psx_game_address_in_text(0x80010000u), 1);
    EXPECT_EQ(psx_game_address_in_text(0x00010000u + k_psx_game_text_bytes - 4), 1);
    EXPECT_EQ(psx_game_address_in_text(0x80010000u + k_psx_game_text_bytes), 0);
    EXPECT_EQ(psx_game_address_in_text(0x8000FFFCu), 0);
    EXPECT_EQ(g_psx_cps_mode, 1u);
}

TEST_F(ProbesTest, ChangedTextRefusesEveryRecordOfItsRoutine) {
    const uint32_t word = m.word(kResumeProbe + 0x10);  // the routine's return jump
    m.set_word(kResumeProbe + 0x10, 0);
    for (uint32_t a : {kResumeProbe, kResumeLabel}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(psx_game_is_function_entry(a), 1);
        EXPECT_EQ(psx_game_text_native_ok(a), 0);
        EXPECT_EQ(psx_game_text_native_ok_full(a), 0);
        EXPECT_EQ(dispatch_once(a), 0);
    }
    EXPECT_EQ(psx_game_text_native_ok(kHelper), 1);  // other routines still run
    m.set_word(kResumeProbe + 0x10, word);
    EXPECT_EQ(psx_game_text_native_ok(kResumeLabel), 1);
    EXPECT_EQ(m.call(kResumeProbe), kHarnessReturn);
}

struct OverflowCase {
    uint32_t fn, a0, a1;
    bool traps;
    uint32_t result;
};

TEST_F(ProbesTest, OverflowTrapsAndLeavesTheDestination) {
    const OverflowCase cases[] = {
        {0x80010400u, 0x7FFFFFFFu, 1, true, 0},
        {0x80010400u, 0x80000000u, 0xFFFFFFFFu, true, 0},
        {0x80010400u, 5, 0xFFFFFFFDu, false, 2},
        {0x80010480u, 0x7FFFFFFFu, 0, true, 0},
        {0x80010480u, 0x80000000u, 0, false, 0x80007FFFu},
        {0x80010500u, 0x80000000u, 1, true, 0},
        {0x80010500u, 0, 0x80000000u, true, 0},
        {0x80010500u, 5, 7, false, 0xFFFFFFFEu},
    };
    for (const OverflowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fn << " " << c.a0 << " " << c.a1);
        translator_fake::reset();
        m.ctx.gpr[A0] = c.a0;
        m.ctx.gpr[A1] = c.a1;
        m.ctx.gpr[T0] = kSentinel;
        EXPECT_EQ(dispatch_once(c.fn), 1);
        if (c.traps) {
            EXPECT_EQ(m.ctx.gpr[T0], kSentinel);
            ASSERT_EQ(fake().overflow_pcs.size(), 1u);
            EXPECT_EQ(fake().overflow_pcs[0], c.fn);  // the trap sees the instruction's pc
            EXPECT_EQ(m.ctx.pc, c.fn);
        } else {
            EXPECT_EQ(m.ctx.gpr[T0], c.result);
            EXPECT_TRUE(fake().overflow_pcs.empty());
            EXPECT_EQ(m.ctx.pc, kHarnessReturn);
        }
    }
}

TEST_F(ProbesTest, RfeShiftsTheModeStackAndKeepsBitsFourAndFive) {
    const struct {
        uint32_t before, after;
    } cases[] = {{0x3Cu, 0x3Fu}, {0x0Cu, 0x03u}, {0x30u, 0x3Cu}, {0x0040000Fu, 0x00400003u}};
    for (uint32_t fn : {0x80010580u, 0x80010D00u}) {  // alone, and in the delay slot of `jr`
        for (const auto& c : cases) {
            translator_fake::reset();
            m.ctx.cop0[12] = c.before;
            EXPECT_EQ(m.call(fn), kHarnessReturn);
            EXPECT_EQ(m.ctx.cop0[12], c.after) << std::hex << fn << " " << c.before;
            EXPECT_EQ(fake().rfe_escapes, 1);
        }
    }
}

TEST_F(ProbesTest, MisalignedStoreTrapsBeforeStoring) {
    m.ctx.gpr[A0] = kData + 1;
    m.ctx.gpr[A1] = 0x11223344u;
    m.ctx.gpr[V0] = 0;
    EXPECT_EQ(dispatch_once(0x80010600u), 1);
    ASSERT_EQ(fake().unaligned.size(), 2u);
    EXPECT_EQ(fake().unaligned[0], kData + 1);
    EXPECT_EQ(fake().unaligned[1], 0x80010600u);
    EXPECT_EQ(m.word(kData), 0u);
    EXPECT_EQ(m.ctx.gpr[V0], 0u);

    m.ctx.gpr[A0] = kData + 4;
    EXPECT_EQ(m.call(0x80010600u), kHarnessReturn);
    EXPECT_EQ(m.word(kData + 4), 0x11223344u);
    EXPECT_EQ(m.ctx.gpr[V0], 1u);
    EXPECT_EQ(g_debug_last_store_pc, 0x80010600u);
}

TEST_F(ProbesTest, SyscallContinuesOrLeavesAsTheTrapAnswers) {
    EXPECT_EQ(m.call(0x80010680u), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 1u);
    ASSERT_EQ(fake().syscalls.size(), 1u);
    EXPECT_EQ(fake().syscalls[0], 0x80010684u);

    fake().syscall_answer = 1;
    EXPECT_EQ(dispatch_once(0x80010680u), 1);
    EXPECT_EQ(m.ctx.gpr[V0], 0u);
    EXPECT_EQ(m.ctx.pc, 0x80010684u);
}

TEST_F(ProbesTest, FallThroughCallsTheNextRoutineWhileItsTextHolds) {
    EXPECT_EQ(dispatch_once(0x80010700u), 1);
    EXPECT_EQ(m.ctx.pc, kHarnessReturn);  // one dispatch ran both functions
    EXPECT_EQ(m.ctx.gpr[V0], 7u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010708u);

    const uint32_t word = m.word(0x80010710u);
    m.set_word(0x80010710u, 0x24420010u);  // the second function's delay slot, changed
    EXPECT_EQ(dispatch_once(0x80010700u), 1);
    EXPECT_EQ(m.ctx.pc, 0x80010708u);
    EXPECT_EQ(m.ctx.gpr[V0], 3u);
    m.set_word(0x80010710u, word);
}

TEST_F(ProbesTest, LoopBranchesBackInsideTheRoutine) {
    m.ctx.gpr[A0] = 10;
    EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 30u);
    EXPECT_EQ(m.dispatches, 1u);
    // Every block exit is a check point: nine back edges, the loop exit and the return.
    EXPECT_EQ(fake().checks, 11u);
}

// With nothing asking for it, a block exit only counts as quiet; the check
// runs again once something does, and at every 16,384th quiet exit.
TEST_F(ProbesTest, QuietBlockExitsSkipTheCheck) {
    psx_exit_attention_store(0);
    psx_idle_skip_set_enabled(0);
    i_stat = 0;
    m.ctx.gpr[A0] = 10;
    EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 30u);
    EXPECT_EQ(fake().checks, 0u);
    EXPECT_EQ(psx_quiet_exits(), 11u);

    m.ctx.cop0[PSX_COP0_CAUSE] = m.ctx.cop0[PSX_COP0_SR] = 0x100u;  // a software line
    psx_exit_attention_note_cause(&m.ctx);
    m.ctx.gpr[A0] = 10;
    EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
    EXPECT_EQ(fake().checks, 11u);
    m.ctx.cop0[PSX_COP0_CAUSE] = m.ctx.cop0[PSX_COP0_SR] = 0;
    psx_exit_attention_note_cause(&m.ctx);

    // Ten quiet exits, then the 16,384th goes to the runtime, which counts it.
    psx_quiet_exits_set(PSX_QUIET_EXIT_MAINTENANCE_MASK - 10);
    m.ctx.gpr[A0] = 10;
    EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
    EXPECT_EQ(fake().checks, 12u);
    EXPECT_EQ(fake().check_targets.back(), kHarnessReturn);
    EXPECT_EQ(psx_quiet_exits(), PSX_QUIET_EXIT_MAINTENANCE_MASK);
}

// A block exit first looks at the lines without SR; a line or software line
// that SR keeps from interrupting still makes a quiet exit, one SR lets
// through makes the check at every exit.
TEST_F(ProbesTest, BlockExitsCheckExactlyWhenSrLetsALineThrough) {
    struct Row {
        const char* what;
        uint32_t stat, mask, cause, sr;
        uint64_t checks;
    };
    const Row rows[] = {
        {"nothing pending", 0, 0, 0, 0x401u, 0},
        {"a line pending, SR keeps it out", 1, 1, 0, 0x400u, 0},
        {"a line pending, interrupts off", 1, 1, 0, 0x001u, 0},
        {"a line pending but not in the mask", 1, 0, 0, 0x401u, 0},
        {"a line pending, SR lets it through", 4, 4, 0, 0x401u, 11},
        {"a software line SR keeps out", 0, 0, 0x100u, 0x200u, 0},
        {"a software line SR lets through", 0, 0, 0x200u, 0x201u, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        translator_fake::reset();
        psx_exit_attention_store(0);
        psx_idle_skip_set_enabled(0);
        i_stat = row.stat;
        i_mask = row.mask;
        psx_exit_attention_note_lines();
        m.ctx.cop0[PSX_COP0_CAUSE] = row.cause;
        psx_exit_attention_note_cause(&m.ctx);
        m.ctx.cop0[PSX_COP0_SR] = row.sr;
        const uint64_t quiet = psx_quiet_exits();
        m.ctx.gpr[A0] = 10;
        EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
        EXPECT_EQ(m.ctx.gpr[V0], 30u);
        EXPECT_EQ(fake().checks, row.checks);
        EXPECT_EQ(psx_quiet_exits() - quiet, 11u - row.checks);
        i_stat = i_mask = 0;
        m.ctx.cop0[PSX_COP0_SR] = m.ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_exit_attention_note_cause(&m.ctx);
    }
}

// Translated MTC0 to CAUSE keeps the attention word's software-line bit, so
// the block exit right after the write makes the check a raised line needs
// and a cleared one lets it go quiet again.
TEST_F(ProbesTest, TranslatedCauseWritesKeepTheSoftwareLineBit) {
    constexpr uint32_t kCauseProbe = 0x80010F80u;
    struct Row {
        const char* what;
        uint32_t before, written;
        uint64_t checks;
    };
    const Row rows[] = {
        {"a software line raised", 0, 0x100u, 1},
        {"the other software line raised", 0, 0x200u, 1},
        {"the line cleared", 0x300u, 0, 0},
        {"only other bits written", 0, 0x400u | 0x7Cu, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        translator_fake::reset();
        psx_exit_attention_store(0);
        psx_idle_skip_set_enabled(0);
        i_stat = i_mask = 0;
        m.ctx.cop0[PSX_COP0_SR] = 0x301u;  // both software lines let through
        m.ctx.cop0[PSX_COP0_CAUSE] = row.before;
        psx_exit_attention_note_cause(&m.ctx);
        m.ctx.gpr[A0] = row.written;
        EXPECT_EQ(m.call(kCauseProbe), kHarnessReturn);
        EXPECT_EQ(m.ctx.cop0[PSX_COP0_CAUSE], row.written);
        EXPECT_EQ(g_psx_exit_attention,
                  (row.written & 0x300u) ? uint32_t(PSX_ATTEND_SOFT_LINES) : 0u);
        EXPECT_EQ(fake().checks, row.checks);
        m.ctx.cop0[PSX_COP0_SR] = m.ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_exit_attention_note_cause(&m.ctx);
    }
}

// The interrupt check at a routine entry is made by the dispatcher itself
// only while the runtime's check would just count a quiet exit; otherwise
// the runtime's check runs. The slicer takes the routine's first block, so
// only the entry counts.
TEST_F(ProbesTest, DispatchEntryIsQuietOnlyWhenTheCheckWouldBe) {
    struct Row {
        const char* what;
        std::function<void(TranslatedMachine&)> arrange;
        bool already_checked;
        uint64_t full_checks, quiet_counted;
        uint32_t last_pc_xor = 0;  // where the last check was, against the entry
    };
    const Row rows[] = {
        {"nothing asks", [](TranslatedMachine&) {}, false, 0, 1},
        {"checked at this pc and cycle already", [](TranslatedMachine&) {}, true, 0, 0},
        {"checked at this cycle, at another pc", [](TranslatedMachine&) {}, true, 0, 1, 4u},
        {"checked at this pc through another segment", [](TranslatedMachine&) {}, true, 0, 0,
         0x20000000u},
        {"a batch is open", [](TranslatedMachine&) { g_psx_cyc_batch = 3; }, false, 1, 0},
        {"the attention word", [](TranslatedMachine&) { psx_exit_attention_store(1); }, false, 1,
         0},
        {"a line SR lets interrupt",
         [](TranslatedMachine& mm) {
             i_stat = i_mask = 1u;
             psx_exit_attention_note_lines();
             mm.ctx.cop0[PSX_COP0_SR] = 0x401u;
         },
         false, 1, 0},
        {"the 16,384th quiet exit",
         [](TranslatedMachine&) { psx_quiet_exits_set(PSX_QUIET_EXIT_MAINTENANCE_MASK); }, false, 1,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        translator_fake::reset();
        psx_exit_attention_store(0);
        psx_idle_skip_set_enabled(0);
        i_stat = i_mask = 0;
        m.ctx.cop0[PSX_COP0_SR] = m.ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_precise_slice_set(1);
        fake().slice_answer = 1;
        fake().entry_already_checked = row.already_checked;
        row.arrange(m);
        const uint64_t quiet = psx_quiet_exits();
        m.ctx.gpr[RA] = kHarnessReturn;
        translator_fake::arrive(kHelper ^ row.last_pc_xor);
        EXPECT_EQ(psx_dispatch_game_compiled(&m.ctx, kHelper), 1);
        EXPECT_EQ(fake().dispatch_entry_checks, row.full_checks);
        EXPECT_EQ(psx_quiet_exits() - quiet, row.quiet_counted);
        EXPECT_EQ(fake().slices.size(), 2u);  // the routine ran
        psx_precise_slice_set(0);
        i_stat = i_mask = 0;
        m.ctx.cop0[PSX_COP0_SR] = 0;
    }
}

TEST_F(ProbesTest, UnalignedWordLoadsAndStoresMergeBytes) {
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t a = kData + i;
        translator_fake::ram_write8(a, 0x10 + i);
    }
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        m.ctx.gpr[A0] = kData + k;
        EXPECT_EQ(m.call(0x80010B00u), kHarnessReturn);
        const uint32_t b = 0x10 + k;
        EXPECT_EQ(m.ctx.gpr[V0], b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
    }
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        for (uint32_t i = 0; i < 12; i++) translator_fake::ram_write8(kData + 32 + i, 0xEE);
        m.ctx.gpr[A0] = kData + 36 + k;
        m.ctx.gpr[A1] = 0xAABBCCDDu;
        EXPECT_EQ(m.call(0x80010B80u), kHarnessReturn);
        for (uint32_t i = 0; i < 12; i++) {
            const uint32_t at = 36 + k;
            uint32_t want = 0xEE;
            if (32 + i >= at && 32 + i < at + 4) want = (0xAABBCCDDu >> (8 * (32 + i - at))) & 0xFF;
            EXPECT_EQ(translator_fake::ram_read8(kData + 32 + i), want) << i;
        }
    }
}

TEST_F(ProbesTest, PreciseSliceIsOfferedEveryBlockAndCanRunIt) {
    psx_precise_slice_set(1);
    m.ctx.gpr[A0] = 2;
    EXPECT_EQ(m.call(0x80010A00u), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 6u);
    // entry block (1 insn), loop body twice (4 each), exit block (2)
    const std::vector<uint32_t> want = {0x80010A00u, 1, 0x80010A04u, 4,
                                        0x80010A04u, 4, 0x80010A14u, 2};
    EXPECT_EQ(fake().slices, want);

    translator_fake::reset();
    psx_precise_slice_set(1);
    fake().slice_answer = 1;
    EXPECT_EQ(dispatch_once(0x80010A00u), 1);
    EXPECT_EQ(m.ctx.pc, 0x80010A04u);  // as the slicer left it
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

// The same where the blocks' static copies could run (every line cached,
// loads timed): a block the slicer turns down runs in its exact copy, so the
// blocks it runs on into without a branch are offered too, after a store
// through the callback as after plain code.
TEST_F(ProbesTest, PreciseSliceIsOfferedEveryBlockWhereTheStaticCopiesCouldRun) {
    const struct {
        uint32_t fn;
        std::vector<uint32_t> want;
    } cases[] = {
        {0x80010A00u, {0x80010A00u, 1, 0x80010A04u, 4, 0x80010A04u, 4, 0x80010A14u, 2}},
        {0x80010A80u, {0x80010A80u, 1, 0x80010A84u, 5, 0x80010A84u, 5, 0x80010A98u, 2}},
    };
    g_psx_load_delay = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fn);
        translator_fake::reset();
        for (uint32_t a = 0x80010000u; a < 0x80011100u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = a;
        psx_precise_slice_set(1);
        m.ctx.gpr[A0] = 2;
        m.ctx.gpr[A1] = kData;
        m.ctx.gpr[V0] = 0;
        EXPECT_EQ(m.call(c.fn), kHarnessReturn);
        EXPECT_EQ(m.ctx.gpr[V0], 6u);
        EXPECT_EQ(fake().slices, c.want);
        psx_precise_slice_set(0);
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    g_psx_load_delay = -1;
}

TEST_F(ProbesTest, FunctionsSharingCodeShareOneBodyWithAnEntryEach) {
    const uint32_t first = 0x80010C00u, second = 0x80010C40u, tail = 0x80010C0Cu;
    const GameDispatchEntry* e1 = psx_game_dispatch_lookup(first);
    const GameDispatchEntry* e2 = psx_game_dispatch_lookup(second);
    const GameDispatchEntry* l = psx_game_dispatch_lookup(tail);
    ASSERT_TRUE(e1 && e2 && l);
    EXPECT_EQ(e1->routine, &func_80010C00);
    EXPECT_EQ(e2->routine, &func_80010C40);
    EXPECT_EQ(l->routine, &func_80010C00);
    EXPECT_EQ(l->resume, tail);
    EXPECT_EQ(e1->first_range, e2->first_range);

    const struct {
        uint32_t fn, a0, v0_before, v0_after;
    } cases[] = {{first, 0, 10, 11}, {first, 1, 10, 16}, {second, 0, 10, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fn << " a0=" << c.a0);
        m.ctx.gpr[A0] = c.a0;
        m.ctx.gpr[V0] = c.v0_before;
        EXPECT_EQ(m.call(c.fn), kHarnessReturn);
        EXPECT_EQ(m.ctx.gpr[V0], c.v0_after);
        EXPECT_EQ(m.dispatches, 1u);  // the jump into the shared tail stays inside the body
        EXPECT_EQ(g_psx_last_fn_entry, c.fn);
        m.dispatches = 0;
    }

    g_psx_last_fn_entry = 0x1234u;
    m.ctx.gpr[V0] = 40;
    m.ctx.gpr[RA] = kHarnessReturn;
    m.ctx.pc = tail;
    psx_alias_body_80010C00(&m.ctx, second);  // a resume label wins over the entry
    EXPECT_EQ(m.ctx.gpr[V0], 41u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1234u);
}

TEST_F(ProbesTest, GteMovesCommandsAndCoprocessorLoadsAndStores) {
    m.ctx.gpr[A0] = 0x00050006u;
    m.ctx.gpr[A1] = 0x1234u;
    m.ctx.gpr[6] = kData;
    m.set_word(kData + 4, 0xABCDu);
    EXPECT_EQ(m.call(0x80010D80u), kHarnessReturn);
    EXPECT_EQ(m.ctx.gpr[V0], 0x00050006u);
    EXPECT_EQ(m.ctx.gpr[V1], 0x1234u);
    EXPECT_EQ(m.word(kData), 0x00050006u);   // SWC2 of data register 0
    EXPECT_EQ(fake().gte_data[9], 0xABCDu);  // LWC2 into data register 9
    EXPECT_EQ(fake().gte_commands, (std::vector<uint32_t>{0x00180001u}));
    EXPECT_EQ(fake().precision_stores, (std::vector<uint32_t>{kData, 0}));
    EXPECT_EQ(g_debug_last_store_pc, 0x80010D94u);
}

// Cycles the header helpers charge for a sequence, on a context of their own.
uint64_t helper_cycles(const std::function<void(CPUState*)>& seq) {
    CPUState c{};
    c.pending_load_reg = PSX_NO_REG;
    c.last_load_slot = PSX_NO_REG;
    const uint64_t before = psx_get_cycle_count();
    seq(&c);
    psx_cyc_batch_flush();
    return psx_get_cycle_count() - before;
}

constexpr uint32_t bit(uint32_t r) { return 1u << r; }

TEST_F(ProbesTest, BlockChargesEqualTheHeaderHelpersSum) {
    const uint32_t d = kData;
    const struct {
        const char* name;
        uint32_t fn;
        std::function<void(CPUState*)> seq;
    } blocks[] = {
        {"alu", 0x80010800u,
         [](CPUState* c) {
             psx_cyc_step(c, bit(T0) | bit(T1) | bit(T2));
             psx_cyc_step(c, bit(T0) | bit(T1) | bit(T2));
             psx_cyc_step(c, bit(T0) | bit(T1) | bit(T2));
             psx_cyc_step(c, bit(RA));
             psx_cyc_step(c, 1);
         }},
        {"loads", 0x80010880u,
         [d](CPUState* c) {
             psx_cyc_load_word(c, d, T0, bit(A0));
             psx_cyc_load_word(c, d + 4, T1, bit(A0));
             psx_cyc_step(c, bit(T0) | bit(T1) | bit(T2));
             psx_cyc_step(c, bit(RA));
             psx_cyc_step(c, 1);
         }},
        {"load-use", 0x80010900u,
         [d](CPUState* c) {
             psx_cyc_load_word(c, d, T0, bit(A0));
             psx_cyc_step(c, bit(T0) | bit(T1));
             psx_cyc_load_word(c, d + 4, T0, bit(A0));
             psx_cyc_step(c, bit(RA));
             psx_cyc_step(c, 1);
         }},
        {"same-dest", 0x80010980u,
         [d](CPUState* c) {
             psx_cyc_step(c, bit(A0) | bit(T0));
             psx_cyc_load_word(c, d + 8, T1, bit(A0));
             psx_cyc_load_word(c, d + 12, T1, bit(A0));
             psx_cyc_step(c, bit(RA));
             psx_cyc_step(c, 1);
         }},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        const uint64_t want = helper_cycles(b.seq);
        m.ctx = CPUState{m.ctx};
        m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.last_load_slot = PSX_NO_REG;
        m.ctx.credit_slot = 0;
        std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
        m.ctx.gpr[A0] = d;
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(dispatch_once(b.fn), 1);
        EXPECT_EQ(m.ctx.pc, kHarnessReturn);
        EXPECT_EQ(psx_get_cycle_count() - before, want);
        EXPECT_EQ(g_psx_cyc_batch, 0u);
    }
    EXPECT_EQ(helper_cycles(blocks[0].seq), 5u);
}

// What a run leaves that timing depends on.
struct TimingState {
    uint64_t cycles;
    uint8_t credit[33];
    uint8_t slot, last, pending;
    uint32_t wait, v0;
    bool operator==(const TimingState& o) const {
        return cycles == o.cycles && std::equal(credit, credit + 33, o.credit) && slot == o.slot &&
               last == o.last && pending == o.pending && wait == o.wait && v0 == o.v0;
    }
};

// The timing fields a run left in ctx, with the cycles it took.
TimingState timing_state(const CPUState& ctx, uint64_t cycles) {
    TimingState t{cycles,
                  {},
                  ctx.credit_slot,
                  ctx.last_load_slot,
                  ctx.pending_load_reg,
                  ctx.pending_load_wait,
                  ctx.gpr[V0]};
    std::copy(std::begin(ctx.load_credit), std::end(ctx.load_credit), t.credit);
    return t;
}

// A block whose first fetch hits takes the copy that follows its timing at
// translation time when the entry state is the usual one, the exact copy
// otherwise (the cache model is off, so the fetches charge nothing either
// way). Both must leave the same cycles and the same timing fields, from
// usual and unusual entry states alike.
TEST_F(ProbesTest, StaticCopiesLeaveWhatTheExactOnesLeave) {
    // `stale`: a credit in a register besides the current slot, which the
    // runtime's own steps never leave but a loaded state may hold; every
    // routine reads ra, whose credit the exact copy then clears.
    struct Entry {
        const char* what;
        uint8_t credit32, last;
        uint32_t wait;
        uint8_t stale;
    };
    const Entry entries[] = {
        {"usual", 5, PSX_NO_REG, 5, 0},
        {"no wait pending", 0, PSX_NO_REG, 0, 0},
        {"a load's hand-over last", 5, T2, 5, 0},
        {"slot 32 apart from the wait", 3, PSX_NO_REG, 5, 0},
        {"a credit left in ra", 5, PSX_NO_REG, 5, 3},
    };
    struct Routine {
        uint32_t fn, a0, a1, a2;
        bool traps = false;
    };
    // The store loop's head is entered from the store's block with cycles
    // batched; with a1 in the scratchpad its loads leave for the exact copy.
    // The port read probe's byte and word go through the runtime's timed
    // load from a port, RAM or (leaving for the exact copy) the scratchpad.
    const Routine routines[] = {{0x80010800u, kData, 0, 0},
                                {0x80010880u, kData, 0, 0},
                                {0x80010900u, kData, 0, 0},
                                {0x80010980u, kData, 0, 0},
                                {0x80010A00u, 10, 0, 0},
                                {0x80010A80u, 10, kData, 0},
                                {0x80010A80u, 10, 0x1F800000u, 0},
                                {0x80011000u, 0, kData, 0},
                                {0x80011000u, 0, kData, kData + 4},
                                {0x80011000u, 0, 0x1F8010F0u, kData + 4},
                                {0x80011000u, 0, 0x1F800000u, 0x1F800004u},
                                // The first load, then a store, misaligned:
                                // each traps where the exact copy traps.
                                {0x80010880u, kData + 2, 0, 0, true},
                                {0x80010880u, kData + 0x1F800001u, 0, 0, true},
                                {0x80010980u, kData + 2, 0, 0, true}};
    g_psx_load_delay = 1;
    m.set_word(kData, 7);
    m.set_word(kData + 4, 9);
    auto run = [&](const Routine& r, const Entry& e, bool hits) {
        for (uint32_t a = 0x80010000u; a < 0x80011100u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits ? a : 1u;
        std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
        m.ctx.load_credit[PSX_NO_REG] = e.credit32;
        m.ctx.load_credit[RA] = e.stale;
        m.ctx.credit_slot = 0;
        m.ctx.last_load_slot = e.last;
        m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.pending_load_wait = e.wait;
        m.ctx.gpr[A0] = r.a0;
        m.ctx.gpr[A1] = r.a1;
        m.ctx.gpr[A2] = r.a2;
        m.ctx.gpr[V0] = 0;
        fake().unaligned.clear();
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(dispatch_once(r.fn), 1);
        return timing_state(m.ctx, psx_get_cycle_count() - before);
    };
    for (const Routine& r : routines) {
        for (const Entry& e : entries) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << r.fn << " a0=" << r.a0 << " a1=" << r.a1 << " " << e.what);
            const TimingState fast = run(r, e, true);
            const std::vector<uint32_t> fast_traps = fake().unaligned;
            EXPECT_TRUE(fast == run(r, e, false));
            EXPECT_EQ(fast_traps, fake().unaligned);
            EXPECT_EQ(fast_traps.size(), r.traps ? 2u : 0u);
            if (r.fn == 0x80010A80u) EXPECT_EQ(fast.v0, 30u);
            if (r.fn == 0x80011000u && r.a1 == kData && r.a2 == kData + 4) EXPECT_EQ(fast.v0, 16u);
        }
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    g_psx_load_delay = -1;
}

// A static copy that runs on into the next block without a branch carries
// the cycles it owes into that block's copy. Where the next block's fetch
// (or a later one) misses, the carried cycles must reach the exact copy
// with the rest: the store loop's store block runs on into its head.
TEST_F(ProbesTest, CyclesCarriedIntoTheNextBlockReachTheExactCopyOnAMiss) {
    constexpr uint32_t kLoop = 0x80010A80u;
    const struct {
        const char* what;
        uint32_t miss;  // the one word whose fetch misses (0: none)
    } cases[] = {
        {"no miss", 0},
        {"the head the store's block runs on into", kLoop + 4},
        {"the loop's branch after the head", kLoop + 0x10},
        {"the leave after the loop", kLoop + 0x18},
    };
    // The bus's own callbacks and a quiet line, so that the store is made in
    // line and the copy goes on.
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    auto run = [&](uint32_t miss, bool hits) {
        for (uint32_t a = 0x80010000u; a < 0x80011100u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits && a != miss ? a : 1u;
        std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
        g_ram_store_lines[(kData & 0x1FFFFFu) >> PSX_LINE_SHIFT] = PSX_LINE_QUIET;
        std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
        m.ctx.load_credit[PSX_NO_REG] = 5;
        m.ctx.credit_slot = 0;
        m.ctx.last_load_slot = m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.pending_load_wait = 5;
        m.ctx.gpr[A0] = 4;
        m.ctx.gpr[A1] = kData;
        m.ctx.gpr[V0] = 0;
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(dispatch_once(kLoop), 1);
        return timing_state(m.ctx, psx_get_cycle_count() - before);
    };
    // With a miss the exact copies run from there on, each miss costing
    // nothing with the cache model off: the same cycles as every block's
    // exact copy.
    const TimingState exact = run(0, false);
    EXPECT_EQ(exact.v0, 12u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TimingState fast = run(c.miss, true);
        EXPECT_TRUE(fast == exact) << fast.cycles << " / " << exact.cycles << " cycles";
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_psx_load_delay = -1;
}

// A static copy keeps the store count and the last store's pc of its quiet
// stores to itself and puts them in place where the runtime may look: at
// its end, at a side exit (a cache miss after the stores, a misaligned
// store, a store through the callback) and before such a store. Each run
// must leave what the exact copy leaves.
// A loop whose iterations run whole in its loop copies (two paths, a store
// on one, an edge inside the body): wherever the maintenance exit or a
// device's deadline falls in an iteration, the run leaves the clock, the
// quiet exits, the checks and the words that the exact copies leave.
TEST_F(ProbesTest, LoopCopiesMeetTheMaintenanceExitAndDeadlinesWhereTheBlocksDo) {
    constexpr uint32_t kSplitLoop = 0x80011300u;
    const uint32_t words[] = {1, 7, 3, 9, 9, 0, 5, 2, 8, 4, 6, 1};
    constexpr uint32_t kWords = sizeof words / sizeof words[0];
    struct Seen {
        uint64_t cycles, quiet, serviced;  // serviced: the clock at the last device service
        std::vector<uint32_t> targets;
        uint32_t v0, zeroed;
        bool operator==(const Seen& o) const {
            return cycles == o.cycles && quiet == o.quiet && serviced == o.serviced &&
                   targets == o.targets && v0 == o.v0 && zeroed == o.zeroed;
        }
    };
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    auto run = [&](uint32_t ahead, uint32_t due, bool hits) {
        for (uint32_t a = 0x80010000u; a < 0x80011400u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits ? a : 1u;
        std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
        g_ram_store_lines[(kData & 0x1FFFFFu) >> PSX_LINE_SHIFT] = PSX_LINE_QUIET;
        for (uint32_t i = 0; i < kWords; i++) m.set_word(kData + 4 * i, words[i]);
        loop_start(m, ahead, kData, kWords);
        const uint64_t before = psx_get_cycle_count();
        g_psx_port_lazy.synced = before;
        psx_next_service_cycle = due == 0 ? ~0ull : before + due;
        EXPECT_EQ(dispatch_once(kSplitLoop), 1);
        Seen s{psx_get_cycle_count() - before, psx_quiet_exits(), g_psx_port_lazy.synced - before,
               fake().check_targets,           m.ctx.gpr[V0],     0};
        for (uint32_t i = 0; i < kWords; i++) s.zeroed += m.word(kData + 4 * i) == 0 ? 1u : 0u;
        psx_next_service_cycle = ~0ull;
        return s;
    };
    for (uint32_t ahead = 1; ahead <= 30; ahead++) {
        for (uint32_t due : {0u, 9u, 23u, 41u, 80u, 131u, 200u}) {
            SCOPED_TRACE(testing::Message() << "maintenance exit " << ahead << ", due " << due);
            const Seen fast = run(ahead, due, true);
            EXPECT_TRUE(fast == run(ahead, due, false));
            EXPECT_EQ(fast.v0, 6u);
            EXPECT_EQ(fast.zeroed, 7u);
        }
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    g_psx_load_delay = -1;
}

// A loop whose iterations spend many cycles to each exit runs on in its loop
// copies until their budget, held to a bound of its own, runs out, then
// round its usual copies and into the loop copies again: however often that
// happens before the loop ends, the maintenance exit or a deadline, the run
// leaves the clock, the quiet exits and the checks the exact copies leave.
// (Past the first deadline the devices are serviced at least every
// PSX_SERVICE_HORIZON_CAP cycles from where the last service stood, which
// the copies need not meet on the same block exit.)
TEST_F(ProbesTest, LongLoopsRunningPastTheirBudgetLeaveWhatTheExactCopiesLeave) {
    constexpr uint32_t kLongLoop = 0x80011780u, kRounds = 12000u;
    struct Seen {
        uint64_t cycles, quiet;
        std::vector<uint32_t> targets;
        uint32_t v0;
        bool operator==(const Seen& o) const {
            return cycles == o.cycles && quiet == o.quiet && targets == o.targets && v0 == o.v0;
        }
    };
    g_psx_load_delay = 1;
    for (uint32_t i = 0; i < 4; i++) m.set_word(kData + 4 * i, i + 1);
    auto run = [&](uint32_t ahead, uint64_t due, bool hits) {
        for (uint32_t a = kLongLoop; a < kLongLoop + 0x40u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits ? a : 1u;
        loop_start(m, ahead, kData, kRounds);
        const uint64_t before = psx_get_cycle_count();
        psx_next_service_cycle = due == 0 ? ~0ull : before + due;
        EXPECT_EQ(dispatch_once(kLongLoop), 1);
        Seen s{psx_get_cycle_count() - before, psx_quiet_exits(), fake().check_targets,
               m.ctx.gpr[V0]};
        psx_next_service_cycle = ~0ull;
        return s;
    };
    // The most exits before the maintenance exit, a few, one; no deadline, a
    // deadline inside the first budget, past it and past two.
    for (uint32_t ahead : {PSX_QUIET_EXIT_MAINTENANCE_MASK + 1u, 3000u, 1u}) {
        for (uint64_t due : {0ull, 70000ull, 150000ull, 300000ull}) {
            SCOPED_TRACE(testing::Message() << "maintenance exit " << ahead << ", due " << due);
            const Seen fast = run(ahead, due, true), exact = run(ahead, due, false);
            EXPECT_TRUE(fast == exact)
                << fast.cycles << "/" << exact.cycles << " cycles, " << fast.quiet << "/"
                << exact.quiet << " quiet exits, " << fast.targets.size() << "/"
                << exact.targets.size() << " checks";
            EXPECT_EQ(fast.v0, 10u * kRounds);
            EXPECT_GT(fast.cycles, 2u * (1u << 17));
        }
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    g_psx_load_delay = -1;
}

// The blocks past a loop run in region copies: the loop's exit enters them
// on one test of the clock and the countdown, and their edges (a branch, a
// jump table, a run on into the next block) count only at translation time;
// a division's wait at its read in a later block is worked out there, a read
// of LO the region did not set leaves it. Wherever the maintenance exit or a
// device's deadline falls, wherever a line misses and with the case's store
// or load slow, the run leaves what
// the exact copies leave: with the cache model off (a miss costs nothing)
// the same as every block's exact copy, the checks and quiet exits too;
// with it on the same cycles and cache as the exact copies with the same
// lines cached (every block turned down by the precise slicer, whose
// checks at each exit are the runtime's own).
TEST_F(ProbesTest, RegionCopiesMeetTheMaintenanceExitDeadlinesAndMissesWhereTheBlocksDo) {
    constexpr uint32_t kRegionProbe = 0x80011400u, kPad = 0x1F800000u;
    struct Seen {
        TimingState timing;
        uint64_t quiet, serviced, stores;
        std::vector<uint32_t> targets, tags;
        uint32_t stored, store_pc;
        bool same_work(const Seen& o) const {
            return timing == o.timing && serviced == o.serviced && stores == o.stores &&
                   tags == o.tags && stored == o.stored && store_pc == o.store_pc;
        }
        bool operator==(const Seen& o) const {
            return same_work(o) && quiet == o.quiet && targets == o.targets;
        }
    };
    const struct {
        const char* what;
        uint32_t a2;
    } sides[] = {
        {"quiet RAM", kData},
        {"RAM on a line that is not quiet: the store is slow", kData + 0x1000u},
        {"the scratchpad: the store and the load are slow", kPad},
    };
    // The words whose fetch misses (0: none): the head's delay slot, the
    // jump table's block, a line inside case 0, case 1's block, its
    // division's line, the block case 2 runs on into, the tail's block and
    // its last line.
    const uint32_t misses[] = {0,       0x1420u, 0x1424u, 0x1440u, 0x1448u,
                               0x1450u, 0x1460u, 0x1464u, 0x1470u};
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    // `miss` ~0u: every line misses.
    auto run = [&](uint32_t word, uint32_t a2, uint32_t ahead, uint32_t due, uint32_t miss,
                   bool sliced) {
        // On past the devices' own events near the clock (and the hooks the
        // clock runs), so that the only deadline inside the run is the one
        // set here.
        for (int i = 0; i < 64; i++) {
            psx_devices_service_to_now();
            if (psx_next_service_cycle - psx_cycle_count >= 256u) break;
            psx_cycle_count = psx_next_service_cycle;
        }
        i_stat = 0;  // no line the devices raised meanwhile
        for (uint32_t a = kRegionProbe; a < kRegionProbe + 0x80u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] =
                miss != ~0u && a != 0x80010000u + miss ? a : 1u;
        std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
        g_ram_store_lines[(kData & 0x1FFFFFu) >> PSX_LINE_SHIFT] = PSX_LINE_QUIET;
        m.set_word(kData, word);
        if (a2 != kPad) {
            m.set_word(a2 + 4, 0);
            m.set_word(a2 + 8, 7);
        }
        loop_start(m, ahead, kData, 2);
        psx_precise_slice_set(sliced ? 1 : 0);
        m.ctx.gpr[A2] = a2;
        m.ctx.lo = 0;
        g_debug_last_store_pc = 0;
        const uint64_t before = psx_get_cycle_count(), stores = g_guest_store_count;
        g_psx_port_lazy.synced = before;
        psx_next_service_cycle = due == 0 ? ~0ull : before + due;
        m.ctx.muldiv_ready = before + 40;  // the caller's own division, not ready yet
        EXPECT_EQ(dispatch_once(kRegionProbe), 1);
        psx_precise_slice_set(0);
        Seen s{timing_state(m.ctx, psx_get_cycle_count() - before),
               psx_quiet_exits(),
               g_psx_port_lazy.synced - before,
               g_guest_store_count - stores,
               fake().check_targets,
               {},
               a2 == kPad ? 0u : m.word(a2 + 4),
               g_debug_last_store_pc};
        for (uint32_t a = kRegionProbe; a < kRegionProbe + 0x80u; a += 4)
            s.tags.push_back(g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)]);
        psx_next_service_cycle = ~0ull;
        return s;
    };
    const uint32_t results[] = {1012u, 1016u, 1132u, 1102u};  // by the word at a0
    for (uint32_t which = 0; which < 4; which++) {
        const uint32_t word = which < 3 ? which : 7u;
        for (const auto& side : sides) {
            if (which == 1 && side.a2 == kPad) continue;  // the load's word is the pad's own
            for (uint32_t ahead = 1; ahead <= 10; ahead++) {
                for (uint32_t due = 0; due <= 96; due += due < 80 ? 1 : 16) {
                    SCOPED_TRACE(testing::Message()
                                 << "case " << which << ", " << side.what << ", maintenance exit "
                                 << ahead << ", due " << due);
                    Seen exact = run(word, side.a2, ahead, due, ~0u, false);
                    EXPECT_EQ(exact.timing.v0, results[which]);
                    for (uint32_t miss : misses) {
                        SCOPED_TRACE(testing::Message() << "miss at " << std::hex << miss);
                        Seen fast = run(word, side.a2, ahead, due, miss, false);
                        fast.tags = exact.tags;  // the model off keeps the tags as set
                        EXPECT_TRUE(fast == exact);
                    }
                }
            }
            g_psx_icache_active = 1;
            for (uint32_t miss : misses) {
                SCOPED_TRACE(testing::Message()
                             << "case " << which << ", " << side.what
                             << ", the cache model on, miss at " << std::hex << miss);
                const Seen exact = run(word, side.a2, 100, 0, miss, true);
                EXPECT_EQ(exact.timing.v0, results[which]);
                EXPECT_TRUE(run(word, side.a2, 100, 0, miss, false).same_work(exact));
            }
            g_psx_icache_active = 0;
        }
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_psx_load_delay = -1;
}

// copy_loop_probe over six records {src, dst}, the third skipped: what a run
// leaves where the exact copies could leave something else.
struct CopyLoopSeen {
    TimingState timing;
    uint64_t quiet, stores, callback_stores;
    uint32_t last_pc;
    std::vector<uint32_t> traps, targets, sinks;
    bool operator==(const CopyLoopSeen& o) const {
        return timing == o.timing && quiet == o.quiet && stores == o.stores &&
               callback_stores == o.callback_stores && last_pc == o.last_pc && traps == o.traps &&
               targets == o.targets && sinks == o.sinks;
    }
};

constexpr uint32_t kCopyLoop = 0x80011380u, kCopyRecords = 6;
constexpr uint32_t kCopyVals = kData + 0x40, kCopySinks = kData + 0x80;

uint32_t ram_line(uint32_t address) { return (address & 0x1FFFFFu) >> PSX_LINE_SHIFT; }

// Record n reads `src` and stores to `dst` (0: as the others); the
// maintenance exit comes `ahead` quiet exits on; `hits`: the body's lines
// are in the cache (else every fetch misses and the exact copies run).
CopyLoopSeen run_copy_loop(TranslatedMachine& m, uint32_t n, uint32_t src, uint32_t dst,
                           uint32_t ahead, bool hits) {
    for (uint32_t a = 0x80010000u; a < 0x80011400u; a += 4)
        g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits ? a : 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_ram_store_lines[ram_line(kCopySinks)] = PSX_LINE_QUIET;
    for (uint32_t i = 0; i < kCopyRecords; i++) {
        m.set_word(kData + 8 * i, i == 2 ? 0u : kCopyVals + 4 * i);
        m.set_word(kData + 8 * i + 4, kCopySinks + 4 * i);
        m.set_word(kCopyVals + 4 * i, 10 * i + 1);
        m.set_word(kCopySinks + 4 * i, 0);
    }
    if (src != 0) m.set_word(kData + 8 * n, src);
    if (dst != 0) m.set_word(kData + 8 * n + 4, dst);
    loop_start(m, ahead, kData, kCopyRecords);
    const uint64_t before = psx_get_cycle_count(), stores = g_guest_store_count;
    m.ctx.gpr[RA] = kHarnessReturn;
    translator_fake::arrive(kCopyLoop);
    EXPECT_EQ(psx_dispatch_game_compiled(&m.ctx, kCopyLoop), 1);
    CopyLoopSeen s{timing_state(m.ctx, psx_get_cycle_count() - before),
                   psx_quiet_exits(),
                   g_guest_store_count - stores,
                   translator_fake::state().ram_writes,
                   g_debug_last_store_pc,
                   translator_fake::state().unaligned,
                   translator_fake::state().check_targets,
                   {}};
    for (uint32_t i = 0; i < kCopyRecords; i++) s.sinks.push_back(m.word(kCopySinks + 4 * i));
    return s;
}

// The loop copies keep the cycles their iterations spend to themselves and
// put them in place at every way out. A load of the n-th iteration (before
// its first exit) or a store (after it) that leaves RAM, traps or finds its
// line not quiet leaves the clock, the quiet exits, the store count and pc,
// the timing fields and the words as the exact copies leave them, wherever
// the maintenance exit falls.
TEST_F(ProbesTest, LoopCopiesLeftInsideAnIterationLeaveWhatTheExactCopiesLeave) {
    constexpr uint32_t kPad = 0x1F800040u, kLoud = kData + 0x200;  // kLoud's line is not quiet
    const struct {
        const char* what;
        uint32_t src, dst;
    } ways[] = {
        {"no way out", 0, 0},
        {"a load from the scratchpad", kPad, 0},
        {"a misaligned load", kCopyVals + 2, 0},
        {"a store to the scratchpad", 0, kPad},
        {"a store to a line not quiet", 0, kLoud},
        {"a misaligned store", 0, kCopySinks + 2},
    };
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    for (const auto& w : ways) {
        for (uint32_t n : {0u, 1u, 3u, 5u}) {
            for (uint32_t ahead : {500u, 2u, 4u, 7u}) {
                SCOPED_TRACE(testing::Message()
                             << w.what << " in iteration " << n << ", maintenance exit " << ahead);
                const CopyLoopSeen fast = run_copy_loop(m, n, w.src, w.dst, ahead, true);
                const CopyLoopSeen exact = run_copy_loop(m, n, w.src, w.dst, ahead, false);
                EXPECT_TRUE(fast == exact)
                    << fast.timing.cycles << " / " << exact.timing.cycles << " cycles, quiet "
                    << fast.quiet << " / " << exact.quiet << ", stores " << fast.stores << " / "
                    << exact.stores << ", pc " << std::hex << fast.last_pc << " / "
                    << exact.last_pc;
                if (w.src == 0 && w.dst == 0) {
                    EXPECT_EQ(fast.timing.v0, 5u);
                    EXPECT_EQ(fast.sinks, (std::vector<uint32_t>{1, 12, 0, 33, 44, 55}));
                }
            }
        }
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_psx_load_delay = -1;
}

// The loop copies' entry tests once what every store of the body needs to
// be made in line: the bus's own callback, SR's cache-isolate bit clear and
// no switch watching all stores. Any of them changed between two runs of
// the loop sends the stores of the second through the callback, as the
// exact copies send them.
TEST_F(ProbesTest, LoopCopiesTakeTheStoreRegimeTheirEntryFinds) {
    const struct {
        const char* what;
        std::function<void(bool)> change;  // on, then off again
    } changes[] = {
        {"another callback",
         [&](bool on) { m.ctx.write32 = on ? translator_fake::ram_write32 : psx_write_word; }},
        {"SR isolating the cache",
         [&](bool on) {
             m.ctx.cop0[PSX_COP0_SR] = on ? 0x00010000u : 0u;
             memory_set_sr_ptr(on ? &m.ctx.cop0[PSX_COP0_SR] : nullptr);
         }},
        {"a switch watching all stores",
         [](bool on) { psx_store_attention_put(PSX_STORE_OVERLAY_FLUSH, on); }},
    };
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        CopyLoopSeen seen[2];
        for (bool hits : {true, false}) {
            const CopyLoopSeen quiet = run_copy_loop(m, 0, 0, 0, 500, hits);
            EXPECT_EQ(quiet.stores, 5u);
            EXPECT_EQ(quiet.callback_stores, 0u);
            c.change(true);
            seen[hits] = run_copy_loop(m, 0, 0, 0, 500, hits);
            c.change(false);
        }
        EXPECT_TRUE(seen[1] == seen[0])
            << "stores " << seen[1].stores << " / " << seen[0].stores << ", through the callback "
            << seen[1].callback_stores << " / " << seen[0].callback_stores;
        EXPECT_EQ(seen[1].callback_stores, 5u);
        EXPECT_EQ(seen[1].sinks, (std::vector<uint32_t>{1, 12, 0, 33, 44, 55}));
    }
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_psx_load_delay = -1;
}

TEST_F(ProbesTest, StaticCopyStoresLeaveTheCountAndThePcOfTheExactOnes) {
    struct Case {
        const char* what;
        uint32_t a0, a2;
        bool late_miss;  // the line after the stores misses
    };
    constexpr uint32_t kPad = 0x1F800000u;
    const Case cases[] = {
        {"both quiet", kData, kData + 4, false},
        {"both quiet, a miss after them", kData, kData + 4, true},
        {"the second to the scratchpad", kData, kPad, false},
        {"the first to the scratchpad", kPad, kData + 4, false},
        {"the second misaligned", kData, kData + 6, false},
        {"the first misaligned", kData + 2, kData + 4, false},
    };
    struct Left {
        uint64_t cycles, stores;
        uint32_t pc, w0, w1, v0;
        size_t traps;
        bool operator==(const Left& o) const {
            return cycles == o.cycles && stores == o.stores && pc == o.pc && w0 == o.w0 &&
                   w1 == o.w1 && v0 == o.v0 && traps == o.traps;
        }
    };
    constexpr uint32_t kProbe = 0x80011200u;
    // The bus's own callbacks, so that stores to the quiet data line are
    // made in line; the fake's bus counts none of its own.
    m.ctx.write32 = psx_write_word;
    g_psx_load_delay = 1;
    auto run = [&](const Case& c, bool fast) {
        for (uint32_t a = kProbe; a < kProbe + 0x40; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] =
                fast && !(c.late_miss && a >= kProbe + 0x10) ? a : 1u;
        std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
        g_ram_store_lines[(kData & 0x1FFFFFu) >> PSX_LINE_SHIFT] = PSX_LINE_QUIET;
        fake().unaligned.clear();
        m.set_word(kData, 0);
        m.set_word(kData + 4, 0);
        std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
        m.ctx.load_credit[PSX_NO_REG] = 5;
        m.ctx.credit_slot = 0;
        m.ctx.last_load_slot = m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.pending_load_wait = 5;
        m.ctx.gpr[A0] = c.a0;
        m.ctx.gpr[A1] = 0x5EEDF00Du;
        m.ctx.gpr[A2] = c.a2;
        m.ctx.gpr[V0] = 0;
        g_debug_last_store_pc = 0;
        const uint64_t cycles = psx_get_cycle_count(), stores = g_guest_store_count;
        EXPECT_EQ(dispatch_once(kProbe), 1);
        return Left{psx_get_cycle_count() - cycles,
                    g_guest_store_count - stores,
                    g_debug_last_store_pc,
                    m.word(kData),
                    m.word(kData + 4),
                    m.ctx.gpr[V0],
                    fake().unaligned.size()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Left fast = run(c, true), exact = run(c, false);
        EXPECT_TRUE(fast == exact) << "stores " << fast.stores << " / " << exact.stores << ", pc "
                                   << std::hex << fast.pc << " / " << exact.pc;
    }
    const Left quiet = run(cases[1], true);
    EXPECT_EQ(quiet.stores, 2u);
    EXPECT_EQ(quiet.pc, kProbe + 4);
    EXPECT_EQ(quiet.v0, 3u);
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    std::memset(g_ram_store_lines, 0, sizeof g_ram_store_lines);
    g_psx_load_delay = -1;
}

// A static copy whose exit check the idle route or the masked handler's
// route makes goes straight on into the next block's static copy; after the
// runtime's check (here one whose handler leaves a load credit) the next
// block starts afresh. Either way the loops leave what their exact copies
// leave, with the same checks and observations.
TEST_F(ProbesTest, StaticCopiesGoOnPastOnlyTheChecksThatLeaveTheirState) {
    struct Gate {
        const char* what;
        int32_t idle_skip;
        uint32_t attention, sr, lines;
        bool handler_credit;
    };
    const Gate gates[] = {
        {"idle route", 1, PSX_ATTEND_IDLE_SKIP, 0x401u, 0, false},
        {"masked handler", 0, PSX_ATTEND_EXCEPTION, 0x400u, 0, false},
        {"the runtime's check", 0, PSX_ATTEND_LINES, 0x401u, 1, true},
        {"the runtime's check with idle skip on", 1, PSX_ATTEND_IDLE_SKIP | PSX_ATTEND_LINES,
         0x401u, 1, true},
    };
    struct Routine {
        uint32_t fn, a0, a1, a2;
    };
    const Routine routines[] = {
        {0x80010A00u, 10, 0, 0}, {0x80010A80u, 10, kData, 0}, {0x80011000u, 0, kData, kData + 4}};
    struct Seen {
        TimingState timing;
        uint64_t checks, quiet, masked;
        std::vector<uint32_t> targets;
        uint32_t last_pc, candidate;
        bool operator==(const Seen& o) const {
            return timing == o.timing && checks == o.checks && quiet == o.quiet &&
                   masked == o.masked && targets == o.targets && last_pc == o.last_pc &&
                   candidate == o.candidate;
        }
    };
    g_psx_load_delay = 1;
    m.set_word(kData, 7);
    m.set_word(kData + 4, 9);
    auto run = [&](const Routine& r, const Gate& g, bool hits) {
        for (uint32_t a = 0x80010000u; a < 0x80011100u; a += 4)
            g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1u)] = hits ? a : 1u;
        translator_fake::reset();
        if (g.handler_credit)
            fake().on_check = [](CPUState* c) { c->load_credit[c->credit_slot] = 2; };
        psx_idle_skip_set_enabled(g.idle_skip);
        i_stat = i_mask = g.lines;
        psx_exit_attention_store(g.attention);
        g_idle_detect = IdleDetect{};
        psx_quiet_exits_set(0);
        g_psx_masked_handler_exits = 0;
        std::fill(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), 0);
        m.ctx.load_credit[PSX_NO_REG] = 5;
        m.ctx.credit_slot = 0;
        m.ctx.last_load_slot = PSX_NO_REG;
        m.ctx.pending_load_reg = PSX_NO_REG;
        m.ctx.pending_load_wait = 5;
        m.ctx.cop0[PSX_COP0_SR] = g.sr;
        m.ctx.gpr[A0] = r.a0;
        m.ctx.gpr[A1] = r.a1;
        m.ctx.gpr[A2] = r.a2;
        m.ctx.gpr[V0] = 0;
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(dispatch_once(r.fn), 1);
        Seen s{{psx_get_cycle_count() - before,
                {},
                m.ctx.credit_slot,
                m.ctx.last_load_slot,
                m.ctx.pending_load_reg,
                m.ctx.pending_load_wait,
                m.ctx.gpr[V0]},
               fake().checks,
               psx_quiet_exits(),
               g_psx_masked_handler_exits,
               fake().check_targets,
               g_psx_last_check_pc,
               psx_idle_seen().pc};
        std::copy(std::begin(m.ctx.load_credit), std::end(m.ctx.load_credit), s.timing.credit);
        return s;
    };
    for (const Gate& g : gates) {
        for (const Routine& r : routines) {
            SCOPED_TRACE(testing::Message() << g.what << " " << std::hex << r.fn);
            const Seen fast = run(r, g, true);
            EXPECT_TRUE(fast == run(r, g, false));
            if (r.fn != 0x80011000u) {
                EXPECT_EQ(fast.timing.v0, 30u);
            }
            if (g.attention == PSX_ATTEND_EXCEPTION) {
                EXPECT_EQ(fast.checks, 0u);
                EXPECT_GT(fast.masked, 0u);
            }
            if (g.attention == PSX_ATTEND_IDLE_SKIP) {
                EXPECT_GT(fast.quiet, 0u);
            }
            if (g.handler_credit) {
                EXPECT_GT(fast.checks, 0u);
            }
        }
    }
    translator_fake::reset();
    i_stat = i_mask = 0;
    m.ctx.cop0[PSX_COP0_SR] = 0;
    psx_idle_skip_set_enabled(-1);
    for (uint32_t& tag : g_psx_icache_tv) tag = 1u;
    g_psx_load_delay = -1;
}

}  // namespace
