// The run loop and ChangeThread under the deterministic scheduler, the
// critical-section calls, the general SYSCALL and TCB context saves.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runloop/runloop_fixture.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"

using namespace runloop_test;

namespace {

// Runs guest threads made of host lambdas: a test writes entry addresses and register values into
// TCBs in fake guest RAM, registers a lambda per address, then starts the loop or makes one system
// call and compares registers, TCB words and control flags. The result of a call steers the
// routine, which leaves at once on non-zero and goes on after zero. Fatal cases run in a child
// process through EXPECT_EXIT, so the machine state of the test itself survives them. The text the
// child wrote stays in psx_crash.txt for the parent to read.
constexpr uint32_t kEntryA = 0x80010000, kLabelA = 0x80010100;
constexpr uint32_t kEntryB = 0x80020000, kLabelB = 0x80020100;

std::string crash_text() {
    std::ifstream f("psx_crash.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// SYSCALL as translated code makes it: pc = the instruction, leave on non-zero.
bool syscall_at(CPUState* c, uint32_t address, uint32_t fn, uint32_t arg) {
    c->gpr[4] = fn;
    c->gpr[5] = arg;
    c->pc = address;
    return psx_syscall(c, c->gpr[2]) != 0;
}

class Scheduler : public Machine {};

// A starts at kEntryA and switches to B, B switches back, A resumes at kLabelA and returns, and
// the loop then finishes B at kLabelB. A "fell through" entry in the trace would mean that a
// switch came back with 0.
TEST_F(Scheduler, ChangeThreadAToBToAResumesEachThreadFromItsTcb) {
    make_threads(2, 0);
    const uint32_t a = tcb_address(0), b = tcb_address(1);
    set_tcb_word(a, 0x88, kEntryA);
    set_tcb_word(b, 0x88, kEntryB);
    // Registers start at offset 0x08, four bytes each, so r16 is at 0x08 + 64 = 0x48, and the
    // resume pc at 0x88 follows r31.
    set_tcb_word(b, 0x08 + 4 * 16, 0xB16);
    std::vector<std::string> trace;
    uint32_t a_r16 = 0, a_k0 = 0, b_r16 = 0;

    auto thread_a = [&](CPUState* c) {
        // One lambda serves both the entry and the label, so the pc it was entered with has to be
        // read before it is cleared; it alone tells a start from a resume.
        const uint32_t resume = c->pc;
        c->pc = 0;
        if (resume == kLabelA) {
            trace.push_back("A resumed");
            a_r16 = c->gpr[16];
            a_k0 = c->gpr[26];
            return;  // the thread's routine returns
        }
        trace.push_back("A");
        c->gpr[16] = 0xA16;
        c->gpr[31] = kLabelA;  // JAL to the BIOS ChangeThread stub
        if (syscall_at(c, kEntryA + 0x40, 3, b)) return;
        trace.push_back("A fell through");
    };
    auto thread_b = [&](CPUState* c) {
        const uint32_t resume = c->pc;
        c->pc = 0;
        if (resume == kLabelB) {
            trace.push_back("B resumed");
            return;
        }
        trace.push_back("B");
        b_r16 = c->gpr[16];
        c->gpr[31] = kLabelB;
        if (syscall_at(c, kEntryB + 0x40, 3, a)) return;
        trace.push_back("B fell through");
    };
    routine(kEntryA, thread_a);
    routine(kLabelA, thread_a);
    routine(kEntryB, thread_b);
    routine(kLabelB, thread_b);

    psx_scheduler_run(&cpu);

    EXPECT_EQ(trace, (std::vector<std::string>{"A", "B", "A resumed", "B resumed"}));
    EXPECT_EQ(b_r16, 0xB16u) << "B starts with the registers of its TCB";
    EXPECT_EQ(a_r16, 0xA16u) << "A continues with its registers as saved";
    EXPECT_EQ(a_k0, kLabelA) << "k0 holds the resume pc";
    EXPECT_EQ(tcb_word(a, 0x88), kLabelA) << "A was saved with r31 as resume pc";
    EXPECT_EQ(g_in_scheduler_run, 0u);
    EXPECT_EQ(g_sched_escape.kind, uint32_t(PSX_ESCAPE_EXIT));
}

TEST_F(Scheduler, ChangeThreadToTheCurrentThreadSwitchesNothing) {
    make_threads(2, 0);
    // A non-zero pc beforehand shows that the call itself clears it when it returns 0.
    cpu.pc = kEntryA + 0x40;
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb_address(0);
    EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb_address(0));
}

TEST_F(Scheduler, InvalidTargetsReturnIntoTheCurrentThread) {
    struct Case {
        const char* what;
        uint32_t target;
        uint32_t target_status;
    };
    const Case cases[] = {
        {"outside the table", tcb_address(4), PSX_TCB_IN_USE},
        {"not on a 192-byte boundary", tcb_address(1) + 4, PSX_TCB_IN_USE},
        {"free TCB", tcb_address(1), PSX_TCB_FREE},
        {"below the table", kTcbTable - PSX_TCB_BYTES, PSX_TCB_IN_USE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_threads(2, 0);
        set_tcb_word(tcb_address(1), 0, c.target_status);
        // The context planted in TCB 0 differs from the live registers, so the values checked
        // below can come only from that TCB. The thread continues at its saved pc and not after
        // the syscall at kEntryA + 0x40.
        set_tcb_word(tcb_address(0), 0x88, 0x80011230);
        set_tcb_word(tcb_address(0), 0x08 + 4 * 2, 0x22);
        set_tcb_word(tcb_address(0), 0x08 + 4 * 26, 0x2626);
        set_tcb_word(tcb_address(0), 0x94, 0x3C);
        cpu.gpr[2] = 0;
        cpu.pc = kEntryA + 0x40;
        cpu.gpr[4] = 3;
        cpu.gpr[5] = c.target;
        EXPECT_EQ(psx_syscall(&cpu, 0), 1u);
        EXPECT_EQ(cpu.pc, 0x80011230u);
        EXPECT_EQ(cpu.gpr[2], 0x22u);
        EXPECT_EQ(cpu.gpr[26], 0x2626u) << "all registers come back, k0 included";
        // Bits 2-5 move down by two: 0x3C >> 2 gives 0x0F for the low four bits, and the unchanged
        // 0x30 makes 0x3F.
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x3Fu) << "popped as RFE pops: bits 4-5 stay";
        EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb_address(0));
    }
}

TEST_F(Scheduler, CriticalSectionCalls) {
    struct Case {
        uint32_t fn, sr_before, sr_after, v0;
    };
    // Function 1 clears bit 0 only and returns its old value in v0. Function 2 sets bits 0 and 10,
    // keeps the others, as in 0x10400 to 0x10401, and leaves v0 at 0x77.
    const Case cases[] = {
        {1, 0x401, 0x400, 1},    {1, 0x400, 0x400, 0},        {1, 0x001, 0x000, 1},
        {2, 0x000, 0x401, 0x77}, {2, 0x10400, 0x10401, 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        cpu.cop0[PSX_COP0_SR] = c.sr_before;
        cpu.gpr[2] = 0x77;
        cpu.gpr[4] = c.fn;
        cpu.pc = kEntryA;
        EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after);
        EXPECT_EQ(cpu.gpr[2], c.v0);
        EXPECT_EQ(cpu.pc, 0u);
    }
}

TEST_F(Scheduler, OtherSyscallsEnterTheGuestExceptionVector) {
    for (bool bev : {false, true}) {
        SCOPED_TRACE(bev);
        uint32_t entered = 0, epc = 0, cause = 0, sr = 0;
        auto handler = [&](CPUState* c) {
            entered = c->pc == 0 ? 1 : 2;
            epc = c->cop0[PSX_COP0_EPC];
            cause = c->cop0[PSX_COP0_CAUSE];
            sr = c->cop0[PSX_COP0_SR];
            c->pc = 0;
        };
        routine(bev ? PSX_EXC_VECTOR_BEV : PSX_EXC_VECTOR, handler);
        fake_runloop::set_ram_word(PSX_EXC_VECTOR, 0x3C1A8001u);
        cpu.cop0[PSX_COP0_SR] = 0x401u | (bev ? PSX_SR_BEV : 0);
        // The exception code field starts with all its bits set, so 0x420 comes out only if the
        // old code is replaced by 8 << 2 = 0x20 rather than ORed with it.
        cpu.cop0[PSX_COP0_CAUSE] = 0x7Cu | 0x400u;
        cpu.gpr[4] = 0x20;
        cpu.pc = 0x80010044;
        // The handler's run ended: the caller goes on past the syscall.
        EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
        EXPECT_NE(entered, 0u);
        EXPECT_EQ(epc, 0x80010044u);
        EXPECT_EQ(cause, 0x420u) << "exception code 8, IP2 kept";
        EXPECT_EQ(sr & 0x3Fu, 0x04u);
    }
}

TEST_F(Scheduler, SyscallWithoutAHandlerIsFatal) {
    fake_runloop::set_ram_word(PSX_EXC_VECTOR, 0);
    cpu.gpr[4] = 7;
    cpu.pc = 0x80010050;
    EXPECT_EXIT(psx_syscall(&cpu, 0), ::testing::ExitedWithCode(1),
                "SYSCALL 7 with no handler @ PC=0x80010050");
    EXPECT_EQ(crash_text(), "SYSCALL 7 with no handler @ PC=0x80010050\n");
}

TEST_F(Scheduler, TcbContextsKeepSrBits4And5AndNeverHoldTheSentinel) {
    make_threads(1, 0);
    const uint32_t t = tcb_address(0);
    // Each register gets its own value, so a wrong offset shows: r31 holds 0x11F, and r26 would
    // appear as 0x11A if it were saved.
    for (uint32_t r = 0; r < 32; r++) cpu.gpr[r] = 0x100 + r;
    cpu.hi = 0x4141;
    cpu.lo = 0x1010;
    cpu.cop0[PSX_COP0_SR] = 0x40F;
    cpu.cop0[PSX_COP0_CAUSE] = 0x24;
    psx_save_context_to_tcb(&cpu, t, 0x80013000);
    // The low four bits 0xF move up by two to 0x3C and bits 0-1 become 0; with 0x400 kept that is
    // 0x43C.
    EXPECT_EQ(tcb_word(t, 0x94), 0x43Cu) << "the mode/enable stack is pushed";
    EXPECT_EQ(tcb_word(t, 0x08 + 4 * 26), 0u) << "k0 is not saved";
    EXPECT_EQ(tcb_word(t, 0x08 + 4 * 31), 0x11Fu);
    EXPECT_EQ(tcb_word(t, 0x88), 0x80013000u);

    CPUState back{};
    fake_runloop::attach_bus(&back);
    EXPECT_EQ(psx_restore_context_from_tcb(&back, t), 0x80013000u);
    EXPECT_EQ(back.cop0[PSX_COP0_SR], 0x43Fu) << "SR 0x3C pops to 0x3F";
    EXPECT_EQ(back.gpr[26], 0x80013000u);
    EXPECT_EQ(back.gpr[31], 0x11Fu);
    EXPECT_EQ(back.hi, 0x4141u);
    EXPECT_EQ(back.cop0[PSX_COP0_CAUSE], 0x24u);

    EXPECT_EXIT(psx_save_context_to_tcb(&cpu, t, PSX_EXC_SENTINEL), ::testing::ExitedWithCode(1),
                "fatal: exception sentinel 0x80000048 persisted in TCB 0x00002000 resume PC "
                "\\(save_context_to_tcb\\)");
    // Written straight into the TCB, because the save refuses the sentinel and the restore has its
    // own check to reach.
    set_tcb_word(t, 0x88, PSX_EXC_SENTINEL);
    EXPECT_EXIT(psx_restore_context_from_tcb(&back, t), ::testing::ExitedWithCode(1),
                "restore_context_from_tcb");
}

TEST_F(Scheduler, ResumeAtRestartsTheLoopAtAPc) {
    make_threads(1, 0);
    set_tcb_word(tcb_address(0), 0x88, kEntryA);
    int runs = 0;
    uint32_t armed = 0;
    routine(kEntryA, [&](CPUState* c) {
        c->pc = 0;
        // Only the first run asks for the restart, so a loop that came back to kEntryA would end
        // with runs at 2 instead of going round for ever.
        if (runs++ == 0) psx_scheduler_resume_at(0x80030000);
    });
    routine(0x80030000, [&](CPUState* c) {
        armed = psx_compiled_irq_resume_pc();
        c->pc = 0;
    });
    psx_scheduler_run(&cpu);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(armed, 0x80030000u);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1u);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0u);

    EXPECT_EXIT(psx_scheduler_resume_at(PSX_EXC_SENTINEL), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x80000048");
}

TEST_F(Scheduler, ReturnToLobbyLeavesTheLoop) {
    int after = 0;
    cpu.pc = kEntryA;
    routine(kEntryA, [&](CPUState* c) {
        c->pc = 0;
        // The request does not return to the routine, so the increment after it must not run.
        psx_request_return_to_lobby();
        after++;
    });
    psx_scheduler_run(&cpu);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1u);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0u);
}

// Address 0 in the resume slot ends the process with the TCB and the bad value named, rather than
// counting as a finished thread.
TEST_F(Scheduler, ATcbWithoutAResumePcIsFatal) {
    make_threads(1, 0);
    set_tcb_word(tcb_address(0), 0x88, 0);
    EXPECT_EXIT(psx_scheduler_run(&cpu), ::testing::ExitedWithCode(1),
                "scheduler: TCB 0x00002000 has non-dispatchable resume PC 0x00000000");
}

}  // namespace
