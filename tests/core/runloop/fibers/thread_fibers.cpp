// ChangeThread with the deterministic scheduler turned off: every guest
// thread runs on a host fiber, so native frames survive a switch.
#include <string>
#include <vector>

#include "core/runloop/runloop_fixture.h"
#include "runtime/core/scheduler.h"

using namespace runloop_test;

namespace {

constexpr uint32_t kEntryA = 0x80010000, kLabelA = 0x80010100;
constexpr uint32_t kEntryB = 0x80020000, kLabelB = 0x80020100;

// r4 = 3 picks the thread switch and r5 names the target TCB. True means c->pc holds the address
// to go on from, so a routine must return at once; false means the caller's own native frame goes
// on with its next line.
bool change_thread(CPUState* c, uint32_t at, uint32_t target) {
    c->gpr[4] = 3;
    c->gpr[5] = target;
    c->pc = at;
    return psx_syscall(c, c->gpr[2]) != 0;
}

class Fibers : public Machine {
protected:
    void SetUp() override {
        psx_hle_scheduler_set_default(0);
        Machine::SetUp();
    }
};

TEST_F(Fibers, TheRegimeFollowsTheConfiguredDefault) { EXPECT_EQ(psx_hle_scheduler_enabled(), 0); }

// Fiber slots live for the process: this runs before any other test takes one.
TEST_F(Fibers, The33rdThreadFiberHalts) {
    constexpr uint32_t kThreads = 33;
    make_threads(kThreads, 0);
    for (uint32_t i = 0; i < kThreads; i++) {
        // Thread 2 starts at 0x80100200, switches at 0x80100240 and leaves 0x80100280 as its
        // resume address.
        const uint32_t entry = 0x80100000 + i * 0x100;
        set_tcb_word(tcb_address(i), 0x88, entry);
        // Routine i switches to thread i + 1 before it has finished, so its fiber stays taken
        // while the chain grows.
        routine(entry, [i](CPUState* c) {
            c->pc = 0;
            c->gpr[31] = 0x80100080 + i * 0x100;
            change_thread(c, 0x80100040 + i * 0x100, tcb_address(i + 1));
        });
    }
    EXPECT_EXIT(psx_scheduler_run(&cpu), ::testing::ExitedWithCode(1),
                "BIOS thread fiber table full");
}

TEST_F(Fibers, ChangeThreadAToBToAContinuesInTheSameNativeFrame) {
    make_threads(2, 0);
    const uint32_t a = tcb_address(0), b = tcb_address(1);
    set_tcb_word(a, 0x88, kEntryA);
    set_tcb_word(b, 0x88, kEntryB);
    // Registers are saved as words from offset 0x08, so r16 lies at 0x08 + 64 = 0x48; B must start
    // with this value.
    set_tcb_word(b, 0x08 + 4 * 16, 0xB16);
    std::vector<std::string> trace;
    uint32_t a_r16 = 0, b_r16 = 0;
    int a_local_after = 0;

    routine(kEntryA, [&](CPUState* c) {
        c->pc = 0;
        volatile int local = 42;  // lives in this native frame across the switch
        trace.push_back("A");
        // B runs with 0xB16 in the same CPUState register, so A sees 0xA16 again only if the
        // switch saved and restored it.
        c->gpr[16] = 0xA16;
        c->gpr[31] = kLabelA;
        if (change_thread(c, kEntryA + 0x40, b)) return;
        trace.push_back("A back");
        a_r16 = c->gpr[16];
        a_local_after = local;
    });
    routine(kEntryB, [&](CPUState* c) {
        c->pc = 0;
        trace.push_back("B");
        b_r16 = c->gpr[16];
        c->gpr[31] = kLabelB;
        if (change_thread(c, kEntryB + 0x40, a)) return;
        trace.push_back("B back");
    });

    psx_scheduler_run(&cpu);

    // There is no "B back": A finishes after its return and nothing switches to B again.
    EXPECT_EQ(trace, (std::vector<std::string>{"A", "B", "A back"}));
    EXPECT_EQ(b_r16, 0xB16u);
    EXPECT_EQ(a_r16, 0xA16u);
    EXPECT_EQ(a_local_after, 42);
    EXPECT_EQ(tcb_word(b, 0x88), kLabelB) << "B was saved with r31 as resume pc";
    EXPECT_EQ(psx_sched_current_tcb(&cpu), a);
    EXPECT_EQ(fake_runloop::state().thread_switch_notes, 2);
}

TEST_F(Fibers, ChangeThreadToTheCurrentOrAnInvalidThread) {
    make_threads(2, 0);
    set_tcb_word(tcb_address(0), 0x88, 0x80011110);
    EXPECT_FALSE(change_thread(&cpu, kEntryA, tcb_address(0)));
    EXPECT_EQ(cpu.pc, 0u);
    // Eight bytes into a TCB is no thread: the current one stays and goes on from its saved pc at
    // 0x88.
    EXPECT_TRUE(change_thread(&cpu, kEntryA, tcb_address(0) + 8));
    EXPECT_EQ(cpu.pc, 0x80011110u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb_address(0));
}

}  // namespace
