// Precise block slicing over the real clock and interpreter: when a block
// is sliced, where the slice ends and why, and that an interrupt becoming
// deliverable inside a block is taken before the instruction at which it did.
#include <cstdlib>

#include "interp_fixture.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/precise_slice.h"

namespace {

using namespace asm_;

constexpr uint32_t kBlock = 0x80012000u;
constexpr uint32_t kEntry = 0x80013000u;  // a function entry: dispatchable

class PreciseSliceTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        fake_interp::State& s = fake_interp::state();
        s.text_lo = 0x10000u;
        s.text_hi = 0x20000u;
        for (uint32_t page = 0x10; page < 0x20; page++) s.clean_pages.insert(page);
        s.function_entries.insert(kEntry);
        i_stat = i_mask = 0;
        cpu.cop0[12] = cpu.cop0[13] = 0;
        settings("1", nullptr, nullptr);
    }
    void TearDown() override {
        settings(nullptr, nullptr, nullptr);
        i_stat = i_mask = 0;
    }

    // The three switches as the environment gives them, read afresh.
    static void settings(const char* slice, const char* always, const char* margin) {
        const struct {
            const char* name;
            const char* value;
        } vars[] = {{"PSX_PRECISE_SLICE", slice},
                    {"PSX_PRECISE_ALWAYS", always},
                    {"PSX_PRECISE_MARGIN", margin}};
        for (const auto& v : vars) v.value ? setenv(v.name, v.value, 1) : unsetenv(v.name);
        psx_precise_slice_init_from_env();
    }

    // n ADDIU t0, t0, 1 and a jump to the function entry.
    void straight_block(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) put(kBlock + 4 * i, {addiu(t0, t0, 1)});
        put(kBlock + 4 * n, {j(kEntry), nop});
    }
};

TEST_F(PreciseSliceTest, SlicesWhenTheNextEventFallsWithinTheBlockOrWhenForced) {
    straight_block(10);
    struct Case {
        const char* what;
        const char* slice;
        const char* margin;
        uint32_t in_exception, force;
        int sliced;
    } cases[] = {
        {"switch unset", nullptr, nullptr, 0, 0, 0},
        {"event 100 cycles away, 10 instructions", "1", nullptr, 0, 0, 0},
        {"negative margin counts as 0", "1", "-500", 0, 0, 0},
        {"margin 200", "1", "200", 0, 0, 1},
        {"inside an exception handler", "1", "200", 1, 1, 0},
        {"forced", "1", nullptr, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.slice, nullptr, c.margin);
        // The CD-ROM's interrupt, unmasked but held off by SR, is next.
        i_mask = 1u << 2;
        psx_cyc_batch_flush();
        fake_clock_seams::state().cdrom.schedule(psx_get_cycle_count() + 100);
        psx_devices_service_to_now();
        ASSERT_EQ(cycles_to_next_event(), 100u);
        fake_clock_seams::state().in_exception = c.in_exception;
        cpu.gpr[t0] = 0;
        cpu.pc = 0x1234u;
        const uint64_t fired = g_slice_fired;
        EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 11, c.force), c.sliced);
        EXPECT_EQ(g_slice_fired - fired, uint64_t(c.sliced));
        if (c.sliced) {
            // Straight-line code never ends a slice; the jump to an entry does.
            EXPECT_EQ(cpu.gpr[t0], 10u);
            EXPECT_EQ(cpu.pc, kEntry);
            EXPECT_EQ(g_slice_exit_reason, 1u);
            EXPECT_EQ(g_slice_exit_iter, 11u);  // the jump runs its delay slot
            EXPECT_EQ(g_slice_exit_want, 1u);
            EXPECT_EQ(g_slice_exit_dispatchable, 1u);
            EXPECT_EQ(g_slice_last_first_insn, addiu(t0, t0, 1));
            EXPECT_EQ(g_precise_mode, 0);
        } else {
            EXPECT_EQ(cpu.gpr[t0], 0u);
            EXPECT_EQ(cpu.pc, 0x1234u);
        }
    }
    fake_clock_seams::state().in_exception = 0;
}

TEST_F(PreciseSliceTest, ALoopThatNeverReachesADispatchableAddressStopsAtTheLimit) {
    put(kBlock, {nop, beq(zero, zero, -2), nop});
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 3, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 4u);
    EXPECT_EQ(g_slice_exit_iter, 200000u);
    // Two steps a turn (the branch runs its delay slot): it stands at the top.
    EXPECT_EQ(g_slice_exit_pc, kBlock);
    EXPECT_EQ(cpu.pc, g_slice_exit_pc);
    EXPECT_EQ(g_slice_exit_dispatchable, 0u);
    EXPECT_EQ(g_slice_exit_in_text, 1u);
}

TEST_F(PreciseSliceTest, AnInterruptIsTakenBeforeTheInstructionAtWhichItBecameDeliverable) {
    // What one ADDIU costs here.
    put(kBlock - 4, {addiu(t1, t1, 1)});
    const uint64_t before = psx_get_cycle_count();
    step(kBlock - 4);
    const uint64_t per_insn = psx_get_cycle_count() - before;
    ASSERT_GT(per_insn, 0u);

    straight_block(20);
    cpu.cop0[12] = 0x401u;  // IEc and the hardware interrupt mask bit
    i_mask = 1u << 2;
    // The CD-ROM raises its line 5 instructions and 1 cycle from now.
    const uint64_t due = psx_get_cycle_count() + 5 * per_insn + 1;
    fake_clock_seams::state().cdrom.schedule(due);
    fake_clock_seams::state().cdrom.on_fire = [] { i_stat |= 1u << 2; };
    psx_devices_service_to_now();
    const uint64_t taken = g_slice_irq_taken;
    uint32_t epc = 0, done = 0;
    uint64_t delivered_at = 0;
    fake_interp::state().on_check = [&](CPUState* ctx) {
        epc = ctx->pc;
        done = ctx->gpr[t0];
        delivered_at = psx_get_cycle_count();
        i_stat = 0;  // the handler acknowledges; the block resumes at EPC
    };
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 21, 0), 1);
    EXPECT_EQ(g_slice_entry_deliverable, 0u);
    EXPECT_EQ(g_slice_irq_taken - taken, 1u);
    // Six ADDIUs ran (the sixth crossed the event), the seventh had not.
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(epc, kBlock + 6 * 4);
    EXPECT_GE(delivered_at, due);
    EXPECT_EQ(g_slice_last_committed, epc);
    EXPECT_EQ(g_slice_last_istat & (1u << 2), 1u << 2);
    EXPECT_EQ(g_slice_last_sr, 0x401u);
    // The rest of the block ran after the delivery.
    EXPECT_EQ(cpu.gpr[t0], 20u);
    EXPECT_EQ(cpu.pc, kEntry);
    EXPECT_EQ(g_slice_exit_reason, 1u);
}

}  // namespace
